#!/usr/bin/env bash
# The VOX recorder's per-buffer path replaying one hour of call-like audio (calls of
# spoken sentences with short gaps, pauses between calls, faint line hiss), against
# sox splitting the same audio at the same threshold and stop delay, in one run.
#
#   BUILD_DIR=build-vox bench/vox_replay.sh [Google Benchmark flags]
#
# The hour is made once (espeak-ng + sox) and kept in BUILD_DIR/bench-data. Both write
# their files under VOX_BENCH_TMP (default /dev/shm when it exists): the comparison is
# of the work, not of a shared disk's mood. VOX_BENCH_TMP=/tmp measures with the disk.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
data=$build/bench-data
raw=$data/vox_hour.raw
mkdir -p "$data"

make_hour() {
    local tmp
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' RETURN
    local lines=(
        "en-us|Good afternoon, customer service, my name is Anna. How may I help you?"
        "en-gb+m3|Hi, I am calling about the invoice I received last week."
        "en-us|Certainly. Could you give me the invoice number, please?"
        "en-gb+m3|Yes, it is two, nine, four, eight, one, seven."
        "en-us|Thank you. I can see a charge for the delivery on the fourteenth."
        "en-gb+m3|That is the one. The parcel never arrived, so I should not pay for it."
        "en-us|I understand. I will cancel the charge and send you a new invoice today."
        "en-gb+m3|Great, thanks a lot. Goodbye."
    )
    local i=0
    for entry in "${lines[@]}"; do
        espeak-ng -v "${entry%%|*}" -s 160 -w "$tmp/s$i.wav" "${entry#*|}"
        sox "$tmp/s$i.wav" -r 16000 -c 1 -b 16 "$tmp/line$i.wav" sinc 300-3400
        i=$((i + 1))
    done
    # Four calls, each a different run of the lines with gaps under the stop delay,
    # followed by a pause between calls well over it.
    local orders=("0 1 2 3 4 5 6 7" "2 3 4 5" "0 1 6 7 4 5" "1 2 3 6 7")
    local gaps=(0.2 0.35 0.1 0.4 0.25 0.3 0.15)
    local pauses=(4 9 6 12)
    local calls=() c=0 g=0
    for order in "${orders[@]}"; do
        local parts=()
        for n in $order; do
            sox "$tmp/line$n.wav" "$tmp/c${c}_$n.wav" pad 0 "${gaps[$((g % ${#gaps[@]}))]}"
            parts+=("$tmp/c${c}_$n.wav")
            g=$((g + 1))
        done
        sox "${parts[@]}" "$tmp/call$c.wav" pad 0 "${pauses[$c]}"
        calls+=("$tmp/call$c.wav")
        c=$((c + 1))
    done
    sox "${calls[@]}" "$tmp/block.wav"
    local length repeats
    length=$(soxi -D "$tmp/block.wav")
    repeats=$(awk -v l="$length" 'BEGIN { print int(3600 / l) + 1 }')
    sox "$tmp/block.wav" "$tmp/long.wav" repeat "$repeats" trim 0 3600
    sox -n -r 16000 -c 1 -b 16 "$tmp/hiss.wav" synth 3600 whitenoise vol 0.004
    sox -m "$tmp/long.wav" "$tmp/hiss.wav" -t raw -e signed-integer -b 16 -c 1 -r 16000 "$tmp/hour.raw"
    mv "$tmp/hour.raw" "$raw"
}

if [ ! -s "$raw" ]; then
    echo "Making one hour of call-like audio in $raw ..."
    make_hour
fi

out=${VOX_BENCH_TMP:-}
if [ -z "$out" ]; then
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then out=/dev/shm; else out=${TMPDIR:-/tmp}; fi
fi
echo "outputs under $out"

cmake --build "$build" --target vox_replay_bench -j2 >/dev/null
TMPDIR=$out VOX_BENCH_RAW=$raw "$build/bench/vox_replay_bench" --benchmark_counters_tabular=true \
    --benchmark_report_aggregates_only=true "$@"
