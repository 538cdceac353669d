#!/usr/bin/python3
"""Measures Brantide against curl and lftp on loopback FTP servers.

Every figure is a ratio of two times (or a peak memory) taken in the same run
against the same server: vsftpd from .deps (as scripts/setup unpacks it), and
pyftpdlib for the listing case (it offers MLSD, vsftpd does not). The tools
run one after the other, each into its own empty remote directory, and the
best of `--repeat` runs counts. The first Brantide run of each case of
many files writes the communication log, from which the report splits the
time per file between client and server.

With --rtt-ms, only the latency group runs: every tool reaches the servers
through bench/delay_proxy.py, which holds each chunk for half the round trip
in each direction (see bench/README.md).

Usage: bench/run [--repeat N] [--big-mib N] [--small N] [--many N] [--huge N]
                 [--never N] [--tls-only] [--careful-only] [--dry-run-only]
       bench/run --big-only [--repeat N] [--big-mib N]
       bench/run --rtt-ms 20 [--repeat N] [--rtt-slow-repeat N] [--rtt-big-mib N]
                 [--small N] [--many N] [--rtt-cases LIST] [--rtt-trace DIR]
"""

import argparse
import collections
import datetime
import os
import platform
import pwd
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VSFTPD = os.path.join(ROOT, ".deps", "vsftpd", "usr", "sbin", "vsftpd")
PROFTPD = os.path.join(ROOT, ".deps", "proftpd")
# Time of the local files (whole seconds: listings give no more).
PAST = int(time.time()) - 86400 * 3


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# Passive ports: each server gets its own block, which the delay proxy also
# listens on (below the kernel's ephemeral ports, 32768 up).
PASSIVE_BLOCK = 100
passive_blocks = iter(range(21000, 32000, PASSIVE_BLOCK))


def passive_range():
    """(first, last) of a block of ports free on 127.0.0.1 and 127.0.0.2."""
    for first in passive_blocks:
        try:
            for port in range(first, first + PASSIVE_BLOCK):
                for host in ("127.0.0.1", "127.0.0.2"):
                    with socket.socket() as s:
                        s.bind((host, port))
        except OSError:
            continue
        return first, first + PASSIVE_BLOCK - 1
    raise RuntimeError("no free block of passive ports")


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
    """Anonymous vsftpd whose writable area is <root>/up; with tls (a Certs),
    TLS required for login and data, each data connection resuming the
    control connection's session (vsftpd's default)."""

    def __init__(self, work, tls=None):
        self.base = os.path.join(work, "vsftpd-tls" if tls else "vsftpd")
        self.root = os.path.join(self.base, "root")
        self.up = os.path.join(self.root, "up")
        empty = os.path.join(self.base, "empty")
        for d in (self.up, empty):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.root, 0o555)
        os.chmod(empty, 0o555)
        os.chmod(self.up, 0o777)
        self.port = free_port()
        self.passive = passive_range()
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
                        f"pasv_min_port={self.passive[0]}",
                        f"pasv_max_port={self.passive[1]}",
                    ]
                    + ([
                        "ssl_enable=YES",
                        "allow_anon_ssl=YES",
                        "force_anon_logins_ssl=YES",
                        "force_anon_data_ssl=YES",
                        "require_ssl_reuse=YES",
                        f"rsa_cert_file={tls.server_cert}",
                        f"rsa_private_key_file={tls.server_key}",
                        "ssl_ciphers=HIGH:!aNULL:!MD5",
                    ] if tls else [])
                    + [""]
                )
            )
        self.proc = subprocess.Popen([VSFTPD, conf], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_port(self.port)
        self.user, self.password = "anonymous", "bench@example.org"

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Certs:
    """A CA, a server certificate for 127.0.0.1 and 127.0.0.2 (the delay
    proxy) and a client certificate."""

    def __init__(self, work):
        d = os.path.join(work, "certs")
        os.makedirs(d)
        self.ca = os.path.join(d, "ca.pem")
        self.server_cert = os.path.join(d, "server.pem")
        self.server_key = os.path.join(d, "server.key")
        self.client_cert = os.path.join(d, "client.pem")
        self.client_key = os.path.join(d, "client.key")
        ca_key = os.path.join(d, "ca.key")
        run = lambda *a: subprocess.run(["openssl", *a], check=True, capture_output=True)
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", self.ca,
            "-days", "2", "-subj", "/CN=Bench CA")
        for cert, key, cn in ((self.server_cert, self.server_key, "127.0.0.1"),
                              (self.client_cert, self.client_key, "bench client")):
            csr = cert + ".csr"
            run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                "-subj", f"/CN={cn}")
            ext = cert + ".ext"
            with open(ext, "w") as f:
                f.write("subjectAltName=IP:127.0.0.1,IP:127.0.0.2\n")
            run("x509", "-req", "-in", csr, "-CA", self.ca, "-CAkey", ca_key,
                "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", ext)
        os.chmod(self.server_key, 0o644)


