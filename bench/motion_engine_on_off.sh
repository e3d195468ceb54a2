#!/usr/bin/env bash
# The player with the AI engine on the CPU pseudo-device beside the same player without
# it, in one run, on the 720p24 frame-code clip of compare_with_mpv.sh: clip speed, distinct
# source frames a second on screen (screenshots as fast as they come, the same for both, so
# the ratio counts, not the figure), CPU, peak memory, and the engine's own counts from the
# log (pairs, network runs, warps, frames in time and late, pairs skipped).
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
print(" ".join(str(frame(p)) for p in sys.argv[1:]))
PY

measure() {  # label env...
    local label=$1; shift
    local profile=$work/$label.profile
    rm -rf "$profile"; mkdir -p "$profile"/{config,data,state,run}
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
    local c0 t0 t1 c1 n=0
    c0=$(awk '{print $14 + $15}' "/proc/$pid/stat"); t0=$(date +%s.%N)
    local shots=()
    while [ "$(echo "$(date +%s.%N) - $t0 < 6" | bc)" = 1 ]; do
        import -window root "$work/$label.$n.png"; shots+=("$work/$label.$n.png"); n=$((n + 1))
    done
    t1=$(date +%s.%N); c1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    local peak; peak=$(awk '/VmHWM/ {print int($2 / 1024)}' /proc/$pid/status)
    # 9 sets the motion target again (120 fps, the default): pacing restarts and the
    # engine's counts go to the log.
    xdotool key 9 || true
    sleep 1
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    local frames; frames=$(python3 "$work/decode.py" "${shots[@]}")
    local first last distinct
    first=$(echo "$frames" | awk '{print $1}'); last=$(echo "$frames" | awk '{print $NF}')
    distinct=$(echo "$frames" | tr ' ' '\n' | awk '$1 >= 0' | sort -un | wc -l)
    local span; span=$(echo "$t1 - $t0" | bc)
    printf '%-10s screenshots/s=%s distinctSourceFrames/s=%s speed=%s cpu=%s peakMB=%s\n' "$label" \
        "$(echo "scale=1; $n / $span" | bc)" "$(echo "scale=1; $distinct / $span" | bc)" \
        "$(echo "scale=2; ($last - $first) / 24 / $span" | bc)" \
        "$(echo "scale=2; ($c1 - $c0) / $hz / $span" | bc)" "$peak"
    grep -h "intermediate frames=" "$profile"/state/*/logs/kirun_debug_*.log 2>/dev/null |
        tail -1 | sed 's/^/           /' || true
}
measure engine-off KIRUN_CPU_PSEUDO_DEVICE=0
measure engine-on KIRUN_CPU_PSEUDO_DEVICE=1
