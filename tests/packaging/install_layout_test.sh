#!/usr/bin/env bash
# Installs the built tree into a temporary DESTDIR under /usr and checks it as a desktop
# would: the layout, the desktop entries and the metainfo by their own validators, the
# manual pages by groff, the programs' command lines without a display, and the installed
# station's first start in an empty home, which must write nothing under /usr.
#   install_layout_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2

fail=0
say() { echo "install-layout: $*"; }
bad() {
  echo "install-layout: FAIL: $*" >&2
  fail=1
}

work=$(mktemp -d)
station_pid=
cleanup() {
  if [ -n "$station_pid" ]; then
    kill -KILL "$station_pid" 2>/dev/null || true
    wait "$station_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  {
    cat "$work/install.log" >&2
    echo "install-layout: FAIL: cmake --install (are the programs built?)" >&2
    exit 1
  }
usr=$root/usr

# Everything installed is one of these; nothing else (no tests, no tools).
expected=(
  "bin/ZEV100RS" "bin/sonalux"
  "share/zev100rs/lang.ini" "share/zev100rs/lang_en.ini" "share/zev100rs/lang_zh_CN.ini" "share/zev100rs/DOraData.dfm"
  "share/zev100rs/auto_notice.wav" "share/zev100rs/multinotice/please_hold.wav"
  "share/zev100rs/multinotice/call_back.wav" "share/zev100rs/multinotice/thank_you.wav"
  "share/zev100rs/guide/guide_en.html" "share/zev100rs/guide/guide_zh_CN.html"
  "share/applications/com.kalmiro.ZEV100RS.desktop" "share/applications/com.kalmiro.Sonalux.desktop"
  "share/metainfo/com.kalmiro.ZEV100RS.metainfo.xml"
  "share/man/man1/ZEV100RS.1.gz" "share/man/man1/sonalux.1.gz"
  "share/doc/zev100rs/copyright" "share/doc/zev100rs/changelog.gz"
)
for id in com.kalmiro.ZEV100RS com.kalmiro.Sonalux; do
  expected+=("share/icons/hicolor/scalable/apps/$id.svg")
  for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x$size/apps/$id.png")
  done
done
for f in "${expected[@]}"; do
  [ -f "$usr/$f" ] || bad "missing /usr/$f"
done
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
(cd "$usr" && find . -type f -printf '%P\n' | sort) >"$work/installed"
extra=$(comm -13 "$work/expected" "$work/installed")
[ -z "$extra" ] || bad "installed but not expected: $extra"
top=$(cd "$root" && find . -mindepth 1 -maxdepth 1 -printf '%P\n')
[ "$top" = usr ] || bad "installed outside /usr: $top"
for program in ZEV100RS sonalux; do
  [ -x "$usr/bin/$program" ] || bad "/usr/bin/$program is not executable"
done
for size in 16 22 24 32 48 64 128 256; do
  for id in com.kalmiro.ZEV100RS com.kalmiro.Sonalux; do
    png=$usr/share/icons/hicolor/${size}x$size/apps/$id.png
    [ -f "$png" ] || continue
    # Bytes 16-23 of a PNG: its width and height, big-endian.
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
    [ "$dims" = "${size}x$size" ] || bad "$png is $dims"
  done
done

