#!/usr/bin/env bash
# Builds the Debian package from the built tree, as the README says (cpack -G DEB), into a
# temporary folder and checks its control fields and contents, with lintian and, for the
# programs' hardening, hardening-check.
#   package_test.sh BUILD_DIR VERSION [HARDENED]
# HARDENED OFF: the tree is built without the hardening flags (a sanitizer's tree), so the
# programs' hardening is not asked for; everything else is checked as ever.
set -euo pipefail
build=$1
version=$2
hardened=${3:-ON}

fail=0
bad() {
  echo "package: FAIL: $*" >&2
  fail=1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! (cd "$build" && cpack -G DEB -B "$work") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "package: FAIL: cpack -G DEB" >&2
  exit 1
fi
debs=("$work"/zev100rs_"$version"_*.deb)
[ -f "${debs[0]}" ] || {
  ls "$work" >&2
  echo "package: FAIL: no zev100rs_${version}_*.deb" >&2
  exit 1
}
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zev100rs ] || bad "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || bad "Version: $(field Version)"
[ "$(field Section)" = sound ] || bad "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || bad "no Maintainer"
depends=$(field Depends)
# Worked out from the programs' libraries, plus what no library names.
for needed in "fonts-noto-cjk | fonts-wqy-microhei" "pulseaudio | pipewire-pulse" libqt6widgets6 libqt6dbus6 \
  libpulse0 libsqlite3-0 libmp3lame0 libmpg123-0 libc6; do
  case ", $depends," in *", $needed"[\ ,]*) ;; *) bad "Depends lacks $needed: $depends" ;; esac
done

dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/contents"
for f in ./usr/bin/ZEV100RS ./usr/bin/sonalux ./usr/share/zev100rs/DOraData.dfm \
  ./usr/share/doc/zev100rs/copyright ./usr/share/doc/zev100rs/changelog.gz \
  ./usr/share/applications/com.kalmiro.ZEV100RS.desktop ./usr/share/metainfo/com.kalmiro.ZEV100RS.metainfo.xml \
  ./usr/share/man/man1/ZEV100RS.1.gz ./usr/share/icons/hicolor/scalable/apps/com.kalmiro.ZEV100RS.svg; do
  grep -qxF "$f" "$work/contents" || bad "the package lacks $f"
done
# Unpacked by dpkg as root: nothing in it may belong to the builder.
owners=$(dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u)
[ "$owners" = root/root ] || bad "files owned by $owners"

# What Debian's own checker says: no error, no warning (notes and hints are shown, not failed).
if ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
  { grep -v '^running with root privileges' "$work/lintian.log" || true; } >&2
  bad "lintian finds errors or warnings"
fi
{ grep -v '^running with root privileges' "$work/lintian.log" || true; } | sed 's/^/package: lintian: /'

# The programs carry the distribution's hardening. Branch protection is not in Debian 12's
# build flags, so it is not asked for (stack clash protection is only reported).
if [ "$hardened" = ON ]; then
  mkdir "$work/unpacked"
  dpkg-deb -x "$deb" "$work/unpacked"
  for program in ZEV100RS sonalux; do
    if ! hardening-check --nocfprotection "$work/unpacked/usr/bin/$program" >"$work/hardening.log" 2>&1; then
      cat "$work/hardening.log" >&2
      bad "$program lacks hardening"
    fi
  done
else
  echo "package: hardening not checked: this tree is built without it (sanitizers)"
fi

# The portal's package, from the same run where the tree builds the portal.
portal_debs=("$work"/zev100rs-portal_"$version"_*.deb)
if [ -f "${portal_debs[0]}" ]; then
  portal=${portal_debs[0]}
  [ "$(dpkg-deb -f "$portal" Package)" = zev100rs-portal ] || bad "portal Package: $(dpkg-deb -f "$portal" Package)"
  dpkg-deb -c "$portal" | awk '{ print $6 }' >"$work/portal-contents"
  for f in ./usr/bin/zev100rs-portal ./usr/share/doc/zev100rs-portal/copyright ./usr/share/doc/zev100rs-portal/changelog.gz \
    ./usr/lib/systemd/system/zev100rs-portal.service ./etc/zev100rs/portal.conf ./usr/bin/zev100rs-portal; do
    grep -qxF "$f" "$work/portal-contents" || bad "the portal's package lacks $f"
  done
  if ! lintian --fail-on error,warning --tag-display-limit 0 "$portal" >"$work/portal-lintian.log" 2>&1; then
    { grep -v '^running with root privileges' "$work/portal-lintian.log" || true; } >&2
    bad "lintian finds errors or warnings in the portal's package"
  fi
  if [ "$hardened" = ON ]; then
    mkdir "$work/portal-unpacked"
    dpkg-deb -x "$portal" "$work/portal-unpacked"
    if ! hardening-check --nocfprotection "$work/portal-unpacked/usr/bin/zev100rs-portal" >"$work/hardening.log" 2>&1; then
      cat "$work/hardening.log" >&2
      bad "zev100rs-portal lacks hardening"
    fi
  fi
fi

# The portal's package from the same run, with a summary of its own.
portal_deb=("$work"/zev100rs-portal_"$version"_*.deb)
[ "$(field Description | head -1)" = "call-recording station for the ZEV100 USB telephone-line recorder box" ] ||
  bad "the station's summary: $(field Description | head -1)"
[ -f "${portal_deb[0]}" ] && [ "$(dpkg-deb -f "${portal_deb[0]}" Description | head -1)" = \
  "web portal over the ZEV100RS central call archive" ] ||
  bad "the portal's summary: $(dpkg-deb -f "${portal_deb[0]}" Description 2>&1 | head -1)"

[ $fail -eq 0 ] && echo "package: $(basename "$deb") checked"
exit $fail
