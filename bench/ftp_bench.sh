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

now() { date +%s.%N; }
declare -A times
run_ours() {  # mode
  local ca=() t0 t1
  [ "$1" = tls ] && ca=("$work/ca.pem")
  t0=$(now)
  "$work/ftp_upload" 127.0.0.1 "$port" "$USER_NAME" "$password" "$work/data.bin" ours.bin \
    "${ca[@]}" >/dev/null
  t1=$(now)
  awk "BEGIN {print $t1 - $t0}"
}
run_curl() {  # mode
  local tls=() t0 t1
  [ "$1" = tls ] && tls=(--ssl-reqd --cacert "$work/ca.pem")
  t0=$(now)
  curl -s -S "${tls[@]}" -T "$work/data.bin" \
    "ftp://$USER_NAME:$password@127.0.0.1:$port/curl.bin"
  t1=$(now)
  awk "BEGIN {print $t1 - $t0}"
}

for round in $(seq "$ROUNDS"); do
  for mode in plain tls; do
    # Alternate which tool goes first, so neither always meets a warm cache.
    if [ $((round % 2)) -eq 1 ]; then order="ours curl"; else order="curl ours"; fi
    for tool in $order; do
      t=$("run_$tool" "$mode")
      times[$mode.$tool]="${times[$mode.$tool]:-} $t"
      if [ "$round" -eq 1 ]; then
        cmp -s "$work/data.bin" "$work/root/$tool.bin" ||
          { echo "$tool $mode: uploaded file differs" >&2; exit 1; }
      fi
      rm -f "$work/root/$tool.bin"
      echo "round $round $mode $tool ${t}s"
    done
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), size ${SIZE_MB} MiB, rounds $ROUNDS"
for mode in plain tls; do
  ours=$(echo "${times[$mode.ours]}" | median)
  curl=$(echo "${times[$mode.curl]}" | median)
  printf '%-5s ours %6.2fs  curl %6.2fs  ratio %.3f\n' "$mode" "$ours" "$curl" \
    "$(awk "BEGIN {print $ours / $curl}")"
done
