#!/usr/bin/env bash
# Measures the VOX level (mean absolute sample of each 100 ms buffer of 16 kHz mono s16, -32768
# counting 32768, as the recorder computes it) of synthetic speech against line silence and line
# noise, and how many buffers of each reach a set of candidate thresholds. Used to choose VL in
# recorder/res/lang.ini. Needs espeak-ng, sox, od and awk.
set -euo pipefail

candidates=(50 100 150 200 300 500)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

raw=(-t raw -r 16000 -c 1 -b 16 -e signed-integer)

rms_db() { sox "${raw[@]}" "$1" -n stats 2>&1 | awk '/^RMS lev dB/ {print $4}'; }

# Scales a raw file so that its RMS level is $2 dBFS.
set_rms() {
    local now
    now=$(rms_db "$1")
    sox "${raw[@]}" "$1" "${raw[@]}" "$1.tmp" gain "$(awk -v t="$2" -v n="$now" 'BEGIN {print t - n}')"
    mv "$1.tmp" "$1"
}

report() {
    local name=$1 file=$2 db
    db=$(rms_db "$file")
    od -An -v -td2 -w3200 "$file" | awk '
        NF == 1600 {
            s = 0
            for (i = 1; i <= NF; i++) { v = $i; s += (v < 0 ? -v : v) }
            print int(s / 1600)
        }' | sort -n | awk -v name="$name" -v db="$db" -v cands="${candidates[*]}" '
        { lv[++n] = $1 }
        END {
            printf "%-34s %7s %5d %5d %5d %5d", name, db, lv[int(n * 0.1) + 1], lv[int(n * 0.5) + 1],
                   lv[int(n * 0.9) + 1], lv[n]
            k = split(cands, c, " ")
            for (j = 1; j <= k; j++) {
                hit = 0
                for (i = 1; i <= n; i++) if (lv[i] >= c[j] + 0) hit++
                printf " %5.0f%%", 100 * hit / n
            }
            printf "\n"
        }'
}

text="Hello, this is the front desk. I would like to confirm the delivery for tomorrow morning, \
at nine thirty. Please call me back on extension four two seven. Thank you, goodbye."

printf "%-34s %7s %5s %5s %5s %5s" "signal (per 100 ms buffer)" "RMS dB" "p10" "p50" "p90" "max"
for c in "${candidates[@]}"; do printf " %6s" ">=$c"; done
printf "\n"

# Speech as a telephone line carries it (300-3400 Hz), at its synthesised level and quieter.
for voice in en-us en-gb; do
    espeak-ng -v "$voice" -w "$work/speech.wav" "$text"
    sox "$work/speech.wav" "${raw[@]}" "$work/speech.raw" rate 16000 sinc 300-3400
    for att in 0 -10 -20; do
        sox "${raw[@]}" "$work/speech.raw" "${raw[@]}" "$work/s.raw" vol "${att}dB"
        report "speech $voice ${att} dB" "$work/s.raw"
    done
done

# The virtual box's line between sounds: exact zeros.
head -c 320000 /dev/zero > "$work/zero.raw"
report "box silence (zeros)" "$work/zero.raw"

# Line hiss and mains hum at given RMS levels.
for db in -60 -50 -45 -40; do
    sox -n "${raw[@]}" "$work/n.raw" synth 10 whitenoise
    set_rms "$work/n.raw" "$db"
    report "white noise ${db} dBFS" "$work/n.raw"
done
for db in -60 -50; do
    sox -n "${raw[@]}" "$work/h.raw" synth 10 sine 50
    set_rms "$work/h.raw" "$db"
    report "50 Hz hum ${db} dBFS" "$work/h.raw"
done