class Proftpd:
    """ProFTPD with mod_tls (from .deps): TLS required, default TLS options, so
    every data connection must resume the control connection's session. One
    user, home <root>, writable area <root>/up."""

    def __init__(self, work, tls):
        self.base = os.path.join(work, "proftpd")
        self.root = os.path.join(self.base, "root")
        self.up = os.path.join(self.root, "up")
        os.makedirs(self.up)
        nobody = pwd.getpwnam("nobody")
        for d in (self.root, self.up):
            os.chown(d, nobody.pw_uid, nobody.pw_gid)
        os.chmod(self.base, 0o755)
        os.chmod(work, 0o755)  # the user (nobody) must reach its home
        self.port = free_port()
        self.user, self.password = "bench", "bench-pass"
        crypt = subprocess.run(["openssl", "passwd", "-6", self.password], check=True,
                               capture_output=True, text=True).stdout.strip()
        passwd = os.path.join(self.base, "ftpd.passwd")
        with open(passwd, "w") as f:
            f.write(f"{self.user}:{crypt}:{nobody.pw_uid}:{nobody.pw_gid}::{self.root}:/bin/sh\n")
        os.chmod(passwd, 0o600)
        self.tls_log = os.path.join(self.base, "tls.log")
        conf = os.path.join(self.base, "proftpd.conf")
        with open(conf, "w") as f:
            f.write("\n".join([
                'ServerName "bench"', "ServerType standalone", "DefaultServer on",
                f"Port {self.port}", "UseIPv6 off", "DefaultAddress 127.0.0.1",
                "SocketBindTight on", "User nobody", "Group nogroup",
                f"PidFile {self.base}/proftpd.pid", f"ScoreboardFile {self.base}/proftpd.score",
                "WtmpLog off", "UseReverseDNS off", "DelayEngine off", f"AuthUserFile {passwd}",
                "AuthOrder mod_auth_file.c", "RequireValidShell off", "AllowOverwrite on",
                "DefaultRoot ~", "MaxInstances 50", f"SystemLog {self.base}/system.log",
                "TransferLog none", f"ModulePath {PROFTPD}/usr/lib/proftpd",
                "LoadModule mod_tls.c", "TLSEngine on", "TLSRequired on",
                f"TLSLog {self.tls_log}", "TLSProtocol TLSv1.2 TLSv1.3",
                f"TLSRSACertificateFile {tls.server_cert}",
                f"TLSRSACertificateKeyFile {tls.server_key}", "TLSVerifyClient off", ""]))
        self.proc = subprocess.Popen([f"{PROFTPD}/usr/sbin/proftpd", "-n", "-c", conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(self.port)

    def refused(self):
        with open(self.tls_log, errors="replace") as f:
            return sum("rejecting data connection" in line for line in f)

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
        self.passive = passive_range()
        self.user, self.password = "bench", "bench-pass"
        script = (
            "import sys\n"
            "from pyftpdlib.authorizers import DummyAuthorizer\n"
            "from pyftpdlib.handlers import FTPHandler\n"
            "from pyftpdlib.servers import FTPServer\n"
            "a = DummyAuthorizer()\n"
            "a.add_user(sys.argv[2], sys.argv[3], sys.argv[1], perm='elradfmwMT')\n"
            "FTPHandler.authorizer = a\n"
            "FTPHandler.passive_ports = range(int(sys.argv[5]), int(sys.argv[6]) + 1)\n"
            "FTPServer(('127.0.0.1', int(sys.argv[4])), FTPHandler).serve_forever()\n"
        )
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", "-c", script, self.root, self.user, self.password,
             str(self.port), str(self.passive[0]), str(self.passive[1])],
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

    def use_certs(self, certs, work):
        """A private copy next to which certfiles.cfg names the certificates."""
        bin_dir = os.path.join(work, "brantide-tls")
        os.makedirs(bin_dir, exist_ok=True)
        exe = os.path.join(bin_dir, "Brantide")
        shutil.copy2(self.exe, exe)
        for src, name in ((certs.ca, "ca.pem"), (certs.client_cert, "client.pem"),
                          (certs.client_key, "client.key")):
            shutil.copy2(src, os.path.join(bin_dir, name))
        with open(os.path.join(bin_dir, "certfiles.cfg"), "w") as f:
            f.write("[certificate]\nRootCertFile=ca.pem\nCertFile=client.pem\n"
                    "KeyFile=client.key\n")
        self.exe = exe

    def task(self, server, source, directory, mode, files=("*",), secure=0, host="127.0.0.1",
             connections=1):
        keys = [("TaskName", "Bench"), ("SourceDir", source.rstrip("/") + "/"),
                ("FileCount", len(files))]
        keys += [(f"File{i:03d}", f) for i, f in enumerate(files)]
        keys += [("Host", host), ("Port", server.port), ("Username", server.user),
                 ("Password", self.stored(server.password)), ("Directory", directory),
                 ("UseFTPS", secure), ("Passive", 1), ("Overwrite", mode)]
        if connections > 1:
            keys.append(("Connections", connections))
        utf16_ini(os.path.join(self.config, "Tessary.ini"),
                  [("Unicode", [("Encoding", "UTF-16LE")]), ("Config", [("TaskCount", 1)]),
                   ("Task00", keys)])

    def cmd(self, log=False, extra=()):
        return [self.exe, "Bench"] + (["/log"] if log else []) + list(extra)

    def run(self, log_to=None, expect=(0,), extra=()):
        """One timed run (see timed); with log_to, it writes the communication
        log (/log), which is then moved to log_to. extra: more arguments."""
        log = os.path.join(self.tmp, "Brantide.log")
        if os.path.exists(log):
            os.unlink(log)
        result = timed(self.cmd(log=log_to is not None, extra=extra), self.env(), expect=expect)
        if log_to is not None:
            os.replace(log, log_to)
        return result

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


def make_files(folder, count, size, seed, when=None):
    """count files of size bytes; the same seed gives the same contents, and
    all files get the time `when` (three days ago by default), so that "only
    newer" compares real times. One open per file: 100,000 files take a few
    seconds."""
    os.makedirs(folder, exist_ok=True)
    data = random.Random(seed).randbytes(size)
    when = PAST if when is None else when
    width = max(5, len(str(count - 1)))
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC
    for i in range(count):
        fd = os.open(os.path.join(folder, f"f{i:0{width}d}.dat"), flags, 0o644)
        try:
            os.write(fd, data[i % 7:] + data[: i % 7])
            os.utime(fd, (when, when))
        finally:
            os.close(fd)


def lftp(server, script, ca=None, host="127.0.0.1", epsv=False, debug=None):
    """lftp running script; epsv: EPSV in place of PASV (whose reply names the
    server's own address); debug: a file for its protocol trace."""
    ssl = (f"set ftp:ssl-force true; set ftp:ssl-protect-data true; set ssl:ca-file {ca}; "
           if ca else "set ftp:ssl-allow no; ")
    extra = ("set ftp:prefer-epsv yes; " if epsv else "") + (
        f"debug -t -o {debug} 5; " if debug else "")
    return ["lftp", "-u", f"{server.user},{server.password}", "-p", str(server.port),
            "-e", "set net:max-retries 1; " + ssl + "set cmd:parallel 1; " + extra
            + script + "; quit", host]


def count_commands(log_path, files):
    sent = 0
    kinds = {}
    with open(log_path, "rb") as f:
        for raw in f:
            line = TAG.sub("", raw.decode("latin-1"), count=1)
            if line.startswith("Sent "):
                sent += 1
                cmd = line.split(": ", 1)[1].split(" ", 1)[0].split("<", 1)[0].strip()
                kinds[cmd] = kinds.get(cmd, 0) + 1
    per_file = {k: round(v / files, 2) for k, v in sorted(kinds.items()) if v >= files / 2}
    return sent / files, per_file


# A run through several connections marks each line with its connection: "[2] ".
TAG = re.compile(r"^\[\d+\] ")
LOG_LINE = re.compile(r"(?:\[(\d+)\] )?(Sent|Recv|Stat) "
                      r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}): (.*)")
