#!/bin/sh
# `telvane FILE` on a real X server (Xvfb, with a window manager when there is one): the window's
# caption names FILE, and a second `telvane OTHER` leaves one window, whose caption names OTHER.
# Neither start prints anything on stderr (no sound devices here). Exit 77: no X server to use.
set -eu
program=$1
cli=$2
command -v Xvfb > /dev/null && command -v xwininfo > /dev/null || exit 77

scratch=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2> /dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT INT TERM
fail() {
    echo "open_from_outside: $*" >&2
    xwininfo -root -tree 2> /dev/null | grep '"Telvane' >&2 || true
    exit 1
}
# Up to 30 s for a condition on the windows' captions.
captions() { xwininfo -root -tree 2> /dev/null | grep -o '"Telvane : [^"]*"' || true; }
wait_for() {
    i=0
    while [ $i -lt 300 ]; do
        if eval "$1"; then return 0; fi
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$scratch/display" 2> /dev/null &
pids="$pids $!"
wait_for '[ -s "$scratch/display" ]' || fail "Xvfb did not start"
export DISPLAY=":$(cat "$scratch/display")"
if command -v openbox > /dev/null; then
    openbox > /dev/null 2>&1 &
    pids="$pids $!"
fi

export TELVANE_HOME="$scratch/home"
mkdir -m 700 "$scratch/run"
export XDG_RUNTIME_DIR="$scratch/run"
printf 'pcm.default { type plug slave.pcm "telvane_nowhere" }\n' > "$scratch/none.conf"
export ALSA_CONFIG_PATH="$scratch/none.conf"
export QT_QPA_PLATFORM=xcb
"$cli" dtmf 123 "$scratch/take.wav" --to wav --rate 8000
"$cli" dtmf 456 "$scratch/other.wav" --to wav --rate 8000

cd "$scratch"
"$program" take.wav 2> "$scratch/first.err" &
pids="$pids $!"
wait_for '[ "$(captions)" = "\"Telvane : take.wav\"" ]' || fail "no window \"Telvane : take.wav\""

"$program" other.wav 2> "$scratch/second.err" || fail "the second start ended with $?"
wait_for '[ "$(captions)" = "\"Telvane : other.wav\"" ]' ||
    fail "not one window \"Telvane : other.wav\""
[ ! -s "$scratch/second.err" ] || fail "the second start printed: $(cat "$scratch/second.err")"
[ ! -s "$scratch/first.err" ] || fail "the program printed: $(cat "$scratch/first.err")"
