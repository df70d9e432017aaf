#!/usr/bin/env bash
# The recording player beside the command-line players, on the virtual box's server
# (the operator's speakers are its default sink). For a 1-hour WAV and a 1-hour MP3
# (16 kHz mono, the MP3 at the station's 16 kbit/s):
#  - time from play to the first sample at the speakers, from the start and after a seek
#    to minute 30 (cold, and with the MP3's length already known, as for a seek in the
#    playback bar), beside paplay / pacat / mpg123 started the same way (median of RUNS);
#  - resident memory before and while playing them, and a 37-hour (4 GiB) WAV;
#  - CPU while playing the MP3 for SECONDS, beside mpg123 -q, both read from the scheduler's
#    account of each thread in nanoseconds (earlier versions read the peer's in 10 ms ticks
#    and ours from getrusage, so a short run's ratio was off by up to a tick a thread).
#
#   BUILD_DIR=build bench/playback.sh [RUNS] [SECONDS]   (defaults 5 and 30)
#
# PLAYBACK_FILES=DIR keeps the made 1-hour files in DIR and uses them again next time
# (making them takes a while on a busy machine).
#
# Uses the virtual box in $VBOX_DIR (default $BUILD_DIR/vbox), starting it when it does not
# run (and stopping it again afterwards). Leaves nothing running.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
runs=${1:-5}
seconds=${2:-30}
vbox=$root/tools/vbox
probe=$build/bench/playback_bench
export VBOX_DIR=${VBOX_DIR:-$build/vbox}

. "$root/bench/lib.sh"
[ -x "$probe" ] || die "no $probe (build the playback_bench target)"
need_tools sox lame mpg123 paplay pacat parec

make_work_dir
use_vbox

files=${PLAYBACK_FILES:-$work}
mkdir -p "$files"
wav=$files/hour.wav
mp3=$files/hour.mp3
big=$work/long.wav
if [ ! -s "$wav" ] || [ ! -s "$mp3" ]; then
  echo "making a 1-hour WAV and MP3 ..." >&2
  sox -n -r 16000 -c 1 -b 16 -e signed-integer -t wav "$wav.part" synth 3600 pinknoise vol 0.5
  lame --quiet -b 16 -m m "$wav.part" "$mp3.part"
  mv "$mp3.part" "$mp3"
  mv "$wav.part" "$wav"
fi
# 37 hours: a header stating 4 GiB of data, the data a hole in the file (silence).
python3 - "$big" <<'EOF'
import struct, sys
data = 0xFFFFFFFF - 36 - 1
with open(sys.argv[1], "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + data) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 16000, 32000, 2, 16))
    f.write(b"data" + struct.pack("<I", data))
    f.truncate(44 + data)
EOF

half_ms=1800000
half_bytes=$((44 + 1800 * 32000 + 1))
half_frames=$((1800 * 16000 / 576))

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

repeat() {
  local i
  for ((i = 0; i < runs; i++)); do
    "$@" || die "a run failed: $*"
  done | median
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }

row() {
  local name=$1 ours=$2 peer=$3 peer_name=$4
  printf "%-30s %10s ms %10s ms  %-8s %6sx\n" "$name" "$ours" "$peer" "$peer_name" "$(ratio "$ours" "$peer")"
}

echo "time to the first sample at the speakers (median of $runs)"
printf "%-30s %13s %13s  %-8s %7s\n" "" "player" "peer" "" "ratio"
row "WAV from the start" "$(repeat "$probe" start "$wav" 0)" \
  "$(repeat "$probe" peer-start paplay "$wav")" paplay
row "MP3 from the start" "$(repeat "$probe" start "$mp3" 0)" \
  "$(repeat "$probe" peer-start mpg123 -q "$mp3")" mpg123
row "WAV from minute 30" "$(repeat "$probe" start "$wav" $half_ms)" \
  "$(repeat "$probe" peer-start sh -c "tail -c +$half_bytes '$wav' | exec pacat --raw --rate=16000 --channels=1 --format=s16le")" pacat
row "MP3 from minute 30" "$(repeat "$probe" start "$mp3" $half_ms)" \
  "$(repeat "$probe" peer-start mpg123 -q -k $half_frames "$mp3")" mpg123
row "MP3 minute 30, length known" "$(repeat "$probe" start "$mp3" $half_ms warm)" \
  "$(repeat "$probe" peer-start mpg123 -q -k $half_frames "$mp3")" mpg123

echo
echo "resident memory (kB): idle, then the most while playing 5 s"
for f in "$wav" "$mp3" "$big"; do
  read -r idle peak < <("$probe" rss "$f" 0 5)
  printf "%-30s idle %8s  playing %8s  (+%s)\n" "$(basename "$f") from the start" "$idle" "$peak" $((peak - idle))
done
read -r idle peak < <("$probe" rss "$big" $((36 * 3600 * 1000)) 5)
printf "%-30s idle %8s  playing %8s  (+%s)\n" "long.wav from hour 36" "$idle" "$peak" $((peak - idle))

echo
echo "CPU over $seconds s of the 1-hour MP3 from minute 10"
ours=$("$probe" cpu "$mp3" 600000 "$seconds")
peer=$("$probe" peer-cpu "$seconds" mpg123 -q -k $((600 * 16000 / 576)) "$mp3")
row "CPU" "$ours" "$peer" "mpg123" 