REPLY_END = re.compile(r"\d{3} ")


def log_events(log_path):
    """The commands and replies of a communication log, by connection ("" for
    a log of one connection), each in order:
    (milliseconds, "S" or "R", verb or reply code). A reply counts at the line
    that ends it (the last line of a multi-line reply); a block that holds
    several replies (a preliminary and a final one, or the replies to
    commands sent ahead) gives one event for each. A new connection counts
    as a command CONNECT, which the server's greeting answers."""
    stamps = {}
    connections = collections.defaultdict(list)
    with open(log_path, "rb") as f:
        for raw in f:
            m = LOG_LINE.match(raw.decode("latin-1").rstrip("\r\n"))
            if not m:
                continue  # the separator
            connection, kind, stamp, text = m.groups()
            events = connections[connection or ""]
            second = stamps.get(stamp[:19])
            if second is None:
                second = stamps[stamp[:19]] = int(datetime.datetime.strptime(
                    stamp[:19], "%Y-%m-%d %H:%M:%S").timestamp())
            t = second * 1000 + int(stamp[20:])
            if kind == "Stat":
                if text.startswith("Connected"):
                    events.append((t, "S", "CONNECT"))
            elif kind == "Sent":
                events.append((t, "S", text.split("<", 1)[0].split(" ", 1)[0].upper()))
            else:
                for line in re.split(r"<EOL>|<CR>|<LF>", text):
                    if REPLY_END.match(line):
                        events.append((t, "R", line[:3]))
    return connections


class LogShare:
    """Splits the time between the first and the last command or reply of a
    log: client = from a reply (or a command) to the next command sent;
    server = from a command to a reply; between replies = from a preliminary
    reply (150, 125) to the final one, i.e. the data connection's transfer,
    on which both ends work. A final reply answers the oldest command still
    waiting for one, so that commands sent ahead of their replies are paired
    right. Every gap is labelled, e.g. "STOR 226 -> MDTM" (the reply to STOR,
    then MDTM sent) or "EPSV -> 229". The connections of a run through
    several are split each on its own, and their times added up."""

    SIDES = ("client", "server", "between replies")

    def __init__(self, log_path, files):
        self.files = files
        self.total = {side: 0 for side in self.SIDES}  # ms
        self.kinds = {}  # label -> [side, count, ms]
        self.data_waits = []  # ms from each 150 or 125 to its 226
        self.waited_on = 0  # commands sent last before a reply came
        connections = log_events(log_path)
        times = [e[0] for events in connections.values() for e in events]
        self.span = max(times) - min(times) if times else 0  # ms
        for events in connections.values():
            self.add(events)

    def add(self, events):
        waiting = collections.deque()  # commands sent, not yet answered
        previous = None  # (time, what it was in a label, preliminary reply's command)
        for t, kind, word in events:
            if kind == "S":
                waiting.append(word)
                side = "client"
                name, preliminary = word, None
            else:
                command = waiting[0] if waiting else "?"
                if word.startswith("1"):
                    preliminary = command
                elif waiting:
                    waiting.popleft()
                    preliminary = None
                name = f"{command} {word}"
            if previous is not None:
                t0, name0, preliminary0 = previous
                if kind == "S":
                    label = f"{name0} -> {word}"
                elif preliminary0 is not None and preliminary0 == command:
                    side, label = "between replies", f"{name0} -> {word}"
                else:
                    side, label = "server", f"{command} -> {word}"
                gap = t - t0
                self.total[side] += gap
                if side == "between replies":
                    self.data_waits.append(gap)
                if kind == "R" and previous_kind == "S":
                    self.waited_on += 1
                entry = self.kinds.setdefault(label, [side, 0, 0])
                entry[1] += 1
                entry[2] += gap
            previous = (t, name, preliminary if kind == "R" else None)
            previous_kind = kind

    def per_file_ms(self, side):
        return self.total[side] / self.files

    def data_round_trips(self, rtt_ms):
        """The median time from a preliminary reply to the final one (the
        data connection), in round trips of rtt_ms."""
        return median(self.data_waits) / rtt_ms if self.data_waits else 0.0

    def main_kinds(self, limit=8):
        """The gaps that take the most time, biggest first: (label, side,
        count, mean ms, ms per file); only those above 1 % of the span."""
        rows = sorted(self.kinds.items(), key=lambda kv: -kv[1][2])
        return [(label, side, n, ms / n, ms / self.files)
                for label, (side, n, ms) in rows[:limit] if ms >= 0.01 * self.span]


def best(runs):
    return min(runs)


