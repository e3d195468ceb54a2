#!/usr/bin/env bash
# The player beside the mpv program on the same clips and display, in one run:
# launch to first picture, CPU seconds per second playing and paused, thread wake-ups per
# second while paused, peak memory, the playback speed (the clip's frame number, read
# from a band of bits drawn into every frame, against wall time), and the distinct source
# frames shown per second and the longest still picture (the screen sampled well above
# 100 Hz; frame_code.sh).
#   bench/compare_with_mpv.sh [PLAYER]   (default: build-release/player/app/KirunVelvoPlayer)
# Runs its own Xvfb; needs ffmpeg, mpv, xdotool, a C compiler and libX11 (scripts/setup).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
player=${1:-$root/build-release/player/app/KirunVelvoPlayer}
work=${BENCH_WORK:-$root/build-release/bench_compare}
mkdir -p "$work"

# shellcheck source=frame_code.sh
. "$root/bench/frame_code.sh"
frame_code_clip "$work/c720.mp4" 1280 720 24
frame_code_clip "$work/c1080.mp4" 1920 1080 30
frame_code_clip "$work/c1080p60.mp4" 1920 1080 60
frame_code_build "$work"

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
    local first="" n
    for _ in $(seq 1 400); do
        n=$(frame_code_now "$width")
        if [ "$n" -ge 0 ] && [ "$n" -lt 65535 ]; then
            first=$(echo "$(date +%s.%N) - $start" | bc)
            break
        fi
        sleep 0.05
    done
    sleep 1
    # Playing: CPU over 8 s, the screen sampled meanwhile; the speed from the frame
    # numbers at both ends.
    local t0 c0 t1 c1 watch
    t0=$(date +%s.%N); c0=$(cpu_ticks $pid)
    watch=$(frame_code_watch "$width" 8)
    t1=$(date +%s.%N); c1=$(cpu_ticks $pid)
    local f0 f1 span speed cpuPlay frames
    f0=$(frame_code_field first "$watch"); f1=$(frame_code_field last "$watch")
    span=$(frame_code_field spanSec "$watch")
    speed=$(echo "scale=3; (($f1 - $f0) / $fps) / $span" | bc)
    cpuPlay=$(echo "scale=3; ($c1 - $c0) / $hz / ($t1 - $t0)" | bc)
    frames="distinct=$(frame_code_field distinct "$watch")"
    frames+=" longestStillMs=$(frame_code_field longestStillMs "$watch")"
    frames+=" blendedPct=$(frame_code_field blendedPct "$watch")"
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
bench_profile "$work" "$player"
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
