#!/usr/bin/env bash
# The player beside the mpv program a user would run instead (`mpv --no-config --vo=gpu
# --gpu-sw`, its own defaults: it is never handed this player's options or scalers), on the
# same clips and display, in one run. Per player and clip: launch to first picture, the
# playback speed (the clip's frame number, read from a band of bits drawn into every frame,
# against wall time), distinct source frames shown per second and the longest still picture
# (the screen sampled at 250 Hz; frame_code.sh), CPU seconds per second playing and paused,
# thread wake-ups per second while paused, peak memory, and beside them the load average and
# the CPU the rest of the machine used while the row played (/proc/stat less the player's own).
# Both video areas are 1280 x 738 (the player's default window less its title bar).
#   bench/compare_with_mpv.sh [--busy=off|on|both] [--rounds=N] [--clips="720p24 ..."] [PLAYER]
#     --busy=on      four busy loops, one on each of cores 0-3, beside each player
#     --busy=both    every clip quiet, then with the busy loops
#     --rounds=N     N rounds, the two players taking turns to go first; the summary gives
#                    the medians of the ratios ours / mpv and names rows taken on a busy host
#     --clips        any of 720p24 1080p30 1080p60 2160p30 (the default: all four)
#   (default PLAYER: build-release/player/app/KirunVelvoPlayer)
# Runs its own Xvfb; needs ffmpeg (libx264, libx265), mpv, xdotool, taskset, a C compiler and
# libX11 (scripts/setup).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
busy=off rounds=1 clips="720p24 1080p30 1080p60 2160p30" player=""
args=("$@")
for arg in "$@"; do
    case $arg in
        --busy=*) busy=${arg#--busy=} ;;
        --rounds=*) rounds=${arg#--rounds=} ;;
        --clips=*) clips=${arg#--clips=} ;;
        *) player=$arg ;;
    esac
done
player=${player:-$root/build-release/player/app/KirunVelvoPlayer}
work=${BENCH_WORK:-$root/build-release/bench_compare}
mkdir -p "$work"

# shellcheck source=frame_code.sh
. "$root/bench/frame_code.sh"
clip_file() { echo "$work/c$1.mp4"; }
make_clip() {
    case $1 in
        720p24) frame_code_clip "$(clip_file "$1")" 1280 720 24 ;;
        1080p30) frame_code_clip "$(clip_file "$1")" 1920 1080 30 ;;
        1080p60) frame_code_clip "$(clip_file "$1")" 1920 1080 60 ;;
        2160p30) frame_code_clip "$(clip_file "$1")" 3840 2160 30 hevc ;;
        *) echo "unknown clip $1" >&2 && exit 2 ;;
    esac
}
clip_width() { case $1 in 720p*) echo 1280 ;; 1080p*) echo 1920 ;; 2160p*) echo 3840 ;; esac }
clip_fps() { echo "${1#*p}"; }

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
wakeups() {  # voluntary + involuntary context switches of every thread
    cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {n += $2} END {print n}'
}
load1() { cut -d' ' -f1 /proc/loadavg; }
machine_busy_ticks() {  # every core's non-idle time (the load average counts waiting threads)
    awk '$1 == "cpu" {print $2 + $3 + $4 + $7 + $8 + $9}' /proc/stat
}
# The bench's own share: the display server and the children this script has reaped (the
# screen sampler).
bench_ticks() {
    local x; x=$(pgrep -n -f "^Xvfb ${DISPLAY%.*}( |\$)" || true)
    awk -v x="$( [ -n "$x" ] && cpu_ticks "$x" || echo 0)" '{print x + $16 + $17}' /proc/$$/stat
}

busy_pids=()
busy_start() {
    for core in 0 1 2 3; do
        taskset -c "$core" sh -c 'while :; do :; done' &
        busy_pids+=($!)
    done
}
busy_stop() {
    for pid in "${busy_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    busy_pids=()
}

measure() {  # label width fps command...
    local label=$1 width=$2 fps=$3; shift 3
    local hz; hz=$(getconf CLK_TCK)
    local loadBefore; loadBefore=$(load1)
    local start; start=$(date +%s.%N)
    "$@" >"$work/$label.log" 2>&1 &
    local pid=$!
    # Launch to first picture: the band's frame number becomes readable.
    local first="" n
    for _ in $(seq 1 600); do
        n=$(frame_code_now "$width")
        if [ "$n" -ge 0 ] && [ "$n" -lt 65535 ]; then
            first=$(echo "$(date +%s.%N) - $start" | bc)
            break
        fi
        sleep 0.02
    done
    sleep 1
    if ! kill -0 $pid 2>/dev/null; then  # a player that ended gives no figures, only its row
        wait $pid 2>/dev/null || true
        printf '%-22s load=%s/%s exited (see %s)\n' "$label" "$loadBefore" "$(load1)" \
            "$work/$label.log" | tee -a "$work/rows.txt"
        return
    fi
    # Playing: CPU over 8 s, the screen sampled meanwhile; the speed from the frame
    # numbers at both ends.
    local t0 c0 m0 t1 c1 m1 watch
    local b0 b1
    t0=$(date +%s.%N); c0=$(cpu_ticks $pid); m0=$(machine_busy_ticks); b0=$(bench_ticks)
    watch=$(frame_code_watch "$width" 8)
    t1=$(date +%s.%N); c1=$(cpu_ticks $pid); m1=$(machine_busy_ticks); b1=$(bench_ticks)
    local f0 f1 span speed cpuPlay frames
    f0=$(frame_code_field first "$watch"); f1=$(frame_code_field last "$watch")
    span=$(frame_code_field spanSec "$watch")
    speed=$(echo "scale=3; (($f1 - $f0) / $fps) / $span" | bc)
    cpuPlay=$(echo "scale=3; ($c1 - $c0) / $hz / ($t1 - $t0)" | bc)
    # Everything else the machine did meanwhile (the busy loops included), less the player,
    # the display server and the sampler.
    local otherCpu host
    otherCpu=$(echo "scale=3; ($m1 - $m0 - ($c1 - $c0) - ($b1 - $b0)) / $hz / ($t1 - $t0)" | bc)
    host=quiet
    if [ "$(echo "$otherCpu > $expectedOther + $busyHostMargin" | bc)" = 1 ]; then host=busy; fi
    frames="distinct=$(frame_code_field distinct "$watch")"
    frames+=" longestStillMs=$(frame_code_field longestStillMs "$watch")"
    frames+=" sampleHz=$(frame_code_field sampleHz "$watch")"
    frames+=" blendedPct=$(frame_code_field blendedPct "$watch")"
    frames+=" picture=$(frame_code_field picture "$watch")"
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
    printf '%-22s load=%s/%s otherCpu=%s host=%s first=%ss speed=%s %s cpuPlaying=%s cpuPaused=%s wakeupsPaused=%s/s peakMB=%s\n' \
        "$label" "$loadBefore" "$(load1)" "$otherCpu" "$host" "${first:-none}" "$speed" "$frames" \
        "$cpuPlay" "$cpuPaused" "$wakePaused" "$peak" | tee -a "$work/rows.txt"
}