class Shares:
    """The client's share per file of each case whose first Brantide run
    wrote the communication log, with that run's time and the best of the
    others (logging costs the client time too)."""

    def __init__(self):
        self.rows = []
        self.commands = []

    def add(self, label, log, files, runs, other_runs):
        """runs: the times of the case's Brantide runs, the first one logged;
        other_runs: those of the other tool, whose first run against its
        best shows what being first costs without a log."""
        self.rows.append((label, files, LogShare(log, files), runs, other_runs))
        total, kinds = count_commands(log, files)
        self.commands.append((label, total, kinds))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--big-mib", type=int, default=1024)
    ap.add_argument("--small", type=int, default=2000)
    ap.add_argument("--many", type=int, default=10000)
    ap.add_argument("--huge", type=int, default=100000,
                    help="files of the large up-to-date case on pyftpdlib (0: skip it)")
    ap.add_argument("--brantide", default=os.path.join(ROOT, "build-bench", "src", "Brantide"))
    ap.add_argument("--never", type=int, default=16000,
                    help='files already on the server, mode "never" (0: skip it)')
    ap.add_argument("--big-only", action="store_true",
                    help="only the big file against curl -T")
    ap.add_argument("--tls-only", action="store_true",
                    help="only the case of small files over explicit TLS")
    ap.add_argument("--careful-only", action="store_true",
                    help='only the up-to-date cases ("only newer" and "never")')
    ap.add_argument("--dry-run-only", action="store_true",
                    help="only the dry run against the real run of --many up-to-date files")
    ap.add_argument("--rtt-ms", type=float, default=0,
                    help="only the latency group, through a delay proxy with this round trip")
    ap.add_argument("--rtt-big-mib", type=int, default=256,
                    help="the big file of the latency group")
    ap.add_argument("--rtt-slow-repeat", type=int, default=0,
                    help="rounds of the latency group's cases of minutes per round "
                         "(default: --repeat)")
    ap.add_argument("--rtt-trace", default="",
                    help="a folder for the delay proxies' traces (one file per proxy)")
    ap.add_argument("--rtt-cases", default="big,small,newer,tls,parallel",
                    help="the latency group's cases to run, of: big, small, newer (or one "
                         "server of it: newer-mlsd, newer-list), tls, parallel (small files "
                         "through 4 connections against lftp --parallel=4, plain and TLS)")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="brantide-bench.")
    results = []
    shares = Shares()
    peak_mib = None
    vs = Vsftpd(work)
    py = PyFtpd(work)
    b = Brantide(args.brantide, work)
    lat = Latency(args.rtt_ms)
    try:
        if args.rtt_ms > 0:
            rtt_cases(args, work, vs, py, b, lat)
        elif args.big_only:
            peak_mib = big_file_case(args, work, vs, b, results)
        elif args.dry_run_only:
            dry_run_case(args, work, vs, py, b, results)
        elif args.careful_only:
            careful_cases(args, work, vs, py, b, results, shares)
            dry_run_case(args, work, vs, py, b, results)
        else:
            if not args.tls_only:
                peak_mib = plain_cases(args, work, vs, py, b, results, shares)
                if args.never > 0:
                    never_case(args, work, vs, py, b, results, shares)
                if args.huge > 0:
                    huge_case(args, work, py, b, results, shares)
                dry_run_case(args, work, vs, py, b, results)
            tls_cases(args, work, b, results, shares)
    finally:
        vs.stop()
        py.stop()
        shutil.rmtree(work, ignore_errors=True)
    if args.rtt_ms > 0:
        report_rtt(args, lat)
    else:
        report(args, results, peak_mib, shares)


def tls_cases(args, work, b, results, shares):
    """Small files over explicit TLS to servers that require session reuse."""
    certs = Certs(work)
    b.use_certs(certs, work)
    small = os.path.join(work, "small-tls")
    make_files(small, args.small, 4096, 3)
    servers = []
    try:
        servers.append((Proftpd(work, certs), "ProFTPD 1.3.8"))
        servers.append((Vsftpd(work, certs), "vsftpd 3.0.3"))
        for server, label in servers:
            b.task(server, small, "up/bt", 0, secure=2)
            log = os.path.join(work, f"tls-{len(shares.rows)}.log")
            t_b, t_l = [], []
            for i in range(args.repeat):
                reset(server.up)
                s, _, out = b.run(log if i == 0 else None, expect=(0,))
                assert f"=> {args.small} File(s) copied" in out, out
                t_b.append(s)
                assert len(os.listdir(os.path.join(server.up, "bt"))) == args.small
                reset(server.up)
                s, _, _ = timed(lftp(server, f"mirror -R {small} /up/lt", certs.ca),
                                expect=(0,))
                t_l.append(s)
                assert len(os.listdir(os.path.join(server.up, "lt"))) == args.small
            shares.add(f"{args.small} files of 4 KiB, TLS ({label})", log, args.small,
                       t_b, t_l)
            if isinstance(server, Proftpd):
                assert server.refused() == 0, "ProFTPD refused data connections"
            results.append((f"{args.small} files of 4 KiB, explicit TLS (session reuse "
                            f"required), Brantide / lftp mirror -R ({label})",
                            best(t_b), best(t_l), 0.8))
    finally:
        for server, _ in servers:
            server.stop()


def big_file_case(args, work, vs, b, results):
    """One big file, Brantide against curl -T; returns the peak memory of
    Brantide, in MiB."""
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
        s, peak, _ = b.run(expect=(0,))
        t_b.append(s)
        peaks.append(peak)
        assert os.path.getsize(os.path.join(vs.up, "bb", "big.bin")) == args.big_mib << 20
        reset(vs.up)
        s, _, _ = timed(["curl", "-sS", "--ftp-create-dirs", "-T", big,
                         f"ftp://127.0.0.1:{vs.port}/up/cc/big.bin"], expect=(0,))
        t_c.append(s)
    print(f"1 file of {args.big_mib} MiB: Brantide {' '.join(f'{t:.3f}' for t in t_b)}; "
          f"curl -T {' '.join(f'{t:.3f}' for t in t_c)}", file=sys.stderr, flush=True)
    results.append((f"1 file of {args.big_mib} MiB, Brantide / curl -T (vsftpd)",
                    best(t_b), best(t_c), 1.02))
    os.unlink(big)
    reset(vs.up)
    return max(peaks) / 1024


