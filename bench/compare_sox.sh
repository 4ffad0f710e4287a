#!/usr/bin/env bash
# Whole-process timings of telvane-cli against sox doing the same job on the same file, side by
# side in one run, and the peak memory of short and long inputs.
#   bench/compare_sox.sh [path/to/telvane-cli]
# Each ratio is the median of the ratios of alternating runs (telvane-cli, then sox, on the same
# file), so that a machine that speeds up or slows down during the run moves both alike.
set -euo pipefail
. "$(dirname "$0")/bench_support.sh"

make_wave "$work/in3s.wav" 22050 3
make_wave "$work/in10.wav" 22050 600
make_wave "$work/in1.wav" 22050 60
make_wave "$work/in60.wav" 22050 3600

# Wall time of one run in microseconds (bash's clock: no process of its own to start).
run_us() {
    local t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    local t1=$EPOCHREALTIME
    echo $(( (${t1/./} - ${t0/./}) ))
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# compare N NAME: N alternating runs of tel_NAME and sox_NAME; prints the medians of telvane's
# time and of sox's (microseconds), and of the ratios.
compare() {
    local n=$1 name=$2 i a b
    "tel_$name" >/dev/null 2>&1; "sox_$name" >/dev/null 2>&1  # warm the page cache and the loader
    : > "$work/tel.txt"; : > "$work/sox.txt"; : > "$work/ratio.txt"
    for i in $(seq "$n"); do
        a=$(run_us "tel_$name"); b=$(run_us "sox_$name")
        echo "$a" >> "$work/tel.txt"; echo "$b" >> "$work/sox.txt"
        awk -v a="$a" -v b="$b" 'BEGIN {print a / b}' >> "$work/ratio.txt"
    done
    echo "$(median < "$work/tel.txt") $(median < "$work/sox.txt") $(median < "$work/ratio.txt")"
}

tel_prompt() { "$cli" convert "$work/in3s.wav" "$work/out.vox" --to oki --rate 8000; }
sox_prompt() { sox "$work/in3s.wav" -r 8000 -t vox "$work/sox.vox"; }
tel_recording() { "$cli" convert "$work/in10.wav" "$work/out.vox" --to oki --rate 8000; }
sox_recording() { sox "$work/in10.wav" -r 8000 -t vox "$work/sox.vox"; }

echo "22050 Hz 16-bit mono wave to 8000 Hz Oki ADPCM, weak low-pass; medians of alternating runs:"
read -r p_tel p_sox p_ratio < <(compare 51 prompt)
read -r r_tel r_sox r_ratio < <(compare 9 recording)
printf "  %-22s %12s %12s %14s\n" "" "telvane-cli" "sox" "telvane/sox"
awk -v t="$p_tel" -v s="$p_sox" -v r="$p_ratio" 'BEGIN {
    printf "  %-22s %9.2f ms %9.2f ms %14.2f   (51 pairs)\n", "3-second prompt", t / 1e3, s / 1e3, r }'
awk -v t="$r_tel" -v s="$r_sox" -v r="$r_ratio" 'BEGIN {
    printf "  %-22s %10.3f s %10.3f s %14.2f   (9 pairs)\n", "10-minute recording", t / 1e6, s / 1e6, r }'

echo "Peak resident memory of the same conversion:"
for m in 1 10 60; do
    kb=$(/usr/bin/time -f %M "$cli" convert "$work/in$m.wav" "$work/out.vox" --to oki --rate 8000 2>&1 >/dev/null | tail -1)
    echo "  $m-minute input: $kb KB"
done

# Sources read through libsndfile: a 10-minute 44.1 kHz stereo FLAC and an MP3 of it, to an
# 8000 Hz mu-law wave file, against the sox command a prompt producer would use.
sox -n -r 44100 -b 16 -c 2 "$work/take.flac" synth 600 sine 300 sine 1200 pinknoise norm -3
have_mp3=
if command -v ffmpeg >/dev/null &&
    ffmpeg -nostdin -y -i "$work/take.flac" -c:a libmp3lame -b:a 128k "$work/take.mp3" >/dev/null 2>&1; then
    have_mp3=yes
fi
compare_source() {  # compare_source FILE LABEL
    local in=$1 label=$2
    echo "$label to an 8000 Hz mu-law wave file (best of 3):"
    local t_tel t_sox
    t_tel=$(best_of 3 "$cli" convert "$in" "$work/take-mu.wav" --to wav-mulaw --rate 8000)
    printf "  telvane-cli %.3f s\n" "$t_tel"
    if sox "$in" -n stat >/dev/null 2>&1; then
        t_sox=$(best_of 3 sox "$in" -r 8000 -e u-law "$work/sox-mu.wav")
        awk -v a="$t_tel" -v b="$t_sox" 'BEGIN {
            printf "  sox         %.3f s\n  ratio telvane/sox = %.2f\n", b, a / b }'
    else
        echo "  sox cannot read this file here (no handler for it): no ratio"
    fi
}
compare_source "$work/take.flac" "10-minute 44.1 kHz stereo FLAC"
if [ -n "$have_mp3" ]; then
    compare_source "$work/take.mp3" "10-minute 44.1 kHz stereo MP3, 128 kbit/s"
else
    echo "ffmpeg with an MP3 encoder is needed for the MP3 comparison"
fi
