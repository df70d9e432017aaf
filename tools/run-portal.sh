#!/usr/bin/env bash
# The portal with a small demo archive: builds, starts a private archive server (tools/pgbox)
# with two offices, three stations and a few hundred calls, makes a demo admin with a random
# password (printed once), and starts the portal on 127.0.0.1. Without a display it saves a
# screenshot of the logged-in search page taken with headless Chromium. Ctrl-C stops it all.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-$root/build}
port=${PORTAL_PORT:-8080}
tools/install-deps.sh
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target zev100rs-portal portal_demo_archive portal_web

export PGBOX_DIR=$build/pgbox-demo
demo=$build/portal-demo
mkdir -p "$demo"
portal_pid=
stop() {
  [ -z "$portal_pid" ] || kill "$portal_pid" 2>/dev/null || true
  "$root/tools/pgbox" stop >/dev/null 2>&1 || true
}
trap stop EXIT
tools/pgbox start >/dev/null
server="host=$PGBOX_DIR/socket port=5432 user=postgres"
password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
rm -f "$demo/portal.conf"
"$build/portal/zev100rs-portal" --setup --admin-connection "$server dbname=postgres" \
  --portal-connection "$server dbname=archive user=zev100rs-portal" --config "$demo/portal.conf" \
  <<<"$password" >/dev/null
"$build/portal/portal_demo_archive" "$server dbname=archive" 300
sed -i "s/^port = .*/port = $port/" "$demo/portal.conf"
echo "web_root = $build/portal/web" >>"$demo/portal.conf"
"$build/portal/zev100rs-portal" --config "$demo/portal.conf" >"$demo/portal.log" 2>&1 &
portal_pid=$!
for _ in $(seq 100); do
  grep -q 'listening on' "$demo/portal.log" && break
  kill -0 "$portal_pid" 2>/dev/null || { cat "$demo/portal.log" >&2; exit 1; }
  sleep 0.1
done
address=$(sed -n 's/.*listening on \(http[^ ]*\)/\1/p' "$demo/portal.log")
echo
echo "The portal: $address"
echo "Log in as admin with the password $password (shown this once)."
if [ -z "${DISPLAY:-}" ]; then
  PORTAL_URL=$address PORTAL_PASSWORD=$password PORTAL_SHOT=$demo/search.png \
    node portal/web/tests/screenshot.mjs && echo "Screenshot of the search page: $demo/search.png"
fi
echo "Ctrl-C stops the portal and the archive server."
wait "$portal_pid"
