#!/usr/bin/env bash
# The station's line-signal decoders side by side with multimon-ng (-a DTMF -a CLIPFSK, Bell 202
# caller ID only), one run over one corpus:
#   - DTMF digits read (%), one thing varied per class, the others at their easiest (no twist,
#     on frequency, 40-100 ms, 20 dB SNR): signal-to-noise 6-30 dB; twist -8 and +4 dB; the
#     tones at -43 dBm0; 30, 40 and 100 ms; +-1.5 % off. Classes marked "!" hold tones a
#     receiver must not read (20 and 22 ms, +-3.5 % off): there every digit read is a fault;
#   - Bell 202 caller IDs decoded whole (%): number, name and date, at several levels with noise
#     (and SDMF, and V.23 for the station alone);
#   - false digits in speech (an hour of espeak-ng voices) and music (20 minutes, when
#     drascula-music is installed: apt-get install drascula-music);
#   - CPU (user + system, from the kernel's account of each run) over the corpus, over an
#     idle line (an hour of line noise at -65 dBm0) and over the talk-off material, each
#     ratio to the peer, and as a share of one core for a box listening live.
#   bench/line_signals.sh
# BUILD_DIR picks the build folder (default: build). The corpus is made once at the telephone
# rate of 8 kHz and kept in BUILD_DIR/bench-data/line-signals (the hour of speech, which takes
# minutes to make, in BUILD_DIR/bench-data/talk-off); each decoder reads it resampled (sox) to
# its own input rate: the box's 16 kHz for the station, 22,050 Hz for the peer.
# Earlier versions of this bench drew every DTMF class's twist from -8 to +4 dB, so their SNR
# classes measured mostly the twist range; the figures of the two are not comparable.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=$build/bench-data/line-signals
tool=$build/bench/line_signals_tool
# Bumped whenever the corpus is made differently, so an old one is made again.
corpus_version=5
talkoff=$build/bench-data/talk-off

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

# Twenty minutes of music: the game's tracks in turn, in the telephone band, each at -6 dBFS.
make_music() {
    local dir=$1 parts=$1/music-parts track total=0 i=0
    mkdir -p "$parts"
    for track in /usr/share/scummvm/drascula/audio/track*.ogg; do
        [ "$total" -lt 1200 ] || break
        sox "$track" -t raw -r 8000 -e signed -b 16 -c 1 "$parts/$(printf %04d $i).raw" \
            sinc 300-3400 gain -n -6 </dev/null
        total=$((total + $(stat -c %s "$parts/$(printf %04d $i).raw") / 16000))
        i=$((i + 1))
    done
    cat "$parts"/[0-9]*.raw >"$dir/music.s8"
    truncate -s $((1200 * 8000 * 2)) "$dir/music.s8"
    rm -rf "$parts"
}

mkdir -p "$talkoff"
if [ ! -f "$talkoff/speech.s8" ]; then
    echo "Making an hour of speech in $talkoff (once; a few minutes) ..."
    make_speech "$talkoff"
fi
if [ ! -f "$talkoff/music.s8" ] && [ -d /usr/share/scummvm/drascula/audio ]; then
    make_music "$talkoff"
fi
if [ ! -f "$talkoff/idle.s8" ]; then
    # An idle line: an hour of noise at -65 dBm0 (spandsp's scale: 3.14 dBm0 is full scale).
    sox -n -r 8000 -e signed -b 16 -c 1 -t raw "$talkoff/idle.s8" synth 3600 whitenoise \
        vol "$(python3 -c 'print(10 ** ((-65 - 3.14) / 20) * 3 ** 0.5 / 2 ** 0.5)')"
fi

if [ "$(cat "$data/corpus-version" 2>/dev/null)" != "$corpus_version" ]; then
    echo "Making the line-signal corpus in $data (once) ..."
    rm -rf "$data" "$data.new"
    mkdir -p "$data.new"
    "$tool" gen-dtmf "$data.new"
    "$tool" gen-cid "$data.new"
    for f in "$talkoff"/*.s8; do
        ln -s "$f" "$data.new/$(basename "$f")"
    done
    for f in "$data.new"/*.s8; do
        sox -t raw -r 8000 -e signed -b 16 -c 1 "$f" -t raw -r 16000 "${f%.s8}.s16"
        sox -t raw -r 8000 -e signed -b 16 -c 1 "$f" -t raw -r 22050 "${f%.s8}.s22"
    done
    for f in "$data.new"/*.s8; do
        [ -L "$f" ] && rm "$f"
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


seconds = lambda name: os.path.getsize(os.path.join(data, name + ".s16")) / 32000
names = sorted(f[:-6] for f in os.listdir(data) if f.endswith(".truth"))
cpu = {}
audio = {}


def both(name, account="corpus"):
    o = ours(os.path.join(data, name + ".s16"))
    p = peer(os.path.join(data, name + ".s22"))
    c = cpu.setdefault(account, {"ours": 0.0, "peer": 0.0})
    c["ours"] += o[2]
    c["peer"] += p[2]
    audio[account] = audio.get(account, 0.0) + seconds(name)
    return o, p


pct = lambda n, d: 100.0 * n / d if d else 0.0
print(f"{'DTMF class':<16}{'digits':>8}{'ours %':>10}{'peer %':>10}{'ours extra':>12}{'peer extra':>12}")
for name in (n for n in names if n.startswith("dtmf_")):
    truth = open(os.path.join(data, name + ".truth")).read().strip()
    (od, _, _), (pd, _, _) = both(name)
    o, p = common(truth, od), common(truth, pd)
    note = "  (must not be read)" if name.endswith("!") else ""
    print(f"{name[5:]:<16}{len(truth):>8}{pct(o, len(truth)):>10.1f}{pct(p, len(truth)):>10.1f}"
          f"{len(od) - o:>12}{len(pd) - p:>12}{note}")

print(f"\n{'Caller ID class':<20}{'bursts':>8}{'ours %':>10}{'peer %':>10}")
for name in (n for n in names if n.startswith("cid_")):
    truth = open(os.path.join(data, name + ".truth")).read().splitlines()
    (_, oi, _), (_, pi, _) = both(name)
    o, p = common(truth, oi), common(truth, pi)
    print(f"{name[4:]:<20}{len(truth):>8}{pct(o, len(truth)):>10.1f}{pct(p, len(truth)):>10.1f}")

print()
for name in ("speech", "music"):
    if not os.path.exists(os.path.join(data, name + ".s16")):
        print(f"{name}: not made (install drascula-music)")
        continue
    (od, oi, _), (pd, pi, _) = both(name, "talk-off")
    minutes = seconds(name) / 60
    print(f"Talk-off, {name} ({minutes:.0f} min): false digits ours {len(od)} ({od or '-'}), "
          f"peer {len(pd)} ({pd or '-'}); false caller IDs ours {len(oi)}, peer {len(pi)}")
both("idle", "idle line")

print()
total = {"ours": 0.0, "peer": 0.0}
for account in ("corpus", "talk-off", "idle line"):
    if account not in cpu:
        continue
    c = cpu[account]
    total["ours"] += c["ours"]
    total["peer"] += c["peer"]
    hours = audio[account] / 3600
    print(f"CPU over {account} ({hours:.2f} h): ours {c['ours']:.1f} s, peer {c['peer']:.1f} s "
          f"(ours/peer {c['ours'] / c['peer']:.2f}); ours {100 * c['ours'] / audio[account]:.3f} %, "
          f"peer {100 * c['peer'] / audio[account]:.3f} % of a core per box")
print(f"CPU over everything: ours/peer {total['ours'] / total['peer']:.2f}")
EOF
