#!/usr/bin/python3
"""Measures Brantide against curl and lftp on loopback FTP servers.

Every figure is a ratio of two times (or a peak memory) taken in the same run
against the same server: vsftpd from .deps (as scripts/setup unpacks it), and
pyftpdlib for the listing case (it offers MLSD, vsftpd does not). The tools
run one after the other, each into its own empty remote directory, and the
best of `--repeat` runs counts.

Usage: bench/run [--repeat N] [--big-mib N] [--small N] [--many N]
"""

import argparse
import os
import platform
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VSFTPD = os.path.join(ROOT, ".deps", "vsftpd", "usr", "sbin", "vsftpd")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), 0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"server on port {port} did not start")


class Vsftpd:
    """Anonymous vsftpd whose writable area is <root>/up."""

    def __init__(self, work):
        self.base = os.path.join(work, "vsftpd")
        self.root = os.path.join(self.base, "root")
        self.up = os.path.join(self.root, "up")
        empty = os.path.join(self.base, "empty")
        for d in (self.up, empty):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.root, 0o555)
        os.chmod(empty, 0o555)
        os.chmod(self.up, 0o777)
        self.port = free_port()
        conf = os.path.join(self.base, "vsftpd.conf")
        with open(conf, "w") as f:
            f.write(
                "\n".join(
                    [
                        "listen=YES",
                        "listen_address=127.0.0.1",
                        f"listen_port={self.port}",
                        "background=NO",
                        "anonymous_enable=YES",
                        "local_enable=NO",
                        "write_enable=YES",
                        "anon_upload_enable=YES",
                        "anon_mkdir_write_enable=YES",
                        "anon_other_write_enable=YES",
                        "anon_umask=022",
                        f"anon_root={self.root}",
                        "no_anon_password=YES",
                        "ftp_username=daemon",
                        f"secure_chroot_dir={empty}",
                        "seccomp_sandbox=NO",
                        "xferlog_enable=NO",
                        "use_localtime=NO",
                        "max_clients=0",
                        "max_per_ip=0",
                        "",
                    ]
                )
            )
        self.proc = subprocess.Popen([VSFTPD, conf], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_port(self.port)
        self.user, self.password = "anonymous", "bench@example.org"

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class PyFtpd:
    """pyftpdlib with one user whose home is <root>; writable area <root>/up."""

    def __init__(self, work):
        self.root = os.path.join(work, "pyftpd")
        self.up = os.path.join(self.root, "up")
        os.makedirs(self.up, exist_ok=True)
        self.port = free_port()
        self.user, self.password = "bench", "bench-pass"
        script = (
            "import sys\n"
            "from pyftpdlib.authorizers import DummyAuthorizer\n"
            "from pyftpdlib.handlers import FTPHandler\n"
            "from pyftpdlib.servers import FTPServer\n"
            "a = DummyAuthorizer()\n"
            "a.add_user(sys.argv[2], sys.argv[3], sys.argv[1], perm='elradfmwMT')\n"
            "FTPHandler.authorizer = a\n"
            "FTPServer(('127.0.0.1', int(sys.argv[4])), FTPHandler).serve_forever()\n"
        )
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", "-c", script, self.root, self.user, self.password,
             str(self.port)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(self.port)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def utf16_ini(path, sections):
    lines = []
    for name, keys in sections:
        lines.append(f"[{name}]")
        lines += [f"{k}={v}" for k, v in keys]
        lines.append("")
    with open(path, "wb") as f:
        f.write(b"\xff\xfe" + "\r\n".join(lines).encode("utf-16-le"))


class Brantide:
    def __init__(self, exe, work):
        self.exe = exe
        self.config = os.path.join(work, "config")
        self.tmp = os.path.join(work, "tmp")
        os.makedirs(self.config, exist_ok=True)
        os.makedirs(self.tmp, exist_ok=True)

    def stored(self, password):
        out = subprocess.run([self.exe, "--encrypt-password"], input=password + "\n",
                             capture_output=True, text=True, check=True).stdout
        return out.strip().splitlines()[-1]

    def task(self, server, source, directory, mode, files=("*",)):
        keys = [("TaskName", "Bench"), ("SourceDir", source.rstrip("/") + "/"),
                ("FileCount", len(files))]
        keys += [(f"File{i:03d}", f) for i, f in enumerate(files)]
        keys += [("Host", "127.0.0.1"), ("Port", server.port), ("Username", server.user),
                 ("Password", self.stored(server.password)), ("Directory", directory),
                 ("UseFTPS", 0), ("Passive", 1), ("Overwrite", mode)]
        utf16_ini(os.path.join(self.config, "Tessary.ini"),
                  [("Unicode", [("Encoding", "UTF-16LE")]), ("Config", [("TaskCount", 1)]),
                   ("Task00", keys)])

    def cmd(self, log=False):
        return [self.exe, "Bench"] + (["/log"] if log else [])

    def env(self):
        e = dict(os.environ)
        e["XDG_CONFIG_HOME"] = self.config
        e["TMPDIR"] = self.tmp
        return e


def timed(cmd, env=None, expect=None):
    """Runs cmd; returns (seconds, peak RSS in KiB, stdout)."""
    t0 = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, env=env, capture_output=True,
                       text=True)
    seconds = time.perf_counter() - t0
    if expect is not None and r.returncode not in expect:
        raise RuntimeError(f"{cmd[0]} failed ({r.returncode}):\n{r.stdout}\n{r.stderr}")
    peak = int(r.stderr.strip().splitlines()[-1])
    return seconds, peak, r.stdout


