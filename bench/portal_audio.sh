#!/usr/bin/env bash
# Audio through the portal against nginx serving the same bytes from files, side by side in one
# run: CLIENTS clients on keep-alive connections, each asking again and again for a range of
# RANGE bytes at a random place (a seek) of a random one of CALLS archived calls of BYTES each
# (the portal reading them from the archive by slices, sessions checked, the log written for a
# range from the start). Throughput (body bytes per second) and the time to the first byte
# (p50, p99) of both, the rounds' medians, and their ratios. nginx runs as many workers as the
# portal has network threads (THREADS); the portal keeps audio lately read in its cache of the
# default size (audio_cache_megabytes, 256), which holds the calls being heard by default (200
# of 1 MiB) and not with CALLS=400.
#   bench/portal_audio.sh [CLIENTS] [SECONDS] [ROUNDS] [CALLS] [BYTES] [RANGE]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-$root/build}
clients=${1:-200}
seconds=${2:-10}
rounds=${3:-3}
calls=${4:-200}
bytes=${5:-1048576}
range=${6:-262144}
threads=4
. bench/portal_lib.sh
trap portal_cleanup EXIT
portal_need psql nginx xxd

portal_archive
portal_calls "$calls" "$bytes"
portal_start "threads = $threads" "query_threads = 8"
portal_sessions "$clients" "$portal_work/cookies"

# The same bytes as files, for nginx; the two lists of paths name the same calls.
files=$portal_work/files
mkdir -p "$files"
: >"$portal_work/portal.paths"
: >"$portal_work/nginx.paths"
psql "$server dbname=archive" -Atc "SELECT station, record_id, extract(epoch FROM start_time)::bigint FROM recordings" |
  while IFS='|' read -r station id start; do
    mkdir -p "$files/$station"
    psql "$server dbname=archive" -Atc \
      "SELECT encode(audio, 'hex') FROM recordings WHERE station = '$station' AND record_id = $id" |
      xxd -r -p >"$files/$station/$id.mp3"
    echo "/api/v1/calls/$station/$id/$start/audio $bytes" >>"$portal_work/portal.paths"
    echo "/$station/$id.mp3 $bytes" >>"$portal_work/nginx.paths"
  done
# The files are the archive's bytes.
station=$(head -1 "$portal_work/nginx.paths" | cut -d/ -f2)
id=$(head -1 "$portal_work/nginx.paths" | cut -d/ -f3 | cut -d. -f1)
[ "$(psql "$server dbname=archive" -Atc "SELECT encode(sha256(audio), 'hex') FROM recordings WHERE station = '$station' AND record_id = $id")" = \
  "$(sha256sum "$files/$station/$id.mp3" | cut -d' ' -f1)" ] || { echo "portal_audio: the files differ from the archive" >&2; exit 1; }

nginx_port=$((20000 + RANDOM % 20000))
mkdir -p "$portal_work/nginx"
cat >"$portal_work/nginx/nginx.conf" <<CONF
worker_processes $threads;
error_log $portal_work/nginx/error.log;
pid $portal_work/nginx/nginx.pid;
daemon off;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  keepalive_timeout 60s;
  types { audio/mpeg mp3; }
  client_body_temp_path $portal_work/nginx/body;
  proxy_temp_path $portal_work/nginx/proxy;
  fastcgi_temp_path $portal_work/nginx/fastcgi;
  uwsgi_temp_path $portal_work/nginx/uwsgi;
  scgi_temp_path $portal_work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $files;
  }
}
CONF
nginx -c "$portal_work/nginx/nginx.conf" -p "$portal_work/nginx" &
nginx_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break; sleep 0.1; done

load() {
  local line
  line=$("$build/bench/portal_load_tool" --port "$1" --paths "$2" --cookies "$portal_work/cookies" \
    --clients "$clients" --seconds "$seconds" --warmup 1 --range "$range")
  [ "$(figure "$line" failed)" = 0 ] || { echo "portal_audio: failed requests: $line" >&2; exit 1; }
  echo "$(figure "$line" mbps) $(figure "$line" ttfb_p50) $(figure "$line" ttfb_p99)"
}

declare -A mbps p50 p99
for r in $(seq "$rounds"); do
  read -r a b c <<<"$(load "$nginx_port" "$portal_work/nginx.paths")"
  mbps[nginx]+=" $a" p50[nginx]+=" $b" p99[nginx]+=" $c"
  read -r a b c <<<"$(load "$port" "$portal_work/portal.paths")"
  mbps[portal]+=" $a" p50[portal]+=" $b" p99[portal]+=" $c"
done
# shellcheck disable=SC2086
{
  pm=$(median ${mbps[portal]}) nm=$(median ${mbps[nginx]})
  p5=$(median ${p50[portal]}) n5=$(median ${p50[nginx]}) p9=$(median ${p99[portal]}) n9=$(median ${p99[nginx]})
}
echo "audio, $clients clients, ranges of $range bytes of $calls calls of $bytes bytes (the portal's audio cache: 256 MiB): portal $pm MB/s, time to first byte p50 $p5 ms, p99 $p9 ms; nginx $nm MB/s, p50 $n5 ms, p99 $n9 ms; throughput ratio $(ratio "$pm" "$nm"), TTFB p99 ratio $(ratio "$p9" "$n9") (medians of $rounds rounds)"
