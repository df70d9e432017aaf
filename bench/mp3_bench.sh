#!/usr/bin/env bash
# The station's MP3 conversion against the lame command on one hour of speech-like
# 16 kHz mono audio, single and five at once, measured side by side in one run.
#   bench/mp3_bench.sh [extra Google Benchmark arguments]
# BUILD_DIR picks the build folder (default: build). The hour of audio is made once
# (espeak-ng + sox) and kept in BUILD_DIR/bench-data.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=$build/bench-data
wave=$data/hour.wav
mkdir -p "$data"

make_hour() {
    local tmp
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' RETURN
    # Two speakers taking turns, with pauses of different length, as on a call.
    local lines=(
        "en-us|Good morning, this is the front desk. How can I help you today?"
        "en-gb+f3|Hello, I would like to confirm my reservation for Thursday at three in the afternoon."
        "en-us|Of course. May I have your name and the number of the booking, please?"
        "en-gb+f3|The name is Miller, and the number is four, seven, one, one, two."
        "en-us|Thank you. One moment please, I am looking it up in the system."
        "en-us|I found it. A table for four people on Thursday at three. Is that correct?"
        "en-gb+f3|Yes, that is right. Could we move it to half past three instead?"
        "en-us|Let me check. Yes, half past three is available. I have changed it for you."
        "en-gb+f3|Wonderful, thank you very much for your help. Have a nice day."
        "en-us|You are welcome. Goodbye."
    )
    local pauses=(0.6 1.2 0.4 2.0 0.8 1.5 0.5 1.0 0.7 2.5)
    local parts=() i=0
    for entry in "${lines[@]}"; do
        espeak-ng -v "${entry%%|*}" -s 165 -w "$tmp/raw$i.wav" "${entry#*|}"
        sox "$tmp/raw$i.wav" -r 16000 -c 1 -b 16 "$tmp/part$i.wav" sinc 300-3400 pad 0 "${pauses[$i]}"
        parts+=("$tmp/part$i.wav")
        i=$((i + 1))
    done
    sox "${parts[@]}" "$tmp/dialog.wav"
    # A faint line hiss, so the pauses are not digital silence.
    local length
    length=$(soxi -D "$tmp/dialog.wav")
    sox -n -r 16000 -c 1 -b 16 "$tmp/hiss.wav" synth "$length" whitenoise vol 0.004
    sox -m "$tmp/dialog.wav" "$tmp/hiss.wav" "$tmp/call.wav"
    local repeats
    repeats=$(awk -v l="$length" 'BEGIN { print int(3600 / l) + 1 }')
    sox "$tmp/call.wav" -t raw -e signed -b 16 -r 16000 -c 1 "$tmp/hour.raw" repeat "$repeats" trim 0 3600
    # The station's own 46-byte header (format chunk of 18 bytes), as the recorder writes it.
    local bytes
    bytes=$(stat -c %s "$tmp/hour.raw")
    perl -e 'print pack("A4 V A4 A4 V v v V V v v v A4 V", "RIFF", 38 + $ARGV[0], "WAVE", "fmt ", 18, 1, 1,
                        16000, 32000, 2, 16, 0, "data", $ARGV[0])' "$bytes" > "$tmp/hour.wav"
    cat "$tmp/hour.raw" >> "$tmp/hour.wav"
    mv "$tmp/hour.wav" "$wave"
}

if [ ! -s "$wave" ]; then
    echo "Making one hour of speech-like audio in $wave ..."
    make_hour
fi

cmake --build "$build" --target mp3_bench -j2 >/dev/null

# Interleaved repetitions: the machine is shared, so neighbours see the same noise.
MP3_BENCH_WAVE=$wave MP3_BENCH_OUT=$data "$build/bench/mp3_bench" \
    --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_counters_tabular=true \
    --benchmark_out="$data/mp3_bench.json" --benchmark_out_format=json "$@"

# Ratios from the medians of the same run (wall time is noisy on a shared machine;
# CPU time counts the work itself).
python3 - "$data/mp3_bench.json" <<'EOF'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        runs[b["run_name"]] = b
def find(prefix):
    for name, b in runs.items():
        if name.startswith(prefix):
            return b
    return None
def ratio(a, b, key):
    return a[key] / b[key] if a and b and b.get(key) else float("nan")
one, lame1 = find("BM_StationOne"), find("BM_LameCommandOne/1/")
lame1_norg = find("BM_LameCommandOne/0/")
five, lame5 = find("BM_StationFive"), find("BM_LameCommandFive")
print("one hour, station / lame command:       wall %.2f, cpu %.2f" % (ratio(one, lame1, "real_time"), ratio(one, lame1, "cpu_s")))
print("lame --noreplaygain / lame command:     wall %.2f, cpu %.2f" % (ratio(lame1_norg, lame1, "real_time"), ratio(lame1_norg, lame1, "cpu_s")))
print("five at once, station / lame commands:  wall %.2f, cpu %.2f, peak memory %.2f"
      % (ratio(five, lame5, "real_time"), ratio(five, lame5, "cpu_s"), ratio(five, lame5, "peak_MiB")))
print("five at once / one, station:            wall %.2f" % ratio(five, one, "real_time"))
EOF