def plain_cases(args, work, vs, py, b, results, shares):
    """Returns the peak memory of Brantide for the big file, in MiB."""
    # 1. One big file.
    peak_mib = big_file_case(args, work, vs, b, results)

    # 2. Many small files, mode "always".
    small = os.path.join(work, "small")
    make_files(small, args.small, 4096, 1)
    b.task(vs, small, "up/bs", 0)
    log = os.path.join(work, "small.log")
    t_b, t_l = [], []
    for i in range(args.repeat):
        reset(vs.up)
        s, _, _ = b.run(log if i == 0 else None, expect=(0,))
        t_b.append(s)
        assert len(os.listdir(os.path.join(vs.up, "bs"))) == args.small
        reset(vs.up)
        s, _, _ = timed(lftp(vs, f"mirror -R {small} /up/ls"), expect=(0,))
        t_l.append(s)
        assert len(os.listdir(os.path.join(vs.up, "ls"))) == args.small
    results.append((f"{args.small} files of 4 KiB, mode always, Brantide / lftp mirror -R "
                    "(vsftpd)", best(t_b), best(t_l), 0.8))
    shares.add(f"{args.small} files of 4 KiB, mode always (vsftpd)", log, args.small,
               t_b, t_l)
    reset(vs.up)

    # 3. Many files already on the server, mode "only newer".
    newer_case(args, work, vs, py, b, results, shares)
    return peak_mib


def newer_case(args, work, vs, py, b, results, shares):
    many = os.path.join(work, "many")
    make_files(many, args.many, 64, 2)
    for server, label in ((vs, "vsftpd"), (py, "pyftpdlib, MLSD")):
        reset(server.up)
        for sub in ("bm", "lm"):
            make_files(os.path.join(server.up, sub), args.many, 64, 2)
        up_to_date(args, b, server, many, args.many, label, work, results, shares)
        reset(server.up)
    shutil.rmtree(many)


def never_case(args, work, vs, py, b, results, shares):
    """--never files already on the server, mode "never": Brantide against
    lftp -e "mirror -R --only-missing"; on vsftpd (LIST) and pyftpdlib (MLSD).
    Nothing is to be uploaded. No ratio goal: the goal is Brantide under 2 s."""
    many = os.path.join(work, "never")
    make_files(many, args.never, 64, 5)
    for server, label in ((vs, "vsftpd"), (py, "pyftpdlib, MLSD")):
        reset(server.up)
        for sub in ("bm", "lm"):
            make_files(os.path.join(server.up, sub), args.never, 64, 5)
        up_to_date(args, b, server, many, args.never, label, work, results, shares,
                   mode=2)
        reset(server.up)
    shutil.rmtree(many)


def careful_cases(args, work, vs, py, b, results, shares):
    """Only the cases of files already on the server: "only newer" (case 3)
    and "never"."""
    newer_case(args, work, vs, py, b, results, shares)
    if args.never > 0:
        never_case(args, work, vs, py, b, results, shares)


def up_to_date(args, b, server, source, files, label, work, results, shares, mode=1):
    """Brantide into up/bm and lftp into up/lm, both already holding the
    files of source with the same times; mode "only newer" (1, against
    lftp's --only-newer, goal 0.5) or "never" (2, against --only-missing,
    goal: Brantide under 2 s, no ratio goal)."""
    newer = mode == 1
    option = "--only-newer" if newer else "--only-missing"
    b.task(server, source, "up/bm", mode)
    log = os.path.join(work, f"{'up-to-date' if newer else 'never'}-{len(shares.rows)}.log")
    t_b, t_l = [], []
    for i in range(args.repeat):
        s, _, out = b.run(log if i == 0 else None, expect=(1,))
        assert "=> 0 File(s) copied" in out, out
        t_b.append(s)
        s, _, _ = timed(lftp(server, f"mirror -R {option} {source} /up/lm"), expect=(0,))
        t_l.append(s)
    if newer:
        results.append((f"{files} files up to date, mode only newer, Brantide / lftp "
                        f"mirror -R --only-newer ({label})", best(t_b), best(t_l), 0.5))
        shares.add(f"{files} files up to date ({label})", log, files, t_b, t_l)
    else:
        results.append((f"{files} files on the server, mode never, Brantide / lftp "
                        f"mirror -R --only-missing ({label}); Brantide goal < 2 s",
                        best(t_b), best(t_l), None))
        shares.add(f"{files} files on the server, never ({label})", log, files, t_b, t_l)


def dry_run_case(args, work, vs, py, b, results):
    """--many files up to date, mode "only newer": Brantide's dry run against
    its real run of the same task, alternating, on vsftpd (LIST) and
    pyftpdlib (MLSD). Both upload nothing; the dry run must cost no more."""
    many = os.path.join(work, "dry")
    make_files(many, args.many, 64, 6)
    for server, label in ((vs, "vsftpd"), (py, "pyftpdlib, MLSD")):
        reset(server.up)
        make_files(os.path.join(server.up, "bm"), args.many, 64, 6)
        b.task(server, many, "up/bm", 1)
        t_dry, t_real = [], []

        def dry():
            s, _, out = b.run(expect=(1,), extra=["--dry-run"])
            assert "=> 0 file(s) would be copied" in out, out
            assert out.count("(up to date)") == args.many, out[-2000:]
            t_dry.append(s)

        def real():
            s, _, out = b.run(expect=(1,))
            assert "=> 0 File(s) copied" in out, out
            t_real.append(s)

        # Each goes first in every other round: the first run after a pause
        # pays for cold caches on both ends.
        for i in range(args.repeat):
            for step in ((dry, real) if i % 2 == 0 else (real, dry)):
                step()
        results.append((f"{args.many} files up to date, mode only newer, Brantide --dry-run / "
                        f"Brantide ({label}; medians {median(t_dry):.3f} / "
                        f"{median(t_real):.3f} s)", best(t_dry), best(t_real), 1.0))
        reset(server.up)
    shutil.rmtree(many)


