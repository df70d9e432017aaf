#!/usr/bin/env bash
# The station's line-signal decoders side by side with multimon-ng (-a DTMF -a CLIPFSK, Bell 202
# caller ID only), one run over one corpus:
#   - DTMF digits detected (%), in classes: signal-to-noise 10-30 dB, twist -8 to +4 dB, tones of
#     40-100 ms, frequency errors up to +-1.5 %;
#   - Bell 202 caller IDs decoded whole (%): number, name and date, at several levels with noise
#     (and SDMF, and V.23 for the station alone);
#   - false digits per hour of speech (espeak-ng voices, no tones);
#   - CPU per hour of audio, and as a share of one core for a box listening live.
#   bench/line_signals.sh
# BUILD_DIR picks the build folder (default: build). The corpus is made once at the telephone
# rate of 8 kHz and kept in BUILD_DIR/bench-data/line-signals; each decoder reads it resampled
# (sox) to its own input rate: the box's 16 kHz for the station, 22,050 Hz for the peer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=$build/bench-data/line-signals
tool=$build/bench/line_signals_tool
# Bumped whenever the corpus is made differently, so an old one is made again.
corpus_version=2

die() {
    echo "$(basename "$0" .sh): $*" >&2
    exit 1
}
for t in multimon-ng sox soxi espeak-ng python3; do
    command -v "$t" >/dev/null || die "$t is missing (tools/install-deps.sh)"
done

cmake --build "$build" --target line_signals_tool -j2 >/dev/null

