#!/usr/bin/env bash
# The tone removal in the recording path, over the line-signal corpus's DTMF classes (the ones
# a receiver must read): for each class a call of the corpus's speech with the class's tones
# keyed between its phrases, recorded with tone removal on. Per class: the share of the
# tones' energy left in the file and what is left against the class's noise floor ("silence":
# nothing), the correlation of the file with the line outside the tones (beyond the censor's
# margins of 15 ms, and up to the tones themselves), and the digits read back from the file by
# the station's decoder and by multimon-ng (-a DTMF), the peer beside what it reads from the same
# line with the tones cut out by their known spans (its own false digits on the speech).
# Goals: nothing left, correlation >= 0.99, nothing read but the peer's own.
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
# The peer's own false digits on the speech show on the line with its tones cut out as well.
printf '%-16s%18s%28s\n' "class" "peer reads file" "peer reads line, tones cut"
peer_digits() {
  sox -t raw -r 16000 -e signed -b 16 -c 1 "$1" -t raw -r 22050 "$1.s22"
  multimon-ng -q -a DTMF -t raw "$1.s22" | sed -n 's/^DTMF: \(.\).*/\1/p' | tr -d '\n'
}
for f in "$work"/*.s16; do
  file=$(peer_digits "$f")
  cut=$(peer_digits "${f%.s16}.cut")
  printf '%-16s%18s%28s\n' "$(basename "${f%.s16}")" "${#file} ${file:+($file)}" "${#cut} ${cut:+($cut)}"
done