def median(runs):
    runs = sorted(runs)
    return runs[len(runs) // 2]


def huge_case(args, work, py, b, results, shares):
    """Case 3 on pyftpdlib with --huge files."""
    huge = os.path.join(work, "huge")
    make_files(huge, args.huge, 64, 4)
    reset(py.up)
    for sub in ("bm", "lm"):
        make_files(os.path.join(py.up, sub), args.huge, 64, 4)
    up_to_date(args, b, py, huge, args.huge, "pyftpdlib, MLSD", work, results, shares)
    reset(py.up)
    shutil.rmtree(huge)


PROXY = os.path.join(ROOT, "bench", "delay_proxy.py")
PROXY_HOST = "127.0.0.2"
# How far the measured NOOP round trip may be from the one asked for.
RTT_TOLERANCE_MS = 3.0


def read_reply(f):
    """Reads one FTP reply from a binary file object; returns its last line."""
    while True:
        line = f.readline()
        if not line:
            raise RuntimeError("connection closed before a reply")
        if REPLY_END.match(line.decode("latin-1")):
            return line


class DelayProxy:
    """bench/delay_proxy.py in front of a server: its control port and its
    passive ports on 127.0.0.2, every chunk held rtt_ms / 2 in each direction."""

    def __init__(self, server, rtt_ms, trace=None):
        self.port = server.port
        self.rtt_ms = rtt_ms
        first, last = server.passive
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", PROXY, "--delay-ms", str(rtt_ms / 2), "--listen", PROXY_HOST,
             "--ports", f"{server.port},{first}-{last}"]
            + (["--trace", trace] if trace else []),
            stdout=subprocess.PIPE, text=True)
        self.priority = self.proc.stdout.readline().strip()
        if not self.priority.startswith("ready"):
            raise RuntimeError("the delay proxy did not start")

    def data_connections(self):
        self.proc.send_signal(signal.SIGUSR1)
        words = self.proc.stdout.readline().split()
        return int(words[3])

    def check(self, rounds=25):
        """Times NOOP round trips on a control connection through the proxy
        (ms: min, median, max); refuses to go on when the shortest is off by
        more than RTT_TOLERANCE_MS. The shortest is the proxy's own: on a
        busy machine the server and this script wake late after each wait,
        which adds to the median (and to every wait of the tools measured)."""
        times = []
        with socket.create_connection((PROXY_HOST, self.port), 10) as s:
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            f = s.makefile("rb")
            read_reply(f)
            for _ in range(rounds):
                t0 = time.perf_counter()
                s.sendall(b"NOOP\r\n")
                read_reply(f)
                times.append((time.perf_counter() - t0) * 1000)
            s.sendall(b"QUIT\r\n")
        found = (min(times), median(times), max(times))
        if abs(found[0] - self.rtt_ms) > RTT_TOLERANCE_MS:
            raise RuntimeError(f"NOOP round trip through the delay proxy: at best {found[0]:.2f} "
                               f"ms, not {self.rtt_ms} ms; no report")
        return found

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def through(proxy, data, run):
    """run() through proxy, which must have passed at least data
    connections: a client that took the address of a PASV reply (the
    server's own) would bypass the delay."""
    before = proxy.data_connections()
    result = run()
    passed = proxy.data_connections() - before
    assert passed >= data, f"{passed} data connections through the proxy, {data} expected"
    return result


def lftp_trace(path, files):
    """Per file, from an lftp protocol trace (debug level 5): the commands,
    those sent at least once per two files by kind, and the commands waited
    on in all (a command whose line the reply follows directly)."""
    kinds = collections.Counter()
    waited_on = 0
    sent = False
    with open(path, "rb") as f:
        for raw in f:
            line = raw.decode("latin-1")
            if "---> " in line:
                kinds[line.split("---> ", 1)[1].split(" ", 1)[0].strip().upper()] += 1
            elif "<--- " in line and sent:
                waited_on += 1
            sent = "---> " in line
    return (sum(kinds.values()) / files,
            {k: round(v / files, 2) for k, v in sorted(kinds.items()) if v >= files / 2},
            waited_on)


class Latency:
    """The rows of the latency group: times of each tool, Brantide's log of
    its first run, lftp's trace of its first run and the load average."""

    def __init__(self, rtt_ms):
        self.rtt_ms = rtt_ms
        self.checks = []  # (server, (min, median, max) ms)
        self.rows = []

    def compare(self, args, work, label, files, brantide, others, slow=False):
        """brantide(log) and each other tool (name, run(trace)) give one
        run's seconds; log and trace are paths in the first round, else None.
        slow: a case of minutes per round, run --rtt-slow-repeat times."""
        repeat = args.rtt_slow_repeat if slow and args.rtt_slow_repeat else args.repeat
        load = [os.getloadavg()[0]]
        n = len(self.rows)
        log = os.path.join(work, f"rtt-{n}.log")
        traces = {name: os.path.join(work, f"rtt-{n}-{i}.trace")
                  for i, (name, run) in enumerate(others) if name.startswith("lftp")}
        t_b, t_o = [], {name: [] for name, _ in others}
        for i in range(repeat):
            t_b.append(brantide(log if i == 0 else None))
            for name, run in others:
                t_o[name].append(run(traces.get(name) if i == 0 else None))
            load.append(os.getloadavg()[0])
        print(f"{label}: Brantide {' '.join(f'{t:.3f}' for t in t_b)}; "
              + "; ".join(f"{name} {' '.join(f'{t:.3f}' for t in runs)}"
                          for name, runs in t_o.items())
              + f" (load {min(load):.1f}-{max(load):.1f})", file=sys.stderr, flush=True)
        self.rows.append((label, repeat, files, LogShare(log, files), count_commands(log, files),
                          t_b, t_o, {name: lftp_trace(p, files) for name, p in traces.items()},
                          (min(load), max(load))))