# The desktop's own validators.
for entry in "$usr"/share/applications/*.desktop; do
  desktop-file-validate "$entry" >"$work/validate.out" 2>&1 || bad "desktop-file-validate $(basename "$entry"): $(cat "$work/validate.out")"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$usr/bin/$exec_name" ] || bad "$(basename "$entry") starts $exec_name, which is not in /usr/bin"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || bad "$(basename "$entry") shows icon $icon, not installed"
done
appstreamcli validate --no-net "$usr/share/metainfo/com.kalmiro.ZEV100RS.metainfo.xml" >"$work/appstream.out" 2>&1 ||
  bad "appstreamcli validate: $(cat "$work/appstream.out")"
grep -q "<release version=\"$version\"" "$usr/share/metainfo/com.kalmiro.ZEV100RS.metainfo.xml" ||
  bad "the metainfo does not name release $version"

# Manual pages: groff reads them without a warning.
for page in "$usr"/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1 || true)
  [ -z "$warnings" ] || bad "$(basename "$page"): $warnings"
done

# The station's page tells the installed layout and today's ways: the language chosen in the
# system settings (no file to copy), the central archive and its variable; the meter's page its box.
station_page=$(zcat "$usr/share/man/man1/ZEV100RS.1.gz")
grep -qF '/usr/share/zev100rs' <<<"$station_page" || bad "ZEV100RS.1 does not name /usr/share/zev100rs"
! grep -qF '/usr/local' <<<"$station_page" || bad "ZEV100RS.1 names /usr/local, not the package's layout"
for words in 'Recording system settings' 'Central archive' 'ZEV100RS_ARCHIVE' 'User guide' '\-\-verify'; do
  grep -qF -- "$words" <<<"$station_page" || bad "ZEV100RS.1 says nothing of $words"
done
! grep -qi 'copy its file' <<<"$station_page" || bad "ZEV100RS.1 still has the language changed by copying files"
zcat "$usr/share/man/man1/sonalux.1.gz" | grep -qF -- '\-\-box' || bad "sonalux.1 says nothing of --box"

# The command lines: no display needed, answered at once.
run_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
for program in ZEV100RS sonalux; do
  out=$("${run_env[@]}" "$usr/bin/$program" --version 2>&1) || bad "$program --version failed: $out"
  [ "$out" = "$program $version" ] || bad "$program --version printed '$out'"
  out=$("${run_env[@]}" "$usr/bin/$program" --help 2>&1) || bad "$program --help failed: $out"
  case "$out" in "Usage: $program"*) ;; *) bad "$program --help printed '$out'" ;; esac
  status=0
  "${run_env[@]}" "$usr/bin/$program" --no-such-option >/dev/null 2>"$work/err" || status=$?
  [ $status -eq 2 ] || bad "$program --no-such-option ended with $status, not 2"
  grep -q "unknown option '--no-such-option'" "$work/err" || bad "$program --no-such-option said: $(cat "$work/err")"
done

# The installed station's first start in an empty home: its data folder is made and seeded
# from the installed resources, and nothing is written under /usr. No sound server is
# reachable, so it waits for the box; that is enough here.
home=$work/home
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
touch "$work/before"
data=$home/.local/share/ZEV100RS
(cd / && exec env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen \
  PULSE_SERVER=unix:/nonexistent/native ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} \
  ${UBSAN_OPTIONS:+UBSAN_OPTIONS=$UBSAN_OPTIONS} "$usr/bin/ZEV100RS") >"$work/station.out" 2>&1 &
station_pid=$!
started=0
for _ in $(seq 1 300); do
  if [ -s "$data/DOraData.fdb" ] && [ -s "$data/recsys.log" ]; then
    started=1
    break
  fi
  kill -0 "$station_pid" 2>/dev/null || break
  sleep 0.1
done
[ $started -eq 1 ] || bad "the installed station made no database and log in $data: $(cat "$work/station.out")"
kill -TERM "$station_pid" 2>/dev/null || true
for _ in $(seq 1 300); do
  kill -0 "$station_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$station_pid" 2>/dev/null; then
  bad "the installed station did not end on SIGTERM"
else
  wait "$station_pid" 2>/dev/null || true
  station_pid=
fi
for f in lang.ini lang_en.ini lang_zh_CN.ini DOraData.dfm auto_notice.wav multinotice/please_hold.wav; do
  cmp -s "$usr/share/zev100rs/$f" "$data/$f" || bad "$f was not seeded into $data"
done
written=$(find "$root" -newer "$work/before" -print)
[ -z "$written" ] || bad "the station wrote under /usr: $written"

[ $fail -eq 0 ] && say "all checks passed"
exit $fail
