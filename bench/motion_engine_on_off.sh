#!/usr/bin/env bash
# The player with the AI engine on the CPU pseudo-device beside the same player without
# it, in one run, on the 720p24 frame-code clip of compare_with_mpv.sh: from the screen
# sampled well above 100 Hz (frame_code.sh), distinct source frames a second, the longest
# still picture and the time from a key (space, pause) to the screen settling; CPU, peak
# memory, and the engine's own counts from the log (pairs, network runs, warps, frames in
# time and late, pairs skipped, run time).
#   bench/motion_engine_on_off.sh [PLAYER]   (default: build/player/app/KirunVelvoPlayer)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
player=${1:-$root/build/player/app/KirunVelvoPlayer}
work=${BENCH_WORK:-$root/build/bench_motion_on_off}
mkdir -p "$work"
if [ -z "${DISPLAY:-}" ] || [ "${ONOFF_INSIDE:-}" != 1 ]; then
    ONOFF_INSIDE=1 BENCH_WORK=$work exec xvfb-run -a -s '-screen 0 1920x1080x24 -noreset' "$0" "$player"
fi
export LIBGL_ALWAYS_SOFTWARE=1
# shellcheck source=frame_code.sh
. "$root/bench/frame_code.sh"
clip=$work/c720.mp4
frame_code_clip "$clip" 1280 720 24
frame_code_build "$work"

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
    local c0 t0 t1 c1 key watch settle
    c0=$(awk '{print $14 + $15}' "/proc/$pid/stat"); t0=$(date +%s.%N)
    watch=$(frame_code_watch 1280 5)
    key=$(date +%s.%N); xdotool key space
    settle=$(frame_code_watch 1280 2)
    t1=$(date +%s.%N); c1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    local peak; peak=$(awk '/VmHWM/ {print int($2 / 1024)}' /proc/$pid/status)
    # 9 sets the motion target again (120 fps, the default): pacing restarts and the
    # engine's counts go to the log.
    xdotool key 9 || true
    sleep 1
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    local keyMs; keyMs=$(echo "($(frame_code_field lastChangeAt "$settle") - $key) * 1000 / 1" | bc)
    printf '%-12s distinctSourceFrames=%s longestStillMs=%s keyToScreenMs=%s cpu=%s peakMB=%s\n' \
        "$label" "$(frame_code_field distinct "$watch")" \
        "$(frame_code_field longestStillMs "$watch")" "$keyMs" \
        "$(echo "scale=2; ($c1 - $c0) / $hz / ($t1 - $t0)" | bc)" "$peak"
    grep -h "intermediate frames=" "$profile"/state/*/logs/kirun_debug_*.log 2>/dev/null |
        tail -1 | sed 's/^/             /' || true
}
# Off, on, off: the first run of a session warms caches the others find warm.
measure engine-off KIRUN_CPU_PSEUDO_DEVICE=0
measure engine-on KIRUN_CPU_PSEUDO_DEVICE=1
measure engine-off-2 KIRUN_CPU_PSEUDO_DEVICE=0
