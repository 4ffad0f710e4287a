#!/usr/bin/env bash
# Whole-process timings of the prompt check of a 10-minute sound against converting the same
# sound, at the rates prompts come in, and the peak memory of the check of 1, 10 and 60 minutes.
#   bench/check_bench.sh [path/to/telvane-cli]
set -euo pipefail
. "$(dirname "$0")/bench_support.sh"

for rate in 8000 22050 44100; do
    make_wave "$work/in$rate.wav" "$rate" 600
    echo "10-minute $rate Hz 16-bit mono wave (best of 5):"
    t_check=$(best_of 5 "$cli" check "$work/in$rate.wav")
    t_oki=$(best_of 5 "$cli" convert "$work/in$rate.wav" "$work/out.vox" --to oki --rate 6053)
    t_mulaw=$(best_of 5 "$cli" convert "$work/in$rate.wav" "$work/out.vox" --to mulaw --rate 8000)
    awk -v c="$t_check" -v o="$t_oki" -v m="$t_mulaw" 'BEGIN {
        printf "  check                       %.3f s\n", c;
        printf "  convert to 6053 Hz Oki      %.3f s  (check/convert = %.2f)\n", o, c / o;
        printf "  convert to 8000 Hz mu-law   %.3f s  (check/convert = %.2f)\n", m, c / m }'
done

echo "Peak resident memory of the check of a 22050 Hz sound:"
for m in 1 10 60; do
    make_wave "$work/len$m.wav" 22050 $((m * 60))
    kb=$( (/usr/bin/time -f %M "$cli" check "$work/len$m.wav" || true) 2>&1 >/dev/null | tail -1)
    echo "  $m-minute input: $kb KB"
    rm -f "$work/len$m.wav"
done
