# shellcheck shell=bash
# What the portal's benchmarks share: a private archive server (tools/pgbox) with an archive
# made as --setup makes it, archived calls of 10 stations over one day, the portal on
# 127.0.0.1, sessions, and figures. Sourced; the script sets root and build first, and calls
# portal_cleanup at exit.

portal_pid=
nginx_pid=
portal_work=$build/bench-portal
export PGBOX_DIR=$build/pgbox-bench-portal
server="host=$PGBOX_DIR/socket port=5432 user=postgres"

portal_cleanup() {
  [ -z "$portal_pid" ] || kill "$portal_pid" 2>/dev/null || true
  [ -z "$nginx_pid" ] || kill "$nginx_pid" 2>/dev/null || true
  "$root/tools/pgbox" stop >/dev/null 2>&1 || true
}

portal_need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$(basename "$0"): $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
  done
  for tool in "$build/portal/zev100rs-portal" "$build/bench/portal_load_tool"; do
    [ -x "$tool" ] || { echo "$(basename "$0"): build $tool first (cmake --build build --target benches)" >&2; exit 1; }
  done
}

# A fresh server and archive; the admin's password in $password; the day of the calls (its
# first second) in $day.
portal_archive() {
  rm -rf "$portal_work"
  mkdir -p "$portal_work"
  "$root/tools/pgbox" start >/dev/null
  password=bench-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
  "$build/portal/zev100rs-portal" --setup --admin-connection "$server dbname=postgres" \
    --portal-connection "$server dbname=archive user=zev100rs-portal" --config "$portal_work/portal.conf" \
    <<<"$password" >/dev/null
  day=$(($(date +%s) / 86400 * 86400 - 86400))
  psql "$server dbname=archive" -qc "SELECT archive_add_month(to_timestamp($day)), archive_add_month(to_timestamp($day + 86399))" >/dev/null
}

# portal_calls ROWS BYTES: ROWS calls of stations desk-0 … desk-9 spread over the day, each
# with BYTES bytes of audio (distinct per call), then vacuumed and analysed as an archive that
# has been running is.
portal_calls() {
  local rows=$1 bytes=$2
  psql "$server dbname=archive" -q <<SQL
INSERT INTO recordings (station, record_id, start_time, length_seconds, caller_id, format, audio)
SELECT 'desk-' || (i % 10), i, to_timestamp($day + (i::bigint * 86399 / $rows)), 30 + i % 300,
       '+1 555-' || lpad((i::bigint * 7919 % 1000000)::text, 6, '0'), 'mp3',
       CASE WHEN $bytes <= 1 THEN '\x00'::bytea
            ELSE substring(decode(repeat(lpad(to_hex(i % 256), 2, '0') || md5(i::text), ($bytes + 16) / 17), 'hex')
                           FROM 1 FOR $bytes) END
FROM generate_series(1, $rows) AS i;
VACUUM ANALYZE recordings;
SQL
}

# portal_start [LINE...]: the portal with the setup's configuration plus these lines; its
# address in $address ("http://127.0.0.1:PORT/"), its port in $port.
portal_start() {
  cp "$portal_work/portal.conf" "$portal_work/run.conf"
  sed -i 's/^port = .*/port = 0/' "$portal_work/run.conf"
  echo "web_root = $build/portal/web" >>"$portal_work/run.conf"
  local line
  for line in "$@"; do echo "$line" >>"$portal_work/run.conf"; done
  "$build/portal/zev100rs-portal" --config "$portal_work/run.conf" >"$portal_work/portal.log" 2>&1 &
  portal_pid=$!
  for _ in $(seq 100); do
    grep -q 'listening on' "$portal_work/portal.log" && break
    kill -0 "$portal_pid" 2>/dev/null || { cat "$portal_work/portal.log" >&2; exit 1; }
    sleep 0.1
  done
  address=$(sed -n 's/.*listening on \(http[^ ]*\)/\1/p' "$portal_work/portal.log")
  port=$(echo "$address" | sed 's|.*:\([0-9]*\)/$|\1|')
}

portal_stop() {
  [ -z "$portal_pid" ] || { kill "$portal_pid" 2>/dev/null || true; wait "$portal_pid" 2>/dev/null || true; }
  portal_pid=
}

# portal_sessions N FILE: N sessions of the admin, one "Cookie" value a line: as many users as
# clients, each with a session of its own.
portal_sessions() {
  local n=$1 file=$2
  # Eight at a time: each login hashes the password, on purpose slowly.
  seq "$n" | xargs -P 8 -I{} curl -s -D - -o /dev/null -H 'Content-Type: application/json' \
    -d "{\"name\":\"admin\",\"password\":\"$password\"}" "${address}api/v1/session" |
    sed -n 's/^Set-Cookie: \([^;]*\).*/\1/p' >"$file"
  [ "$(wc -l <"$file")" = "$n" ] || { echo "$(basename "$0"): only $(wc -l <"$file") of $n logins" >&2; exit 1; }
}

# The portal's resident memory in KiB.
portal_rss() {
  awk '/^VmRSS/ {print $2}' "/proc/$portal_pid/status"
}

# Figures of the load tool's line: field NAME.
figure() {
  echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'
}

# The median of the arguments.
median() {
  printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'
}
