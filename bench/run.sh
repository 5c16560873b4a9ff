#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark case in one run and writes its results:
#
#   bench/run.sh [--smoke] [--build DIR]
#
#   full run:  bench/out/results.json (Google Benchmark's JSON),
#              bench/out/scale_<M>.json (the scale images'),
#              bench/out/builtins.json (the built-in triggers') and
#              bench/out/table.txt (the table, a summary of medians in case
#              order, the ratios of this run, the M x F tables and the load
#              average before and after); five repetitions of each case,
#              interleaved at random.
#   --smoke:   each case briefly, for breakage only (CI): bench/out/smoke*.json
#              and bench/out/smoke.txt. Nothing is checked against a time.
#
# Build first: cmake --preset bench && cmake --build --preset bench
# The log-open cases write the debug log: they need a writable /log, and
# report log_open 0 without one.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/options.sh

# The M x F tables are written by bench/scale_table.py.
scripts/install-deps.sh python3
bin="$build/bench/murn_bench"
if [ ! -x "$bin" ]; then
    echo "no $bin: cmake --preset bench && cmake --build --preset bench" >&2
    exit 1
fi
mkdir -p bench/out

if [ "$smoke" -eq 1 ]; then
    common=(--benchmark_min_time=0.001)
    args=("${common[@]}" --evaluations=10000)
    json=bench/out/smoke.json
    table=bench/out/smoke.txt
    scale_prefix=bench/out/smoke_scale
else
    # Repetitions interleaved at random: a burst of load elsewhere on the
    # machine spreads over all cases instead of skewing one.
    common=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
            --benchmark_display_aggregates_only=true --benchmark_min_warmup_time=0.1)
    args=("${common[@]}")
    json=bench/out/results.json
    table=bench/out/table.txt
    scale_prefix=bench/out/scale
fi

{
    echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    "$bin" "${args[@]}" --benchmark_out="$json" --benchmark_out_format=json --benchmark_color=false 2>&1
    # The scale images: one root section each (bench/scale_bench.cpp).
    scale_json=()
    for m in 8 2048 10000 100000; do
        "$build/bench/murn_bench_scale_$m" "${common[@]}" --benchmark_out="${scale_prefix}_$m.json" \
            --benchmark_out_format=json --benchmark_color=false 2>&1
        scale_json+=("${scale_prefix}_$m.json")
    done
    # The console's built-in triggers beside libfiu's random point.
    "$build/bench/murn_bench_builtins" "${common[@]}" --benchmark_out="${scale_prefix%scale}builtins.json" \
        --benchmark_out_format=json --benchmark_color=false 2>&1
    echo
    python3 bench/scale_table.py "${scale_json[@]}"
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$table"
echo "results: $json ${scale_prefix}_*.json, table: $table"
