#!/usr/bin/env bash
# Whole-process timings of the prompt check of a 10-minute sound beside every conversion of the
# same sound to a phone coding, at the rates prompts come in, and the peak memory of the check
# of 1, 10 and 60 minutes.
#   bench/check_bench.sh [path/to/telvane-cli]      (RUNS=N sets the best of N, 7 unless set)
set -euo pipefail
. "$(dirname "$0")/bench_support.sh"
runs=${RUNS:-7}

# The conversions timed: output coding and rate, as telvane-cli's --to and --rate name them.
conversions=("oki 6053" "oki 8000" "alaw 8000" "mulaw 8000" "pcm8 8000" "pcm16 8000")

for rate in 8000 22050 44100; do
    make_wave "$work/in$rate.wav" "$rate" 600
    echo "10-minute $rate Hz 16-bit mono wave (best of $runs):"
    t_check=$(best_of "$runs" "$cli" check "$work/in$rate.wav")
    printf "  %-28s %.3f s\n" "check" "$t_check"
    slower=0
    for c in "${conversions[@]}"; do
        set -- $c
        t=$(best_of "$runs" "$cli" convert "$work/in$rate.wav" "$work/out.vox" --to "$1" --rate "$2")
        mark=$(awk -v c="$t_check" -v t="$t" 'BEGIN { print (c < t) ? "" : "  <- check not faster" }')
        [ -z "$mark" ] || slower=$((slower + 1))
        awk -v c="$t_check" -v t="$t" -v name="convert to $2 Hz $1" -v m="$mark" \
            'BEGIN { printf "  %-28s %.3f s  (check/convert = %.2f)%s\n", name, t, c / t, m }'
    done
    echo "  check faster than $((${#conversions[@]} - slower)) of ${#conversions[@]} conversions"
    rm -f "$work/in$rate.wav" "$work/out.vox"
done

echo "Peak resident memory of the check of a 22050 Hz sound:"
for m in 1 10 60; do
    make_wave "$work/len$m.wav" 22050 $((m * 60))
    kb=$( (/usr/bin/time -f %M "$cli" check "$work/len$m.wav" || true) 2>&1 >/dev/null | tail -1)
    echo "  $m-minute input: $kb KB"
    rm -f "$work/len$m.wav"
done
