#!/usr/bin/env bash
# The player with the AI engine on the CPU pseudo-device beside the same player without
# it, in one run, on the 720p24 frame-code clip of compare_with_mpv.sh: from a 30 fps
# screen recording, distinct source frames a second and the time from a key (space, pause)
# to the screen settling; CPU, peak memory, and the engine's own counts from the log
# (pairs, network runs, warps, frames in time and late, pairs skipped, run time).
#   bench/motion_engine_on_off.sh [PLAYER]   (default: build/player/app/KirunVelvoPlayer)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
player=${1:-$root/build/player/app/KirunVelvoPlayer}
work=${BENCH_WORK:-$root/build/bench_motion_on_off}
mkdir -p "$work"
if [ -z "${DISPLAY:-}" ] || [ "${ONOFF_INSIDE:-}" != 1 ]; then
    ONOFF_INSIDE=1 BENCH_WORK=$work exec xvfb-run -a -s '-screen 0 1920x1080x24' "$0" "$player"
fi
export LIBGL_ALWAYS_SOFTWARE=1
clip=$work/c720.mp4
if [ ! -f "$clip" ]; then
    ffmpeg -nostdin -loglevel error -y \
        -f lavfi -i "testsrc2=size=1280x720:rate=24:duration=20" \
        -f lavfi -i "color=c=black:size=1280x48:rate=24:duration=20,format=gray,geq=lum='if(mod(floor(N/pow(2\,floor(X/(1280/16))))\,2)\,255\,0)'" \
        -f lavfi -i sine=frequency=440:duration=20 \
        -filter_complex "[0:v][1:v]overlay=0:0,format=yuv420p[v]" -map "[v]" -map 2:a \
        -c:v libx264 -preset veryfast -c:a aac -shortest "$clip.tmp.mp4"
    mv "$clip.tmp.mp4" "$clip"
fi
# The frame number in the band along the top of the picture, found by its bright middle row.
cat >"$work/decode.py" <<'PY'
import subprocess, sys
def frame(path, width=1280):
    data = subprocess.run(["convert", path, "ppm:-"], capture_output=True).stdout
    parts = data.split(b"\n", 3)
    w, h = map(int, parts[1].split()); d = parts[3]
    px = lambda x, y: d[(y * w + x) * 3:(y * w + x) * 3 + 3]
    bright = lambda p: sum(p) > 150
    mid = h // 2
    xs = [x for x in range(w) if bright(px(x, mid))]
    if not xs: return -1
    x0, x1 = xs[0], xs[-1]
    s = (x1 - x0 + 1) / width
    y = mid
    while y + 1 < h and bright(px(x0 + int(20 * s), y + 1)): y += 1
    top = y + 1 - round(width * 9 / 16 * s)
    yb = int(top + width * 48 / 1280 * s / 2)
    if yb < 0: return -1
    return sum(1 << k for k in range(16) if bright(px(x0 + int((width / 16 * k + width / 32) * s), yb)))
if __name__ == "__main__":
    print(" ".join(str(frame(p)) for p in sys.argv[1:]))
PY

# Frame codes of a screen recording against wall time: distinct source frames a second
# while playing, and the time from a key press (space: pause) to the last frame change.
cat >"$work/analyse.py" <<'PY'
import glob, subprocess, sys
sys.path.insert(0, sys.argv[1])
from decode import frame
folder, start, key = sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
times = [float(t.strip(",")) for t in subprocess.run(
    ["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=pts_time",
     "-of", "csv=p=0", folder + "/rec.mkv"], capture_output=True, text=True).stdout.split()]
shots = sorted(glob.glob(folder + "/f*.png"))
codes = [frame(p) for p in shots]
pairs = [(start + t, c) for t, c in zip(times, codes) if c >= 0]
before = [(t, c) for t, c in pairs if t < key]
distinct = len(set(c for _, c in before))
span = before[-1][0] - before[0][0] if len(before) > 1 else 0
final = pairs[-1][1]
settled = next(t for t, c in pairs if t >= key and all(c2 == final for t2, c2 in pairs if t2 >= t))
print("capturedFrames/s=%.1f distinctSourceFrames/s=%.1f keyToScreenMs=%.0f" % (
    (len(before) - 1) / span if span else 0, (distinct - 1) / span if span else 0,
    (settled - key) * 1000))
PY

measure() {  # label env...
    local label=$1; shift
    local profile=$work/$label.profile rec=$work/$label.rec
    rm -rf "$profile" "$rec"; mkdir -p "$profile"/{config,data,state,run} "$rec"
    chmod 700 "$profile/run"
    # A fresh profile (its Quick Guide is closed with Return below) and a runtime folder
    # of its own, so that no other running player takes the file over.
    XDG_CONFIG_HOME=$profile/config XDG_DATA_HOME=$profile/data XDG_STATE_HOME=$profile/state \
        XDG_RUNTIME_DIR=$profile/run env "$@" "$player" "$clip" >"$work/$label.log" 2>&1 &
    local pid=$!
    sleep 4
    local win; win=$(xdotool search --pid $pid 2>/dev/null | tail -1 || true)
    [ -n "$win" ] && xdotool windowfocus "$win" 2>/dev/null && xdotool key Return || true
    sleep 2
    local hz; hz=$(getconf CLK_TCK)
    local c0 t0 t1 c1 key
    c0=$(awk '{print $14 + $15}' "/proc/$pid/stat"); t0=$(date +%s.%N)
    ffmpeg -nostdin -y -f x11grab -framerate 30 -video_size 1920x1080 -i "$DISPLAY" -t 7 \
        -c:v libx264 -preset ultrafast -qp 0 "$rec/rec.mkv" 2>"$rec/rec.err" &
    local rec_pid=$!
    sleep 5
    key=$(date +%s.%N); xdotool key space
    echo "$key" >"$rec/key"
    wait $rec_pid || true
    t1=$(date +%s.%N); c1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    local peak; peak=$(awk '/VmHWM/ {print int($2 / 1024)}' /proc/$pid/status)
    # 9 sets the motion target again (120 fps, the default): pacing restarts and the
    # engine's counts go to the log.
    xdotool key 9 || true
    sleep 1
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    local start; start=$(grep -o "start: [0-9.]*" "$rec/rec.err" | head -1 | awk '{print $2}')
    ffmpeg -nostdin -loglevel error -i "$rec/rec.mkv" -vsync passthrough "$rec/f%04d.png"
    printf '%-12s %s cpu=%s peakMB=%s\n' "$label" \
        "$(python3 "$work/analyse.py" "$work" "$rec" "$start" "$key")" \
        "$(echo "scale=2; ($c1 - $c0) / $hz / ($t1 - $t0)" | bc)" "$peak"
    grep -h "intermediate frames=" "$profile"/state/*/logs/kirun_debug_*.log 2>/dev/null |
        tail -1 | sed 's/^/             /' || true
}
# Off, on, off: the first run of a session warms caches the others find warm.
measure engine-off KIRUN_CPU_PSEUDO_DEVICE=0
measure engine-on KIRUN_CPU_PSEUDO_DEVICE=1
measure engine-off-2 KIRUN_CPU_PSEUDO_DEVICE=0
