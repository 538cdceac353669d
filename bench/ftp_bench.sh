#!/usr/bin/env bash
# Upload speed of the FTP client component: a 1 GiB file to vsftpd on
# loopback, plain FTP and explicit TLS (PROT P), against `curl -T` to the
# same server in the same run. Runs alternate between the two tools; the
# medians and their ratio (ours / curl) are printed at the end.
#
#   bench/ftp_bench.sh            # after scripts/test (needs build/ and .deps/)
#   ROUNDS=5 SIZE_MB=256 bench/ftp_bench.sh
#
# Needs root once: it creates the local user "tessarybench" for vsftpd and
# sets a fresh random password on every run.
set -euo pipefail
cd "$(dirname "$0")/.."

ROUNDS=${ROUNDS:-3}
SIZE_MB=${SIZE_MB:-1024}
BUILD=${BUILD:-build}
VSFTPD=.deps/vsftpd/usr/sbin/vsftpd
USER_NAME=tessarybench

[ -x "$VSFTPD" ] || { echo "vsftpd missing: run scripts/setup" >&2; exit 2; }
[ -f "$BUILD/src/libtessary_core.a" ] || { echo "build missing: run scripts/test" >&2; exit 2; }

work=$(mktemp -d /tmp/tessary-bench.XXXXXX)
chmod 755 "$work"
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

g++ -std=c++20 -O2 -Isrc -I"$BUILD/generated" bench/ftp_upload.cpp \
  "$BUILD/src/libtessary_core.a" -lssl -lcrypto -pthread -o "$work/ftp_upload"

# The server's user, with a password only this run knows.
id "$USER_NAME" >/dev/null 2>&1 ||
  useradd --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$USER_NAME"
password=$(openssl rand -hex 16)
echo "$USER_NAME:$password" | chpasswd
mkdir -p "$work/root" "$work/empty"
chown "$USER_NAME" "$work/root"
usermod --home "$work/root" "$USER_NAME"  # vsftpd enters the home folder first

# Test CA and a server certificate for 127.0.0.1.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=BenchCA \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj /CN=localhost \
  -keyout "$work/srv.key" -out "$work/srv.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$work/ext"
openssl x509 -req -in "$work/srv.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -days 2 -extfile "$work/ext" -out "$work/srv.pem" 2>/dev/null

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/vsftpd.conf" <<EOF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
seccomp_sandbox=NO
secure_chroot_dir=$work/empty
xferlog_enable=NO
ssl_enable=YES
force_local_logins_ssl=NO
force_local_data_ssl=NO
rsa_cert_file=$work/srv.pem
rsa_private_key_file=$work/srv.key
EOF
"$VSFTPD" "$work/vsftpd.conf" >"$work/vsftpd.out" 2>&1 &
server_pid=$!
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

head -c "$((SIZE_MB * 1024 * 1024))" /dev/urandom >"$work/data.bin"
cat "$work/data.bin" >/dev/null

# Each run prints "wall cpu" in seconds; cpu is the client's user + system time,
# which the load of other processes disturbs far less than wall time.
TIMEFORMAT='%R %U %S'
declare -A wall cpu
timed() {
  local out
  out=$({ time "$@" >/dev/null; } 2>&1 | tail -1)
  awk '{print $1, $2 + $3}' <<<"$out"
}
run_ours() {  # mode
  local ca=()
  [ "$1" = tls ] && ca=("$work/ca.pem")
  timed "$work/ftp_upload" 127.0.0.1 "$port" "$USER_NAME" "$password" "$work/data.bin" ours.bin \
    "${ca[@]}"
}
run_curl() {  # mode
  local tls=()
  [ "$1" = tls ] && tls=(--ssl-reqd --cacert "$work/ca.pem")
  timed curl -s -S "${tls[@]}" -T "$work/data.bin" \
    "ftp://$USER_NAME:$password@127.0.0.1:$port/curl.bin"
}

for round in $(seq "$ROUNDS"); do
  for mode in plain tls; do
    # Alternate which tool goes first, so neither always meets a warm cache.
    if [ $((round % 2)) -eq 1 ]; then order="ours curl"; else order="curl ours"; fi
    for tool in $order; do
      read -r w c < <("run_$tool" "$mode")
      wall[$mode.$tool]="${wall[$mode.$tool]:-} $w"
      cpu[$mode.$tool]="${cpu[$mode.$tool]:-} $c"
      if [ "$round" -eq 1 ]; then
        cmp -s "$work/data.bin" "$work/root/$tool.bin" ||
          { echo "$tool $mode: uploaded file differs" >&2; exit 1; }
      fi
      rm -f "$work/root/$tool.bin"
      echo "round $round $mode $tool wall ${w}s cpu ${c}s"
    done
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), size ${SIZE_MB} MiB, rounds $ROUNDS"
echo "load average before the summary: $(cut -d' ' -f1-3 /proc/loadavg)"
for mode in plain tls; do
  ow=$(echo "${wall[$mode.ours]}" | median)
  cw=$(echo "${wall[$mode.curl]}" | median)
  oc=$(echo "${cpu[$mode.ours]}" | median)
  cc=$(echo "${cpu[$mode.curl]}" | median)
  printf '%-5s wall: ours %6.2fs curl %6.2fs ratio %.3f | client cpu: ours %5.2fs curl %5.2fs\n' \
    "$mode" "$ow" "$cw" "$(awk "BEGIN {print $ow / $cw}")" "$oc" "$cc"
done
