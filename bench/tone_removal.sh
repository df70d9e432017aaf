#!/usr/bin/env bash
# The tone removal in the recording path, over the line-signal corpus's DTMF classes (the ones
# a receiver must read): for each class a call of the corpus's speech with the class's tones
# keyed between its phrases, recorded with tone removal on. Per class: the share of the
# tones' energy left in the file and what is left against the class's noise floor ("silence":
# nothing), the correlation of the file with the line outside the tones (beyond the censor's
# margins of 15 ms, and up to the tones themselves), and the digits read back from the file by
# the station's decoder and by multimon-ng (-a DTMF). Goals: nothing left, correlation >= 0.99,
# nothing read.
#   bench/tone_removal.sh     (after bench/line_signals.sh has made the corpus)
# BUILD_DIR picks the build folder (default: build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=$build/bench-data/line-signals
tool=$build/bench/tone_removal_tool
. "$root/bench/lib.sh"
need_tools multimon-ng sox
[ -f "$data/speech.s16" ] && ls "$data"/dtmf_*.spans >/dev/null 2>&1 || die "no corpus in $data: run bench/line_signals.sh first"
cmake --build "$build" --target tone_removal_tool -j2 >/dev/null
make_work_dir
"$tool" "$data" "$work" | tee "$work/ours.txt"
echo
printf '%-16s%10s\n' "class" "peer read"
for f in "$work"/*.s16; do
  sox -t raw -r 16000 -e signed -b 16 -c 1 "$f" -t raw -r 22050 "${f%.s16}.s22"
  printf '%-16s%10s\n' "$(basename "${f%.s16}")" "$(multimon-ng -q -a DTMF -t raw "${f%.s16}.s22" | grep -c '^DTMF:' || true)"
done