# One hour of speech: the licence texts the system ships, read in turn by men and women of
# several languages at several speeds and pitches (talk-off comes from voices, not words),
# in the telephone band, each part's peak at -6 dBFS, with pauses between the parts.
make_speech() {
    local dir=$1 parts=$1/speech-parts
    mkdir -p "$parts"
    local voices=(en-us en-gb+f3 de+m3 fr-fr+f2 es+m1 it+f4 en-us-nyc+m7 nl+f1 pt-br+m2 pl+f5
        en-gb-scotland+m4 ru+f2 sv+m6 cmn+f1 da+m5 cs+f3)
    local licences=(GPL-3 GPL-2 LGPL-2.1 Apache-2.0 MPL-2.0 GFDL-1.3 MPL-1.1 LGPL-2 Artistic CC0-1.0 GPL-1)
    local texts=()
    for l in "${licences[@]}"; do
        [ -f "/usr/share/common-licenses/$l" ] && texts+=("/usr/share/common-licenses/$l")
    done
    [ ${#texts[@]} -gt 0 ] || die "no texts to read in /usr/share/common-licenses"
    cat "${texts[@]}" | tr -s ' \t\n' '   ' | fold -s -w 900 >"$parts/lines.txt"
    local i=0 total=0 line
    while IFS= read -r line && [ "$total" -lt 3600 ]; do
        local voice=${voices[$((i % ${#voices[@]}))]}
        espeak-ng -v "$voice" -s $((145 + i * 17 % 50)) -p $((30 + i * 23 % 40)) -w "$parts/p.wav" -- "$line" </dev/null
        sox "$parts/p.wav" -t raw -r 8000 -e signed -b 16 -c 1 "$parts/$(printf %04d $i).raw" \
            sinc 300-3400 gain -n -6 pad 0 "0.$((3 + i % 7))" </dev/null
        total=$((total + $(stat -c %s "$parts/$(printf %04d $i).raw") / 16000))
        i=$((i + 1))
    done <"$parts/lines.txt"
    [ "$total" -ge 3600 ] || die "only $total s of speech could be made"
    cat "$parts"/[0-9]*.raw >"$dir/speech.s8"
    truncate -s $((3600 * 8000 * 2)) "$dir/speech.s8"
    rm -rf "$parts"
}

if [ "$(cat "$data/corpus-version" 2>/dev/null)" != "$corpus_version" ]; then
    echo "Making the line-signal corpus in $data (once; the hour of speech takes a few minutes) ..."
    rm -rf "$data" "$data.new"
    mkdir -p "$data.new"
    "$tool" gen-dtmf "$data.new"
    "$tool" gen-cid "$data.new"
    make_speech "$data.new"
    for f in "$data.new"/*.s8; do
        sox -t raw -r 8000 -e signed -b 16 -c 1 "$f" -t raw -r 16000 "${f%.s8}.s16"
        sox -t raw -r 8000 -e signed -b 16 -c 1 "$f" -t raw -r 22050 "${f%.s8}.s22"
    done
    echo "$corpus_version" >"$data.new/corpus-version"
    mv "$data.new" "$data"
fi

# Each file through both decoders in turn, so both meet the same load on a shared machine;
# CPU (user + system) from the kernel's account of each run.
python3 - "$data" "$tool" <<'EOF'
import os, re, subprocess, sys

data, tool = sys.argv[1], sys.argv[2]


def run(argv):
    child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = child.stdout.read().decode("latin-1")
    _, status, usage = os.wait4(child.pid, 0)
    child.stdout.close()
    if status != 0:
        sys.exit(f"{argv[0]} failed on {argv[-1]}")
    return out, usage.ru_utime + usage.ru_stime


def ours(path):
    out, cpu = run([tool, "decode", path])
    digits = "".join(l[2] for l in out.splitlines() if l.startswith("D "))
    ids = [l[2:] for l in out.splitlines() if l.startswith("C ")]
    return digits, ids, cpu


def peer(path):
    out, cpu = run(["multimon-ng", "-q", "-a", "DTMF", "-a", "CLIPFSK", "-t", "raw", path])
    digits = "".join(m.group(1) for m in re.finditer(r"^DTMF: (.)", out, re.M))
    ids = []
    for m in re.finditer(r"^CLIPFSK: CS (.*)$", out, re.M):
        fields = dict(re.findall(r"(DATE|CID|CNT)=(.*?)(?= (?:DATE|CID|CNT|RACLI|RACNT)=|$)", m.group(1)))
        ids.append(f"{fields.get('CID', '')}|{fields.get('CNT', '')}|{fields.get('DATE', '')}")
    return digits, ids, cpu


def common(a, b):
    # Longest common subsequence: what was found, in order, whatever else came between.
    row = [0] * (len(b) + 1)
    for x in a:
        diagonal = 0
        for j, y in enumerate(b):
            up = row[j + 1]
            row[j + 1] = diagonal + 1 if x == y else max(row[j + 1], row[j])
            diagonal = up
    return row[-1]


seconds = lambda name: os.path.getsize(os.path.join(data, name + ".s8")) / 16000
names = sorted(f[:-6] for f in os.listdir(data) if f.endswith(".truth"))
cpu = {"ours": 0.0, "peer": 0.0}
audio = 0.0


def both(name):
    global audio
    o = ours(os.path.join(data, name + ".s16"))
    p = peer(os.path.join(data, name + ".s22"))
    cpu["ours"] += o[2]
    cpu["peer"] += p[2]
    audio += seconds(name)
    return o, p


pct = lambda n, d: 100.0 * n / d if d else 0.0
dtmf = {"ours": [0, 0], "peer": [0, 0]}
goal = [0, 0]  # at >= 15 dB, within the twist limits, on frequency
print(f"{'DTMF class':<16}{'digits':>8}{'ours %':>10}{'peer %':>10}{'ours extra':>12}{'peer extra':>12}")
for name in (n for n in names if n.startswith("dtmf_")):
    truth = open(os.path.join(data, name + ".truth")).read().strip()
    (od, _, _), (pd, _, _) = both(name)
    o, p = common(truth, od), common(truth, pd)
    dtmf["ours"][0] += o; dtmf["peer"][0] += p
    dtmf["ours"][1] += len(truth); dtmf["peer"][1] += len(truth)
    if not name.startswith(("dtmf_snr10", "dtmf_freq")):
        goal[0] += o; goal[1] += len(truth)
    print(f"{name[5:]:<16}{len(truth):>8}{pct(o, len(truth)):>10.1f}{pct(p, len(truth)):>10.1f}"
          f"{len(od) - o:>12}{len(pd) - p:>12}")

cid = {"ours": [0, 0], "peer": [0, 0]}
print(f"\n{'Caller ID class':<20}{'bursts':>8}{'ours %':>10}{'peer %':>10}")
for name in (n for n in names if n.startswith("cid_")):
    truth = open(os.path.join(data, name + ".truth")).read().splitlines()
    (_, oi, _), (_, pi, _) = both(name)
    o, p = common(truth, oi), common(truth, pi)
    if name.startswith("cid_bell"):  # the peer reads Bell 202 only
        cid["ours"][0] += o; cid["peer"][0] += p
        cid["ours"][1] += len(truth); cid["peer"][1] += len(truth)
    print(f"{name[4:]:<20}{len(truth):>8}{pct(o, len(truth)):>10.1f}{pct(p, len(truth)):>10.1f}")

(od, oi, _), (pd, pi, _) = both("speech")
hours = seconds("speech") / 3600
print(f"\nSpeech: {hours:.2f} h; false digits ours {len(od)} ({od or '-'}), peer {len(pd)} ({pd or '-'}); "
      f"false caller IDs ours {len(oi)}, peer {len(pi)}")

print(f"\nCPU over {audio / 3600:.2f} h of audio: ours {cpu['ours']:.1f} s, peer {cpu['peer']:.1f} s "
      f"(ours/peer {cpu['ours'] / cpu['peer']:.2f})")
for who in ("ours", "peer"):
    per_hour = cpu[who] / (audio / 3600)
    print(f"  {who}: {per_hour:.1f} CPU s per hour of audio = {100 * per_hour / 3600:.3f} % of a core per box live")
print(f"Digits at >= 15 dB within the twist limits (no frequency error): ours {pct(*goal):.1f} %")
print(f"dtmf {pct(*dtmf['ours']):.1f}% (peer {pct(*dtmf['peer']):.1f}%), "
      f"cid {pct(*cid['ours']):.1f}% (peer {pct(*cid['peer']):.1f}%), "
      f"talk-off {len(od) / hours:.1f}/h (peer {len(pd) / hours:.1f}/h)")
EOF
