# What the whole-process benches share; sourced, with the telvane-cli to time as $1.
cli=${1:-build/bench/cli/telvane-cli}
[ -x "$cli" ] || { echo "build first: cmake --preset bench && cmake --build --preset bench" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TELVANE_HOME=$work

# A speech-like test signal: a few tones with noise, 16-bit mono.
make_wave() { sox -n -r "$2" -b 16 -c 1 "$1" synth "$3" sine 300 sine 1200 pinknoise remix - norm -3; }

best_of() {  # best wall time of N runs of a command, in seconds (a failing run is timed too)
    local n=$1; shift
    local best=
    for _ in $(seq "$n"); do
        local t0 t1
        t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N)
        best=$(echo "$t0 $t1 ${best:-1e9}" | awk '{d=$2-$1; print (d<$3)?d:$3}')
    done
    echo "$best"
}
