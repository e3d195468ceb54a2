#!/usr/bin/env bash
# Where the player's heap goes at its peak: plays a frame-code clip under heaptrack and sums
# the allocations live at the peak by what made them (libmpv's renderer, the decoders'
# frame pools, the ring, the interface...), beside the peak resident size.
#   bench/peak_heap.sh [720p24|1080p30|1080p60] [PLAYER]
#   (default 720p24 and build-release/player/app/KirunVelvoPlayer)
# Runs its own Xvfb; needs heaptrack, ffmpeg, xdotool, a C compiler and libX11 (scripts/setup).
# The player runs several times slower under heaptrack: the peak is read after 25 s.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
clip=${1:-720p24}
player=${2:-$root/build-release/player/app/KirunVelvoPlayer}
work=${BENCH_WORK:-$root/build-release/bench_peak_heap}
mkdir -p "$work"

# shellcheck source=frame_code.sh
. "$root/bench/frame_code.sh"
case $clip in
    720p24) file=$work/c720.mp4 && frame_code_clip "$file" 1280 720 24 ;;
    1080p30) file=$work/c1080.mp4 && frame_code_clip "$file" 1920 1080 30 ;;
    1080p60) file=$work/c1080p60.mp4 && frame_code_clip "$file" 1920 1080 60 ;;
    *) echo "unknown clip $clip" >&2 && exit 2 ;;
esac

if [ -z "${DISPLAY:-}" ] || [ "${PEAK_INSIDE:-}" != 1 ]; then
    PEAK_INSIDE=1 BENCH_WORK=$work exec xvfb-run -a -s '-screen 0 1920x1080x24 -noreset' "$0" "$clip" "$player"
fi
export LIBGL_ALWAYS_SOFTWARE=1
bench_profile "$work" "$player"

trace=$work/heap-$clip
rm -f "$trace".*
heaptrack -o "$trace" "$player" "$file" >"$work/heaptrack-$clip.log" 2>&1 &
tracer=$!
sleep 2
pid=$(pgrep -n -f "^$player $file" || true)
sleep 23
peak=$(awk '/VmHWM/ {print int($2 / 1024)}' "/proc/$pid/status" 2>/dev/null || echo "?")
kill "$pid" 2>/dev/null || true
wait $tracer 2>/dev/null || true

# One line per call stack live at the peak (root first, then its size in bytes); each stack
# is named by the first rule that matches it.
heaptrack_print -f "$trace".zst -p 0 -a 0 -T 0 --flamegraph-cost-type peak -F "$work/stacks-$clip" \
    | grep -E 'peak heap|peak RSS'
echo "peak resident size under heaptrack (its own memory included): ${peak} MB"
awk '
function kind(s) {
    if (s ~ /defineFrameTexture/) return "ring (frame history slots)"
    if (s ~ /mpv_render_context_render|mpv_render_context_create/) return "libmpv renderer"
    if (s ~ /av_grow_packet|av_read_frame/) return "demuxer packets"
    if (s ~ /av_buffer_pool_get/) return "decoder frame pools"
    if (s ~ /avcodec|av_mallocz|av_fast_malloc/) return "decoder contexts"
    if (s ~ /ass_|lua_/) return "libmpv scripts, subtitle renderers"
    if (s ~ /compileGlProgram/) return "GL programs (compiler)"
    if (s ~ /FrameTargets|DrawContext/) return "interface surfaces"
    if (s ~ /SeekPreview/) return "seek preview thread"
    if (s ~ /mpv_/) return "libmpv core"
    if (s ~ /GlContext|QOpenGLContext|Window::create/) return "GL context, window"
    return "other"
}
{ n = $NF; $NF = ""; sum[kind($0)] += n; total += n }
END {
    for (k in sum) printf "%7.1f MB  %s\n", sum[k] / 1048576, k | "sort -rn"
    close("sort -rn")
    printf "%7.1f MB  %s\n", total / 1048576, "total at the peak"
}' "$work/stacks-$clip"
