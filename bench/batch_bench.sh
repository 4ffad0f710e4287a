#!/usr/bin/env bash
# Whole-process timings of a batch run, side by side in one run: 200 files of 30 s at 22050 Hz
# to 8000 Hz Oki ADPCM with telvane-cli batch --jobs 1, with --jobs 0 (one per core), and with a
# shell loop of sox over the same files. For reference it also times one --jobs 1 process per
# core at once, each over its share of the files: what the machine gives when every core works
# alone, with no coordination at all.
#   bench/batch_bench.sh [path/to/telvane-cli] [files] [seconds]
# The temporary files of the chain go to $BENCH_TMPDIR, by default a directory on /dev/shm (RAM,
# as /tmp is on most desktops); BENCH_TMPDIR=disk puts them beside the inputs instead.
set -euo pipefail
cli=${1:-build/bench/cli/telvane-cli}
files=${2:-200}
seconds=${3:-30}
[ -x "$cli" ] || { echo "build first: cmake --preset bench && cmake --build --preset bench" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is needed" >&2; exit 1; }
work=$(mktemp -d)
export TELVANE_HOME=$work
mkdir -p "$work/in" "$work/out1" "$work/outN" "$work/outsox" "$work/outP"
case ${BENCH_TMPDIR:-shm} in
    shm) if [ -d /dev/shm ] && [ -w /dev/shm ]; then TMPDIR=$(mktemp -d /dev/shm/telvane-bench-XXXXXX)
         else TMPDIR=$work/tmp; fi ;;
    disk) TMPDIR=$work/tmp ;;
    *) TMPDIR=$BENCH_TMPDIR ;;
esac
export TMPDIR
mkdir -p "$TMPDIR"
trap 'rm -rf "$work"; case $TMPDIR in /dev/shm/telvane-bench-*) rm -rf "$TMPDIR";; esac' EXIT

# A speech-like test signal: a few tones with noise, 16-bit mono; every file its own.
for i in $(seq -w 1 "$files"); do
    sox -n -r 22050 -b 16 -c 1 "$work/in/f$i.wav" synth "$seconds" \
        sine $((200 + 10#$i)) sine 1200 pinknoise remix - norm -3
done
cores=$(nproc)
# The same files in one directory per core (hard links), for the separate processes.
i=0
for f in "$work"/in/*.wav; do
    mkdir -p "$work/share$((i % cores))"
    ln "$f" "$work/share$((i % cores))/"
    i=$((i + 1))
done

stamp() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# Warm the page cache so that every contender reads from memory.
cat "$work"/in/*.wav >/dev/null

# Best of $BENCH_RUNS runs each (3 by default): single runs on a shared machine vary by half.
runs=${BENCH_RUNS:-3}
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
one= all= loop= apart=
for _ in $(seq "$runs"); do
    rm -rf "$work/out1" "$work/outN" "$work/outsox" "$work/outP" "$work"/*.log
    mkdir -p "$work/out1" "$work/outN" "$work/outsox" "$work/outP"
    t0=$(stamp)
    "$cli" batch "$work/in" --out "$work/out1" --to oki --rate 8000 --log "$work/1.log" --jobs 1 2>/dev/null
    t1=$(stamp)
    "$cli" batch "$work/in" --out "$work/outN" --to oki --rate 8000 --log "$work/N.log" --jobs 0 2>/dev/null
    t2=$(stamp)
    for f in "$work"/in/*.wav; do
        sox "$f" -r 8000 -t vox "$work/outsox/$(basename "$f" .wav).vox"
    done
    t3=$(stamp)
    for d in "$work"/share*; do
        "$cli" batch "$d" --out "$work/outP" --to oki --rate 8000 --log "$work/$(basename "$d").log" \
            --jobs 1 2>/dev/null &
    done
    wait
    t4=$(stamp)
    one=$(best "$one" "$(elapsed "$t0" "$t1")")
    all=$(best "$all" "$(elapsed "$t1" "$t2")")
    loop=$(best "$loop" "$(elapsed "$t2" "$t3")")
    apart=$(best "$apart" "$(elapsed "$t3" "$t4")")
done

same=no
if diff -r -q "$work/out1" "$work/outN" >/dev/null; then same=yes; fi
converted=$(ls "$work/out1" | wc -l)

echo "$files files of $seconds s at 22050 Hz to 8000 Hz Oki ADPCM, $cores cores, temporary files in $(df --output=fstype "$TMPDIR" | tail -1) ($TMPDIR), load $(cut -d' ' -f1 /proc/loadavg):"
awk -v one="$one" -v all="$all" -v loop="$loop" -v apart="$apart" -v cores="$cores" -v same="$same" \
    -v converted="$converted" 'BEGIN {
    printf "  telvane-cli batch --jobs 1   %8.3f s\n", one;
    printf "  telvane-cli batch --jobs 0   %8.3f s   (%.2f x faster; target %.2f x)\n",
           all, one / all, 0.7 * cores;
    printf "  shell loop of sox            %8.3f s   (--jobs 1 is %.2f x as fast)\n", loop, loop / one;
    printf "  %2d separate --jobs 1 runs    %8.3f s   (%.2f x: what this machine gives in parallel)\n",
           cores, apart, one / apart;
    printf "  files converted: %d, --jobs 0 output identical to --jobs 1: %s\n", converted, same;
    ok = same == "yes" && one < loop && (cores < 4 || one / all >= 0.7 * cores);
    print ok ? "  PASS" : "  FAIL";
    exit ok ? 0 : 1 }'
