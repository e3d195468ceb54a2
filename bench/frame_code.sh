# Frame-code clips and the screen sampler that reads them, sourced by the bench scripts.
# A clip carries its frame number N as 16 bits (white = 1) in a band along the top of the
# picture: bit k in the k-th sixteenth of the width. screen_frames.c reads it off the screen.

frame_code_src=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# frame_code_clip OUT WIDTH HEIGHT FPS [CODEC]: a 20 s testsrc2 clip with a tone, made once;
# CODEC h264 (the default) or hevc.
frame_code_clip() {
    local out=$1 band=$(($2 * 48 / 1280)) codec=(-c:v libx264 -preset veryfast)
    [ "${5:-h264}" = hevc ] && codec=(-c:v libx265 -preset ultrafast -x265-params log-level=error)
    [ -f "$out" ] && return
    ffmpeg -nostdin -loglevel error -y \
        -f lavfi -i "testsrc2=size=$2x$3:rate=$4:duration=20" \
        -f lavfi -i "color=c=black:size=$2x$band:rate=$4:duration=20,format=gray,geq=lum='if(mod(floor(N/pow(2\,floor(X/($2/16))))\,2)\,255\,0)'" \
        -f lavfi -i sine=frequency=440:duration=20 \
        -filter_complex "[0:v][1:v]overlay=0:0,format=yuv420p[v]" -map "[v]" -map 2:a \
        "${codec[@]}" -c:a aac -shortest "$out.tmp.mp4"
    mv "$out.tmp.mp4" "$out"
}

# frame_code_build WORK: builds the sampler into WORK.
frame_code_build() {
    frame_code_sampler=$1/screen_frames
    cc -O2 -o "$frame_code_sampler" "$frame_code_src/screen_frames.c" -lX11 -lm
}

# frame_code_now WIDTH: the frame number on screen now, -1 without a picture of a clip
# WIDTH pixels wide.
frame_code_now() { "$frame_code_sampler" "$1" 0; }

# frame_code_watch WIDTH SECONDS: samples the screen; one line of name=value fields
# (distinct, longestStillMs, sampleHz, first, last, spanSec, lastChangeAt, blendedPct,
# orReads).
frame_code_watch() { "$frame_code_sampler" "$1" "$2"; }

# frame_code_field NAME LINE: one field of a frame_code_watch line.
frame_code_field() { tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"; }

# bench_profile WORK PLAYER: the player's folders for a bench run, exported: a profile in
# WORK whose Quick Guide was closed once (so that it covers no picture), and a runtime folder
# of this run's own: in a shared one the player would hand its file to another session's
# instance (one instance per user) and quit, and that one would be measured. Call it inside
# the run's display; it sets an EXIT trap that removes the runtime folder.
bench_profile() {
    local profile=$1/profile player=$2
    export XDG_CONFIG_HOME=$profile/config XDG_DATA_HOME=$profile/data
    export XDG_STATE_HOME=$profile/state
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
    [ -d "$profile" ] && return
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
    "$player" >/dev/null 2>&1 &
    local seed=$!
    sleep 5
    xdotool key Return
    sleep 1
    kill $seed 2>/dev/null || true
    wait $seed 2>/dev/null || true
}
