#!/usr/bin/env bash
# The player beside the mpv program on the same clips and display, in one run:
# launch to first picture, CPU seconds per second playing and paused, thread wake-ups per
# second while paused, peak memory, the playback speed (the clip's frame number, read
# from a band of bits drawn into every frame, against wall time), and the distinct source
# frames shown per second and the longest still picture (the screen sampled well above
# 100 Hz by screen_frames.c).
#   bench/compare_with_mpv.sh [PLAYER]   (default: build-release/player/app/KirunVelvoPlayer)
# Runs its own Xvfb; needs ffmpeg, mpv, xdotool, imagemagick (scripts/setup).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
player=${1:-$root/build-release/player/app/KirunVelvoPlayer}
work=${BENCH_WORK:-$root/build-release/bench_compare}
mkdir -p "$work"

# A 20 s testsrc2 clip with a tone, frame number N drawn as 16 bits (white = 1) in a band
# along the top: bit k in the k-th sixteenth of the width.
make_clip() {  # name width height fps
    local out=$work/$1.mp4 band=$(($2 * 48 / 1280))
    [ -f "$out" ] && return
    ffmpeg -nostdin -loglevel error -y \
        -f lavfi -i "testsrc2=size=$2x$3:rate=$4:duration=20" \
        -f lavfi -i "color=c=black:size=$2x$band:rate=$4:duration=20,format=gray,geq=lum='if(mod(floor(N/pow(2\,floor(X/($2/16))))\,2)\,255\,0)'" \
        -f lavfi -i sine=frequency=440:duration=20 \
        -filter_complex "[0:v][1:v]overlay=0:0,format=yuv420p[v]" -map "[v]" -map 2:a \
        -c:v libx264 -preset veryfast -c:a aac -shortest "$out.tmp.mp4"
    mv "$out.tmp.mp4" "$out"
}
make_clip c720 1280 720 24
make_clip c1080 1920 1080 30
make_clip c1080p60 1920 1080 60
cc -O2 -o "$work/screen_frames" "$root/bench/screen_frames.c" -lX11 -lm

cat >"$work/decode.py" <<'EOF'
# Frame number of the band in a screenshot: the picture is found by its bright middle row.
import subprocess, sys
def load(path):
    data = subprocess.run(["convert", path, "ppm:-"], capture_output=True).stdout
    parts = data.split(b"\n", 3)
    w, h = map(int, parts[1].split()); return w, h, parts[3]
def main(path, width):
    w, h, d = load(path)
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
print(main(sys.argv[1], int(sys.argv[2])))
EOF

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
wakeups() {  # voluntary + involuntary context switches of every thread
    cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {n += $2} END {print n}'
}

