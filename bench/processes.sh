#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole processes, timed by hyperfine: the demo run bare, under murn-run with
# nothing armed and under libfiu's fiu-run -x; and murn-sweep over it beside
# as many bare fork + exec of the same command (xargs, no shell) at -j 1 and
# at -j of every processor.
#
#   bench/processes.sh [--smoke] [--build DIR]
#
# Writes bench/out/processes.txt (bench/out/smoke_processes.txt with
# --smoke: two runs of each command, for breakage only) and hyperfine's
# JSON beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/options.sh "$@"

scripts/install-deps.sh hyperfine fiu-utils
demo="$PWD/$build/examples/demo/murn_demo"
run="$PWD/$build/tools/murn-run/murn-run"
sweep="$PWD/$build/tools/murn-run/murn-sweep"
for f in "$demo" "$run" "$sweep"; do
    if [ ! -x "$f" ]; then
        echo "no $f: cmake --preset bench && cmake --build --preset bench" >&2
        exit 1
    fi
done
mkdir -p bench/out
if [ "$smoke" -eq 1 ]; then
    runs=(--runs 2)
    out=bench/out/smoke_processes
else
    runs=(--warmup 3 --runs 30)
    out=bench/out/processes
fi

program="$demo --ticks 1 --tick-ms 0"
# How many runs the sweep makes: the bare side forks and execs as many.
count=$("$sweep" -q -j 1 -- $program | sed -n 's/^summary: \([0-9]*\) runs.*/\1/p')
jobs=$(nproc)
bare_n() {
    echo "seq $count | xargs -P $1 -I{} $program"
}

{
    echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "the sweep makes $count runs of: $program"
    # Interleaved: hyperfine runs each command's repetitions in turn, so the
    # commands of one comparison are timed in the same minute.
    hyperfine --style basic -N "${runs[@]}" --export-json "$out.start.json" \
        "$program" "$run -- $program" "fiu-run -x $program"
    hyperfine --style basic "${runs[@]}" --export-json "$out.sweep.json" \
        "$(bare_n 1)" "$sweep -q -j 1 -- $program" "$(bare_n "$jobs")" "$sweep -q -j $jobs -- $program"
    python3 - "$out.start.json" "$out.sweep.json" "$jobs" <<'EOF'
import json, sys
start = [r["mean"] for r in json.load(open(sys.argv[1]))["results"]]
sweep = [r["mean"] for r in json.load(open(sys.argv[2]))["results"]]
jobs = sys.argv[3]
print()
print("Ratios (mean wall time):")
print(f"  murn-run, nothing armed / bare run        {start[1] / start[0]:8.2f}")
print(f"  fiu-run -x / bare run                     {start[2] / start[0]:8.2f}")
print(f"  murn-run / fiu-run -x                     {start[1] / start[2]:8.2f}   target <= 1")
print(f"  sweep -j 1 / bare fork+exec -j 1          {sweep[1] / sweep[0]:8.2f}   target <= 2")
print(f"  sweep -j {jobs} / bare fork+exec -j {jobs}        {sweep[3] / sweep[2]:8.2f}   target <= 2")
EOF
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$out.txt"