def reset(path):
    if os.path.isdir(path):
        for name in os.listdir(path):
            p = os.path.join(path, name)
            if os.path.isdir(p) and not os.path.islink(p):
                shutil.rmtree(p)
            else:
                os.unlink(p)


def make_files(folder, count, size, seed):
    os.makedirs(folder, exist_ok=True)
    data = os.urandom(size) if size else b""
    for i in range(count):
        with open(os.path.join(folder, f"f{i:05d}.dat"), "wb") as f:
            f.write(data[i % 7:] + data[: i % 7])
    # Times well in the past, so that "only newer" compares real times.
    past = time.time() - 86400 * 3
    for i in range(count):
        os.utime(os.path.join(folder, f"f{i:05d}.dat"), (past, past))


def lftp(server, script):
    return ["lftp", "-u", f"{server.user},{server.password}", "-p", str(server.port),
            "-e", "set net:max-retries 1; set ftp:ssl-allow no; set cmd:parallel 1; "
            + script + "; quit", "127.0.0.1"]


def count_commands(log_path, files):
    sent = 0
    kinds = {}
    with open(log_path, "rb") as f:
        for raw in f:
            line = raw.decode("latin-1")
            if line.startswith("Sent "):
                sent += 1
                cmd = line.split(": ", 1)[1].split(" ", 1)[0].split("<", 1)[0].strip()
                kinds[cmd] = kinds.get(cmd, 0) + 1
    per_file = {k: round(v / files, 2) for k, v in sorted(kinds.items()) if v >= files / 2}
    return sent / files, per_file