def rtt_cases(args, work, vs, py, b, lat):
    """The latency group: every tool reaches the server through a delay proxy
    on 127.0.0.2 with a round trip of --rtt-ms; EPSV for all of them, so that
    the data connections go through the proxy as well."""
    rtt = args.rtt_ms
    proxies = []

    def proxied(server, label):
        trace = None
        if args.rtt_trace:
            os.makedirs(args.rtt_trace, exist_ok=True)
            trace = os.path.join(args.rtt_trace, re.sub(r"\W+", "-", label) + ".trace")
        proxy = DelayProxy(server, rtt, trace)
        proxies.append(proxy)
        lat.checks.append((label, proxy.check()))
        return proxy

    def brantide_run(proxy, data, expect, check):
        def run(log):
            s, _, out = through(proxy, data, lambda: b.run(log, expect=expect))
            check(out)
            return s
        return run

    def lftp_run(server, proxy, data, script, check, ca=None):
        def run(trace):
            s, _, _ = through(proxy, data, lambda: timed(
                lftp(server, script, ca, PROXY_HOST, epsv=True, debug=trace), expect=(0,)))
            check()
            return s
        return run

    cases = set(args.rtt_cases.split(","))
    try:
        vp = proxied(vs, "vsftpd")
        if "big" in cases:
            big_case(args, work, vs, vp, b, lat, brantide_run, lftp_run)
        rtt_small_cases(args, work, vs, py, vp, b, lat, cases, proxied, brantide_run, lftp_run)
    finally:
        for proxy in proxies:
            proxy.stop()


def big_case(args, work, vs, vp, b, lat, brantide_run, lftp_run):
    """One big file against curl -T and lftp mirror -R."""
    big_dir = os.path.join(work, "rtt-big")
    os.makedirs(big_dir)
    big = os.path.join(big_dir, "big.bin")
    with open(big, "wb") as f:
        for _ in range(args.rtt_big_mib):
            f.write(os.urandom(1 << 20))
    size = args.rtt_big_mib << 20

    def arrived(sub):
        def check(*_):
            assert os.path.getsize(os.path.join(vs.up, sub, "big.bin")) == size
            reset(vs.up)
        return check

    def curl(_):
        s, _, _ = through(vp, 1, lambda: timed(
            ["curl", "-sS", "--ftp-create-dirs", "-T", big,
             f"ftp://{PROXY_HOST}:{vs.port}/up/cc/big.bin"], expect=(0,)))
        arrived("cc")()
        return s

    reset(vs.up)
    b.task(vs, big_dir, "up/bb", 0, ("big.bin",), host=PROXY_HOST)
    lat.compare(args, work, f"1 file of {args.rtt_big_mib} MiB (vsftpd)", 1,
                brantide_run(vp, 1, (0,), arrived("bb")),
                [("curl -T", curl),
                 ("lftp mirror -R", lftp_run(vs, vp, 1, f"mirror -R {big_dir} /up/lb",
                                             arrived("lb")))])
    shutil.rmtree(big_dir)


def rtt_small_cases(args, work, vs, py, vp, b, lat, cases, proxied, brantide_run, lftp_run):
    """Small files "always" (one connection, and four against lftp's four),
    files up to date, and small files over TLS."""
    small = os.path.join(work, "rtt-small")
    make_files(small, args.small, 4096, 7)

    def all_in(server, sub):
        def check(*_):
            assert len(os.listdir(os.path.join(server.up, sub))) == args.small
            reset(server.up)
        return check

    if "small" in cases:
        b.task(vs, small, "up/bs", 0, host=PROXY_HOST)
        lat.compare(args, work, f"{args.small} files of 4 KiB, mode always (vsftpd)", args.small,
                    brantide_run(vp, args.small, (0,), all_in(vs, "bs")),
                    [("lftp mirror -R", lftp_run(vs, vp, args.small,
                                                 f"mirror -R {small} /up/ls",
                                                 all_in(vs, "ls")))], slow=True)
    if "parallel" in cases:
        b.task(vs, small, "up/bs", 0, host=PROXY_HOST, connections=4)
        lat.compare(args, work, f"{args.small} files of 4 KiB, 4 connections (vsftpd)",
                    args.small, brantide_run(vp, args.small, (0,), all_in(vs, "bs")),
                    [("lftp mirror -R --parallel=4",
                      lftp_run(vs, vp, args.small, f"mirror -R --parallel=4 {small} /up/ls",
                               all_in(vs, "ls")))])

    newer = [(server, label) for server, label, case in
             ((py, "pyftpdlib, MLSD", "newer-mlsd"), (vs, "vsftpd, LIST", "newer-list"))
             if "newer" in cases or case in cases]
    if newer:
        many = os.path.join(work, "rtt-many")
        make_files(many, args.many, 64, 8)
        for server, label in newer:
            proxy = vp if server is vs else proxied(py, "pyftpdlib")
            reset(server.up)
            for sub in ("bm", "lm"):
                make_files(os.path.join(server.up, sub), args.many, 64, 8)

            def none_copied(out):
                assert "=> 0 File(s) copied" in out, out

            b.task(server, many, "up/bm", 1, host=PROXY_HOST)
            lat.compare(args, work, f"{args.many} files up to date, mode only newer ({label})",
                        args.many, brantide_run(proxy, 1, (1,), none_copied),
                        [("lftp mirror -R --only-newer",
                          lftp_run(server, proxy, 1,
                                   f"mirror -R --only-newer {many} /up/lm", lambda: None))],
                        slow=server is vs)
            reset(server.up)
        shutil.rmtree(many)

    if "tls" not in cases and "parallel" not in cases:
        return
    # Small files over explicit TLS (last: Brantide then runs a copy next to
    # the certificates).
    certs = Certs(work)
    b.use_certs(certs, work)
    vt = Vsftpd(work, certs)
    try:
        tp = proxied(vt, "vsftpd, TLS")
        if "tls" in cases:
            b.task(vt, small, "up/bt", 0, secure=2, host=PROXY_HOST)
            lat.compare(args, work, f"{args.small} files of 4 KiB, explicit TLS (vsftpd)",
                        args.small, brantide_run(tp, args.small, (0,), all_in(vt, "bt")),
                        [("lftp mirror -R", lftp_run(vt, tp, args.small,
                                                     f"mirror -R {small} /up/lt",
                                                     all_in(vt, "lt"), certs.ca))], slow=True)
        if "parallel" in cases:
            b.task(vt, small, "up/bt", 0, secure=2, host=PROXY_HOST, connections=4)
            lat.compare(args, work,
                        f"{args.small} files of 4 KiB, explicit TLS, 4 connections (vsftpd)",
                        args.small, brantide_run(tp, args.small, (0,), all_in(vt, "bt")),
                        [("lftp mirror -R --parallel=4",
                          lftp_run(vt, tp, args.small, f"mirror -R --parallel=4 {small} /up/lt",
                                   all_in(vt, "lt"), certs.ca))])
    finally:
        vt.stop()