# Only what the measurement needs: the window's size, the last frame kept, no terminal.
mpv_args=(--no-config --vo=gpu --gpu-sw --geometry=1280x738 --keep-open=yes --no-terminal)
if [ -z "${DISPLAY:-}" ] || [ "${COMPARE_INSIDE:-}" != 1 ]; then
    for clip in $clips; do make_clip "$clip"; done
    # Again, inside a display of its own.
    COMPARE_INSIDE=1 BENCH_WORK=$work exec xvfb-run -a -s '-screen 0 1920x1080x24 -noreset' "$0" \
        "${args[@]}" "$player"
fi
frame_code_build "$work"
export LIBGL_ALWAYS_SOFTWARE=1
bench_profile "$work" "$player"
trap 'busy_stop; rm -rf "$XDG_RUNTIME_DIR"' EXIT
: >"$work/rows.txt"
case $busy in
    off) conditions=quiet ;;
    on) conditions=busy ;;
    both) conditions="quiet busy" ;;
    *) echo "--busy=off|on|both" >&2 && exit 2 ;;
esac
# Other work beyond what a row expects (the busy loops' four cores) marks the row as taken
# on a busy host.
busyHostMargin=0.5
run_one() {  # who clip condition
    local file width fps
    file=$(clip_file "$2") width=$(clip_width "$2") fps=$(clip_fps "$2")
    expectedOther=0
    if [ "$3" = busy ]; then busy_start; expectedOther=4; fi
    if [ "$1" = ours ]; then
        measure "ours-$2-$3" "$width" "$fps" "$player" "$file"
    else
        measure "mpv-$2-$3" "$width" "$fps" mpv "${mpv_args[@]}" "$file"
    fi
    busy_stop
}
for round in $(seq 1 "$rounds"); do
    # The players take turns going first, so neither always meets the other's leftovers.
    order="ours mpv"
    [ $((round % 2)) = 0 ] && order="mpv ours"
    for condition in $conditions; do
        for clip in $clips; do
            for who in $order; do run_one "$who" "$clip" "$condition"; done
        done
    done
    echo "round $round done ($order)"
done

# Medians over the rounds of ours / mpv per clip and condition.
echo "ratios ours / mpv (median of $rounds round(s)):"
awk '
function field(name,   i, kv) {
    for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == name) return kv[2] + 0 }
    return -1
}
function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
# The two rows of a clip and condition in one round follow each other, in either order.
{
    split($1, part, "-"); who = part[1]; key = part[2] "-" part[3]
    if (!(key in seen)) { seen[key] = 1; order[++keys] = key }
    exited = $0 ~ / exited /
    for (k = 1; k <= 5; ++k) value[who, key, k] = exited ? -1 : field(name[k])
    if (!(key in pending)) { pending[key] = who; next }
    delete pending[key]
    for (k = 1; k <= 5; ++k)
        if (value["mpv", key, k] > 0 && value["ours", key, k] >= 0)
            ratio[key, k] = ratio[key, k] " " value["ours", key, k] / value["mpv", key, k]
}
BEGIN { split("distinct longestStillMs cpuPlaying peakMB first", name, " ") }
END {
    printf "%-16s %9s %9s %9s %9s %9s\n", "clip", "distinct", "still", "cpu", "peak", "first"
    for (i = 1; i <= keys; ++i) {
        key = order[i]; printf "%-16s", key
        for (k = 1; k <= 5; ++k) printf " %9.2f", ratio[key, k] == "" ? -1 : median(ratio[key, k])
        printf "\n"
    }
}' "$work/rows.txt"
grep ' exited ' "$work/rows.txt" || true
if grep -q ' host=busy ' "$work/rows.txt"; then
    echo "taken on a busy host (other work above the row's own by more than $busyHostMargin CPU-s/s):"
    grep ' host=busy ' "$work/rows.txt" | awk '{print "  " $1 " " $3}'
fi
