#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for SECONDS each, 60 by default, and fails when any
# of them finds something. Prints executions, corpus size and findings per target.
#
#   fuzz/run_fuzzers.sh [SECONDS] [TARGET...]
#
# FUZZ_BUILD  build directory of the fuzz preset (build/fuzz)
# FUZZ_WORK   corpora, findings and logs ($FUZZ_BUILD/work); corpora grow from run to run
# FUZZ_JOBS   targets run at the same time (1)
#
# A finding is kept as $FUZZ_WORK/findings/TARGET/crash-… (or leak-, timeout-, oom-); replay it
# with build/fuzz/fuzz/TARGET FILE, then make it a regression test under tests/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=${FUZZ_BUILD:-build/fuzz}
work=${FUZZ_WORK:-$build/work}
jobs=${FUZZ_JOBS:-1}

if [ ! -f "$build/fuzz/targets.txt" ]; then
    echo "run_fuzzers: no fuzz build in $build (cmake --preset fuzz && cmake --build --preset fuzz)" >&2
    exit 2
fi
if [ $# -gt 0 ]; then
    targets=("$@")
else
    mapfile -t targets < "$build/fuzz/targets.txt"
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)
python3 fuzz/make_seeds.py "$work/seeds" >/dev/null

# Every target writes only below its own temporary directory, removed at the end.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/telvane-fuzzers-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# Findings of earlier runs stay where they are; only this run's count.
touch "$scratch/started"

run_one() {
    local t=$1
    local bin="$build/fuzz/$t"
    local corpus="$work/corpus/$t" findings="$work/findings/$t" log="$work/logs/$t.log"
    mkdir -p "$corpus" "$findings" "$work/logs" "$scratch/$t" "$work/seeds/$t"
    # Past findings, kept as regression fixtures, are replayed first.
    local fixtures=()
    [ -d "tests/fixtures/fuzz/$t" ] && fixtures=("tests/fixtures/fuzz/$t")
    local status=0
    # -timeout: one input running this long is a hang; -rss_limit_mb: a blown-up allocation.
    TMPDIR="$scratch/$t" ASAN_OPTIONS="${ASAN_OPTIONS:-}:abort_on_error=1:detect_leaks=1" \
        LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        "$bin" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 -rss_limit_mb=3072 \
        -artifact_prefix="$findings/" "$corpus" "$work/seeds/$t" "${fixtures[@]}" >"$log" 2>&1 || status=$?
    local execs
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    local found
    found=$(find "$findings" -maxdepth 1 -type f -newer "$scratch/started" \
        \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    local size
    size=$(find "$corpus" "$work/seeds/$t" -type f | wc -l)
    local verdict=ok
    if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then verdict=FAILED; fi
    printf '%-22s %-6s %12s executions in %ss, corpus %6s, findings %s (exit %s)\n' \
        "$t" "$verdict" "${execs:-?}" "$seconds" "$size" "$found" "$status" \
        >"$work/logs/$t.result"
}

for t in "${targets[@]}"; do
    if [ ! -x "$build/fuzz/$t" ]; then
        echo "run_fuzzers: no target $t in $build/fuzz" >&2
        exit 2
    fi
    rm -f "$work/logs/$t.result"
    run_one "$t" &
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
done
wait || true

failed=0
for t in "${targets[@]}"; do
    if [ -f "$work/logs/$t.result" ]; then
        cat "$work/logs/$t.result"
        grep -q ' FAILED ' "$work/logs/$t.result" && failed=1
    else
        echo "$t: no result" && failed=1
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "run_fuzzers: findings or failed runs; logs and inputs in $work/logs and $work/findings" >&2
    for t in "${targets[@]}"; do
        grep -q ' FAILED ' "$work/logs/$t.result" 2>/dev/null &&
            grep -m1 -E 'invariant broken|ERROR: |SUMMARY: ' "$work/logs/$t.log" | sed "s/^/  $t: /" >&2
    done
    exit 1
fi