def report_rtt(args, lat):
    machine()
    print(f"Date: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; best of the rounds "
          f"(medians in brackets); round trip {lat.rtt_ms} ms through bench/delay_proxy.py")
    for label, (low, mid, high) in lat.checks:
        print(f"NOOP round trip through the proxy ({label}): min {low:.2f}, median {mid:.2f}, "
              f"max {high:.2f} ms")
    print()
    print("| Case | other tool | rounds | Brantide s | other s | ratio | Brantide ms/file "
          "| other ms/file | load avg |")
    print("|---|---|---|---|---|---|---|---|---|")
    for label, repeat, files, _, _, t_b, t_o, _, load in lat.rows:
        for name, runs in t_o.items():
            print(f"| {label} | {name} | {repeat} | {best(t_b):.3f} ({median(t_b):.3f}) "
                  f"| {best(runs):.3f} ({median(runs):.3f}) | {best(t_b) / best(runs):.2f} "
                  f"| {best(t_b) / files * 1000:.1f} | {best(runs) / files * 1000:.1f} "
                  f"| {load[0]:.1f}-{load[1]:.1f} |")
    print()
    print("Round trips per file (login and listing shared out over the files): the best "
          "time per file over the round trip; the commands waited on (the reply came "
          "before the next command went out), from Brantide's communication log and "
          "lftp's trace of their first runs; for Brantide the median time on a data "
          "connection (from 150 to 226) in round trips; the commands sent.")
    print()
    print("| Case | tool | time per file / RTT | commands waited on | data connection, RTT "
          "| commands |")
    print("|---|---|---|---|---|---|")
    for label, _, files, share, (sent, kinds), t_b, t_o, traces, _ in lat.rows:
        print(f"| {label} | Brantide | {best(t_b) / files * 1000 / lat.rtt_ms:.2f} "
              f"| {waited(share.waited_on, files)} | {share.data_round_trips(lat.rtt_ms):.1f} "
              f"| {sent:.2f} {kinds} |")
        for name, (lftp_sent, lftp_kinds, lftp_waited) in traces.items():
            print(f"| {label} | {name} | {best(t_o[name]) / files * 1000 / lat.rtt_ms:.2f} "
                  f"| {waited(lftp_waited, files)} | - | {lftp_sent:.2f} {lftp_kinds} |")


def waited(count, files):
    return f"{count / files:.2f} ({count} in all)"


def machine():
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


def report(args, results, peak_mib, shares):
    machine()
    print(f"Date: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; best of {args.repeat}")
    print()
    print("| Case | Brantide s | other s | ratio | goal | met |")
    print("|---|---|---|---|---|---|")
    for name, tb, to, goal in results:
        ratio = tb / to
        if goal is None:
            print(f"| {name} | {tb:.3f} | {to:.3f} | {ratio:.2f} | - | - |")
            continue
        print(f"| {name} | {tb:.3f} | {to:.3f} | {ratio:.2f} | <= {goal} | "
              f"{'yes' if ratio <= goal else 'no'} |")
    if peak_mib is not None:
        print(f"| Peak memory of Brantide, {args.big_mib} MiB file | {peak_mib:.1f} MiB | | | "
              f"<= 20 MiB | {'yes' if peak_mib <= 20 else 'no'} |")
    print()
    for label, total, kinds in shares.commands:
        print(f"Commands per file, {label}: {total:.2f} ({kinds})")
    if not shares.rows:
        return
    print()
    print("Time per file in the first Brantide run of each case, from its communication log "
          "(ms per file; client: from a reply or a command to the next command, server: from "
          "a command or the connect to a reply, between replies: from 150 or 125 to 226, i.e. "
          "the data "
          "connection; outside: the run's time before the connect and after the last line, "
          "in s). Its time against the best of the unlogged runs shows what logging costs, "
          "together with what being first costs: the other tool's first run against its "
          "best shows the latter alone.")
    print()
    print("| Case | client | server | between replies | outside s | log run s "
          "| best unlogged s | other tool: first / best s |")
    print("|---|---|---|---|---|---|---|---|")
    for label, files, share, runs, other_runs in shares.rows:
        logged = runs[0]
        unlogged = other = "-"
        if len(runs) > 1:
            unlogged = f"{best(runs[1:]):.3f} (log run {logged / best(runs[1:]) - 1:+.0%})"
            other = (f"{other_runs[0]:.3f} / {best(other_runs):.3f} "
                     f"({other_runs[0] / best(other_runs) - 1:+.0%})")
        print(f"| {label} | {share.per_file_ms('client'):.3f} | {share.per_file_ms('server'):.3f} "
              f"| {share.per_file_ms('between replies'):.3f} | {logged - share.span / 1000:.3f} "
              f"| {logged:.3f} | {unlogged} | {other} |")
    print()
    print("Where the time goes (the gaps that take the most, each: side, count, mean ms, "
          "ms per file):")
    for label, _, share, _, _ in shares.rows:
        print(f"- {label}:")
        for kind, side, n, mean, per_file in share.main_kinds():
            print(f"  - {kind} ({side}): {n} x {mean:.3f} ms = {per_file:.3f} ms per file")


if __name__ == "__main__":
    main()
