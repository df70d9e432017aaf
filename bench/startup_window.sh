#!/usr/bin/env bash
# Start-up of ZEV100RS to its window shown, with a database of 1,000,000 recordings, measured
# side by side with the peer: the same program starting on the empty template database.
# Each start runs the program from a private copy of the install folder under a private Xvfb,
# with the virtual box plugged in (the start opens it), and ends it once the window is shown.
# "Shown" is the X server's own notice: one listener (xev on the root window's substructure,
# started once for the whole run) hears the MapNotify of the program's first top-level window
# as the server sends it, and the time is taken there, on a monotonic clock, from just
# before the program was started. (Earlier versions polled xdotool every 10 ms, a new process
# each time, so every figure sat on a grid of about 13 ms and two copies of one program
# read 1.50x.)
#
#   BUILD_DIR=build-shell bench/startup_window.sh [RUNS] [ROWS]   (defaults 7 and 1000000)
#
# Prints the median, the spread (least to most, and the middle half) and each run for both,
# and their ratio. Leaves nothing running.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
runs=${1:-7}
rows=${2:-1000000}
station=$build/station
vbox=$root/tools/vbox
export VBOX_DIR=${VBOX_DIR:-$build/vbox}

. "$root/bench/lib.sh"
wait_step=0.05
[ -x "$station/ZEV100RS" ] || die "no $station/ZEV100RS (build the ZEV100RS target)"
[ -f "$station/DOraData.dfm" ] || die "no database template (build station_resources)"
need_tools Xvfb xev xprop stdbuf sqlite3 python3

make_work_dir
use_vbox

# Two program folders: the peer on the empty template, the measured one on the big database.
for kind in empty full; do
  mkdir "$work/$kind"
  cp "$station/ZEV100RS" "$station/lang.ini" "$station/DOraData.dfm" "$work/$kind/"
  cp "$station/DOraData.dfm" "$work/$kind/DOraData.fdb"
done
make_recordings_db "$station/DOraData.dfm" "$work/full/DOraData.fdb" "$rows"
[ "$(sqlite3 "$work/full/DOraData.fdb" 'SELECT count(*) FROM RecordData')" = "$rows" ] || die "the database was not filled"

start_xvfb 1280x800x24
private_runtime_dir

# One listener for every start: the runs, alternating, timed from the server's MapNotify.
python3 - "$work" "$runs" "$rows" <<'PY'
import os, queue, signal, statistics, subprocess, sys, threading, time

work, runs, rows = sys.argv[1], int(sys.argv[2]), sys.argv[3]
listener = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
out = open(os.path.join(work, "station.out"), "ab")
heard = queue.Queue()


def listen():
    # Each line with the moment it arrived.
    for line in listener.stdout:
        heard.put((time.monotonic(), line))
    heard.put((time.monotonic(), ""))


threading.Thread(target=listen, daemon=True).start()


def window_pid(window):
    try:
        text = subprocess.run(["xprop", "-id", window, "_NET_WM_PID"], capture_output=True, text=True,
                              timeout=10).stdout
        return int(text.split("=")[1])
    except (IndexError, ValueError, subprocess.TimeoutExpired):
        return None


def measure(folder):
    # Whatever the listener heard before this start is not this start's.
    while not heard.empty():
        heard.get()
    start = time.monotonic()
    program = subprocess.Popen(["./ZEV100RS"], cwd=folder, stdout=out, stderr=out)
    pending = None  # the time a MapNotify was heard; its details follow on the next line
    while True:
        try:
            when, line = heard.get(timeout=60)
        except queue.Empty:
            sys.exit("no window was shown within a minute")
        if not line:
            sys.exit("the X listener ended")
        if line.startswith("MapNotify"):
            pending = when
            continue
        if pending is not None and "window 0x" in line and "override NO" in line:
            window = line.split("window ")[1].split(",")[0]
            if window_pid(window) == program.pid:
                at = pending
                break
        pending = None
        if program.poll() is not None:
            sys.exit("the program ended before showing its window")
    program.send_signal(signal.SIGTERM)
    program.wait()
    return (at - start) * 1000


for folder in ("empty", "full"):  # the files into the page cache first, as on a station that ran before
    measure(os.path.join(work, folder))
times = {"empty": [], "full": []}
for _ in range(runs):
    for folder in ("empty", "full"):
        times[folder].append(measure(os.path.join(work, folder)))
listener.terminate()


def describe(values):
    q = statistics.quantiles(values, n=4) if len(values) > 1 else [values[0]] * 3
    return (f"median {statistics.median(values):.0f}, least {min(values):.0f}, most {max(values):.0f}, "
            f"middle half {q[0]:.0f}-{q[2]:.0f}")


print(f"start-up to window shown (ms), {runs} runs each:")
print(f"  {rows} recordings: {describe(times['full'])}   runs: {' '.join(f'{v:.0f}' for v in times['full'])}")
print(f"  empty database (peer): {describe(times['empty'])}   runs: {' '.join(f'{v:.0f}' for v in times['empty'])}")
ratios = [f / e for f, e in zip(times["full"], times["empty"])]
print(f"  ratio to the peer: {statistics.median(times['full']) / statistics.median(times['empty']):.2f} "
      f"(median ratio of the pairs {statistics.median(ratios):.2f}, {min(ratios):.2f} to {max(ratios):.2f}; "
      f"goal: under 1000 ms)")
PY
