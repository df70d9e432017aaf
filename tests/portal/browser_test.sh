#!/usr/bin/env bash
# The portal in a real browser (Debian's chromium driven by playwright-core): a supervisor
# finds another office's call by part of its caller's number, hears it with seeking,
# downloads it and copies its link; a colleague opens the link; a listener cannot download;
# the auditor sees each action; a row the database owner deletes from the log is reported by
# --verify-log. Needs the private archive server (PGBOX_DIR) and the built portal.
#   browser_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
server="host=$PGBOX_DIR/socket port=5432 user=postgres"
work=$(mktemp -d "$build/portal-browser.XXXXXX")
database="browser_$$"
portal_pid=
cleanup() {
  [ -z "$portal_pid" ] || kill "$portal_pid" 2>/dev/null || true
  psql "$server dbname=postgres" -qc "DROP DATABASE IF EXISTS $database WITH (FORCE)" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
portal=$build/portal/zev100rs-portal
password="demo-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"

"$portal" --setup --admin-connection "$server dbname=postgres" --database "$database" \
  --portal-connection "$server dbname=$database user=zev100rs-portal" --config "$work/portal.conf" \
  <<<"$password" >"$work/setup.log"
"$build/portal/portal_demo_archive" "$server dbname=$database" 120 >/dev/null
sed -i 's/^port = .*/port = 0/' "$work/portal.conf"
echo "web_root = $build/portal/web" >>"$work/portal.conf"
add() { "$portal" --config "$work/portal.conf" --add-user "$@" <<<"$password" >/dev/null; }
add boss --role supervisor --office North
add colleague --role supervisor --all-stations
add lena --role listener --office South
add audrey --role auditor

"$portal" --config "$work/portal.conf" >"$work/portal.log" 2>&1 &
portal_pid=$!
for _ in $(seq 100); do
  grep -q 'listening on' "$work/portal.log" && break
  kill -0 "$portal_pid" 2>/dev/null || { cat "$work/portal.log" >&2; exit 1; }
  sleep 0.1
done
address=$(sed -n 's/.*listening on \(http[^ ]*\)/\1/p' "$work/portal.log")
# The call the supervisor will look for: another office's (South), by part of its number.
caller=$(psql "$server dbname=$database" -Atc \
  "SELECT caller_id FROM recordings WHERE station = 'south-desk-1' ORDER BY start_time DESC LIMIT 1")

PORTAL_URL=$address PORTAL_PASSWORD=$password PORTAL_CALLER=$caller PORTAL_DOWNLOADS=$work \
  node "$source/portal/web/tests/done_when.mjs"

# The database owner takes a row out of the log past its triggers: --verify-log names the next.
psql "$server dbname=$database" -qAt >/dev/null <<SQL
SET session_replication_role = replica;
DELETE FROM access_log WHERE id = (SELECT id FROM access_log WHERE action = 'download' ORDER BY id LIMIT 1);
SQL
status=0
"$portal" --config "$work/portal.conf" --verify-log >"$work/verify.log" || status=$?
cat "$work/verify.log"
[ "$status" = 3 ] && grep -q 'is broken' "$work/verify.log" || { echo "--verify-log missed the removed row" >&2; exit 1; }
echo "browser test: 1 passed, 0 failed"
