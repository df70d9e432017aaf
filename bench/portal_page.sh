#!/usr/bin/env bash
# A cold page load to the first results in Chromium on loopback, against the same browser
# loading the same page's files from nginx (to its load event), side by side in one run: LOADS
# loads each, every one in a fresh browser context (nothing cached), logged in, over ROWS
# archived calls of 10 stations (the page's first search: the last seven days, every station).
# The medians and the slowest, and the ratio of the medians.
#   bench/portal_page.sh [LOADS] [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-$root/build}
loads=${1:-10}
rows=${2:-100000}
. bench/portal_lib.sh
trap portal_cleanup EXIT
portal_need psql nginx node chromium
[ -d portal/web/node_modules/playwright-core ] || { echo "portal_page: npm ci in portal/web first (tools/install-deps.sh)" >&2; exit 1; }

portal_archive
portal_calls "$rows" 1
portal_start "threads = 4" "query_threads = 8"
portal_sessions 1 "$portal_work/cookies"

nginx_port=$((20000 + RANDOM % 20000))
mkdir -p "$portal_work/nginx"
cat >"$portal_work/nginx/nginx.conf" <<CONF
worker_processes 4;
error_log $portal_work/nginx/error.log;
pid $portal_work/nginx/nginx.pid;
daemon off;
events { worker_connections 1024; }
http {
  access_log off;
  include /etc/nginx/mime.types;
  client_body_temp_path $portal_work/nginx/body;
  proxy_temp_path $portal_work/nginx/proxy;
  fastcgi_temp_path $portal_work/nginx/fastcgi;
  uwsgi_temp_path $portal_work/nginx/uwsgi;
  scgi_temp_path $portal_work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $build/portal/web;
  }
}
CONF
nginx -c "$portal_work/nginx/nginx.conf" -p "$portal_work/nginx" &
nginx_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break; sleep 0.1; done

PORTAL_URL=$address PORTAL_COOKIE=$(head -1 "$portal_work/cookies") PEER_URL="http://127.0.0.1:$nginx_port/index.html" \
  LOADS=$loads node portal/web/tests/page_load.mjs >"$portal_work/loads.txt"
mapfile -t portal_ms < <(sed -n 's/.*portal_ms=\([0-9.]*\).*/\1/p' "$portal_work/loads.txt")
mapfile -t peer_ms < <(sed -n 's/.*peer_ms=\([0-9.]*\).*/\1/p' "$portal_work/loads.txt")
pm=$(median "${portal_ms[@]}") nm=$(median "${peer_ms[@]}")
pmax=$(printf '%s\n' "${portal_ms[@]}" | sort -g | tail -1) nmax=$(printf '%s\n' "${peer_ms[@]}" | sort -g | tail -1)
echo "cold page load, $rows calls: portal to the first results median $pm ms, slowest $pmax ms; nginx, the page's files to its load event: median $nm ms, slowest $nmax ms; ratio of the medians $(ratio "$pm" "$nm") ($loads loads each)"
