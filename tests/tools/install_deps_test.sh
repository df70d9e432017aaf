#!/usr/bin/env bash
# What tools/install-deps.sh asks apt for, on machines made up by stand-ins for dpkg-query,
# apt-get and id on PATH: the sound server already there is kept, a machine without one gets
# pulseaudio, and an install that would remove a package installs nothing.
#   install_deps_test.sh SOURCE_DIR
set -euo pipefail
script=$1/tools/install-deps.sh

fail=0
bad() {
  echo "install-deps-test: FAIL: $*" >&2
  fail=1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shims=$work/bin
mkdir -p "$shims"
# Every package counts as installed but those in $work/missing.
cat >"$shims/dpkg-query" <<'SHIM'
#!/usr/bin/env bash
package=${!#}
grep -qxF -- "$package" "$SHIM_DIR/missing" && exit 1
echo -n 'install ok installed'
SHIM
# Logs each call; a simulation prints $work/plan, or installs what it is given.
cat >"$shims/apt-get" <<'SHIM'
#!/usr/bin/env bash
echo "$*" >>"$SHIM_DIR/apt.log"
case " $* " in
  *" -s "*) [ -f "$SHIM_DIR/plan" ] && cat "$SHIM_DIR/plan"; for p in "$@"; do case $p in -*|install) ;; *) echo "Inst $p (1.0 Debian:12)" ;; esac; done ;;
esac
exit 0
SHIM
printf '#!/bin/sh\necho 0\n' >"$shims/id"
chmod +x "$shims"/*

# name | missing packages | lines the simulation adds | exit status | packages installed (sorted) or "none"
cases=(
  "PipeWire's server is kept|pulseaudio sox||0|sox"
  "PulseAudio is kept|pipewire-pulse sox||0|sox"
  "no server gets pulseaudio|pulseaudio pipewire-pulse sox||0|pulseaudio sox"
  "nothing missing, apt not asked|pipewire-pulse||0|none"
  "a removal installs nothing|pulseaudio pipewire-pulse sox|Remv pipewire-audio [0.3.65]|1|none"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name missing plan want_status want_installed <<<"$entry"
  rm -f "$work/apt.log" "$work/plan"
  tr ' ' '\n' <<<"$missing" >"$work/missing"
  [ -z "$plan" ] || echo "$plan" >"$work/plan"
  status=0
  SHIM_DIR=$work PATH=$shims:$PATH bash "$script" >"$work/out" 2>&1 || status=$?
  [ "$status" = "$want_status" ] || bad "$name: exit $status, expected $want_status: $(cat "$work/out")"
  real=$(grep -v -- ' -s ' "$work/apt.log" 2>/dev/null | grep '^install' || true)
  if [ "$want_installed" = none ]; then
    [ -z "$real" ] || bad "$name: installed: $real"
  else
    got=$(tr ' ' '\n' <<<"$real" | grep -v -e '^-' -e '^install$' -e '^$' | sort | tr '\n' ' ')
    [ "$got" = "$want_installed " ] || bad "$name: installed '$got', expected '$want_installed'"
  fi
  if [ "$want_status" = 1 ]; then
    grep -q 'pipewire-audio' "$work/out" || bad "$name: the message does not name what would go: $(cat "$work/out")"
  fi
done

[ $fail -eq 0 ] && echo "install-deps-test: ${#cases[@]} machines checked"
exit $fail