measure() {  # label width fps command...
    local label=$1 width=$2 fps=$3; shift 3
    local hz; hz=$(getconf CLK_TCK)
    local start; start=$(date +%s.%N)
    "$@" >"$work/$label.log" 2>&1 &
    local pid=$!
    # Launch to first picture: the band's frame number becomes readable.
    local first=""
    for _ in $(seq 1 200); do
        import -window root "$work/$label.first.png" 2>/dev/null || true
        if [ "$(python3 "$work/decode.py" "$work/$label.first.png" "$width")" -ge 0 ] 2>/dev/null &&
            [ "$(python3 "$work/decode.py" "$work/$label.first.png" "$width")" -lt 65535 ]; then
            first=$(echo "$(date +%s.%N) - $start" | bc)
            break
        fi
        sleep 0.05
    done
    sleep 1
    # Playing: CPU over 8 s and the frame number at both ends.
    local t0 c0 f0 t1 c1 f1
    import -window root "$work/$label.a.png"; t0=$(date +%s.%N); c0=$(cpu_ticks $pid)
    f0=$(python3 "$work/decode.py" "$work/$label.a.png" "$width")
    local frames; frames=$("$work/screen_frames" "$width" 8)
    import -window root "$work/$label.b.png"; t1=$(date +%s.%N); c1=$(cpu_ticks $pid)
    f1=$(python3 "$work/decode.py" "$work/$label.b.png" "$width")
    local speed cpuPlay
    speed=$(echo "scale=3; (($f1 - $f0) / $fps) / ($t1 - $t0)" | bc)
    cpuPlay=$(echo "scale=3; ($c1 - $c0) / $hz / ($t1 - $t0)" | bc)
    # Paused: space in the focused window, then CPU and wake-ups over 5 s.
    local win; win=$(xdotool search --pid $pid 2>/dev/null | tail -1 || true)
    [ -n "$win" ] && xdotool windowfocus "$win" 2>/dev/null || true
    xdotool key space
    sleep 1
    local p0 w0 p1 w1
    p0=$(cpu_ticks $pid); w0=$(wakeups $pid)
    sleep 5
    p1=$(cpu_ticks $pid); w1=$(wakeups $pid)
    local cpuPaused wakePaused
    cpuPaused=$(echo "scale=3; ($p1 - $p0) / $hz / 5" | bc)
    wakePaused=$(echo "scale=1; ($w1 - $w0) / 5" | bc)
    local peak; peak=$(awk '/VmHWM/ {print int($2 / 1024)}' /proc/$pid/status)
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    printf '%-18s first=%ss speed=%s %s cpuPlaying=%s cpuPaused=%s wakeupsPaused=%s/s peakMB=%s\n' \
        "$label" "${first:-none}" "$speed" "$frames" "$cpuPlay" "$cpuPaused" "$wakePaused" "$peak"
}

mpv_args=(--vo=gpu --gpu-sw --geometry=1280x720 --keep-open=yes --scale=spline36
    --cscale=bilinear --dscale=mitchell --no-terminal)
if [ -z "${DISPLAY:-}" ] || [ "${COMPARE_INSIDE:-}" != 1 ]; then
    # Again, inside a display of its own.
    COMPARE_INSIDE=1 BENCH_WORK=$work exec xvfb-run -a -s '-screen 0 1920x1080x24' "$0" "$player"
fi
export LIBGL_ALWAYS_SOFTWARE=1
# A fresh profile whose Quick Guide was closed once, so that it covers no picture.
profile=$work/profile
export XDG_CONFIG_HOME=$profile/config XDG_DATA_HOME=$profile/data XDG_STATE_HOME=$profile/state
if [ ! -d "$profile" ]; then
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
    "$player" >/dev/null 2>&1 &
    seed=$!
    sleep 5
    xdotool key Return
    sleep 1
    kill $seed 2>/dev/null || true
    wait $seed 2>/dev/null || true
fi
measure ours-720p24 1280 24 "$player" "$work/c720.mp4"
measure mpv-720p24 1280 24 mpv "${mpv_args[@]}" "$work/c720.mp4"
measure ours-1080p30 1920 30 "$player" "$work/c1080.mp4"
measure mpv-1080p30 1920 30 mpv "${mpv_args[@]}" "$work/c1080.mp4"
measure ours-1080p60 1920 60 "$player" "$work/c1080p60.mp4"
measure mpv-1080p60 1920 60 mpv "${mpv_args[@]}" "$work/c1080p60.mp4"
# mpv doing what the player's default smooth motion does: frame blending in display sync.
# Xvfb names no refresh rate, so the player's 60 Hz is given; without a real vsync mpv's
# own pacing then misses the clip's speed (its speed column says by how much).
blend_args=(--interpolation --video-sync=display-resample --tscale=oversample --override-display-fps=60)
measure mpv-blend-720p24 1280 24 mpv "${mpv_args[@]}" "${blend_args[@]}" "$work/c720.mp4"
measure mpv-blend-1080p30 1920 30 mpv "${mpv_args[@]}" "${blend_args[@]}" "$work/c1080.mp4"
measure mpv-blend-1080p60 1920 60 mpv "${mpv_args[@]}" "${blend_args[@]}" "$work/c1080p60.mp4"