def best(runs):
    return min(runs)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--big-mib", type=int, default=1024)
    ap.add_argument("--small", type=int, default=2000)
    ap.add_argument("--many", type=int, default=10000)
    ap.add_argument("--brantide", default=os.path.join(ROOT, "build-bench", "src", "Brantide"))
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="brantide-bench.")
    results = []
    vs = Vsftpd(work)
    py = PyFtpd(work)
    b = Brantide(args.brantide, work)
    try:
        # 1. One big file.
        big_dir = os.path.join(work, "big")
        os.makedirs(big_dir)
        big = os.path.join(big_dir, "big.bin")
        with open(big, "wb") as f:
            chunk = os.urandom(1 << 20)
            for _ in range(args.big_mib):
                f.write(chunk)
        b.task(vs, big_dir, "up/bb", 0, ("big.bin",))
        t_b, t_c, peaks = [], [], []
        for _ in range(args.repeat):
            reset(vs.up)
            s, peak, _ = timed(b.cmd(), b.env(), expect=(0,))
            t_b.append(s)
            peaks.append(peak)
            assert os.path.getsize(os.path.join(vs.up, "bb", "big.bin")) == args.big_mib << 20
            reset(vs.up)
            s, _, _ = timed(["curl", "-sS", "--ftp-create-dirs", "-T", big,
                             f"ftp://127.0.0.1:{vs.port}/up/cc/big.bin"], expect=(0,))
            t_c.append(s)
        results.append((f"1 file of {args.big_mib} MiB, Brantide / curl -T (vsftpd)",
                        best(t_b), best(t_c), 1.02))
        peak_mib = max(peaks) / 1024
        os.unlink(big)
        reset(vs.up)

        # 2. Many small files, mode "always".
        small = os.path.join(work, "small")
        make_files(small, args.small, 4096, 1)
        b.task(vs, small, "up/bs", 0)
        t_b, t_l = [], []
        log = os.path.join(b.tmp, "Brantide.log")
        for i in range(args.repeat):
            reset(vs.up)
            if os.path.exists(log):
                os.unlink(log)
            s, _, _ = timed(b.cmd(log=(i == 0)), b.env(), expect=(0,))
            t_b.append(s)
            assert len(os.listdir(os.path.join(vs.up, "bs"))) == args.small
            if i == 0:
                small_cmds = count_commands(log, args.small)
            reset(vs.up)
            s, _, _ = timed(lftp(vs, f"mirror -R {small} /up/ls"), expect=(0,))
            t_l.append(s)
            assert len(os.listdir(os.path.join(vs.up, "ls"))) == args.small
        results.append((f"{args.small} files of 4 KiB, mode always, Brantide / lftp mirror -R "
                        "(vsftpd)", best(t_b), best(t_l), 0.8))
        reset(vs.up)

        # 3. Many files already on the server, mode "only newer".
        many = os.path.join(work, "many")
        make_files(many, args.many, 64, 2)
        many_cmds = {}
        for server, label in ((vs, "vsftpd"), (py, "pyftpdlib, MLSD")):
            reset(server.up)
            for sub in ("bm", "lm"):
                shutil.copytree(many, os.path.join(server.up, sub), copy_function=shutil.copy2)
            b.task(server, many, "up/bm", 1)
            t_b, t_l = [], []
            for i in range(args.repeat):
                if os.path.exists(log):
                    os.unlink(log)
                s, _, out = timed(b.cmd(log=(i == 0)), b.env(), expect=(1,))
                assert "=> 0 File(s) copied" in out, out
                t_b.append(s)
                if i == 0:
                    many_cmds[label] = count_commands(log, args.many)
                s, _, _ = timed(lftp(server, f"mirror -R --only-newer {many} /up/lm"),
                                expect=(0,))
                t_l.append(s)
            results.append((f"{args.many} files up to date, mode only newer, Brantide / lftp "
                            f"mirror -R --only-newer ({label})", best(t_b), best(t_l), 0.5))
            reset(server.up)
    finally:
        vs.stop()
        py.stop()
        shutil.rmtree(work, ignore_errors=True)

    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    print(f"Machine: {platform.node()}, {cpu}, {os.cpu_count()} CPUs, "
          f"{platform.system()} {platform.release()}")
    print(f"Date: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; best of {args.repeat}")
    print()
    print("| Case | Brantide s | other s | ratio | goal | met |")
    print("|---|---|---|---|---|---|")
    for name, tb, to, goal in results:
        ratio = tb / to
        print(f"| {name} | {tb:.3f} | {to:.3f} | {ratio:.2f} | <= {goal} | "
              f"{'yes' if ratio <= goal else 'no'} |")
    print(f"| Peak memory of Brantide, {args.big_mib} MiB file | {peak_mib:.1f} MiB | | | "
          f"<= 20 MiB | {'yes' if peak_mib <= 20 else 'no'} |")
    print()
    print(f"Commands per file, {args.small} small files: {small_cmds[0]:.2f} "
          f"({small_cmds[1]})")
    for label, (total, kinds) in many_cmds.items():
        print(f"Commands per file, {args.many} files up to date ({label}): {total:.2f} ({kinds})")


if __name__ == "__main__":
    main()
