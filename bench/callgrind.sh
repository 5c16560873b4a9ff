#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instructions per call of the injection-point cases (the armed ones with the
# debug log closed), counted by callgrind (this machine's perf has no
# hardware counters; callgrind's counts repeat exactly).
#
#   bench/callgrind.sh [--calls N] [--build DIR]
#
# Each case runs N calls through its own probe function (murn_bench_probe),
# and only that function and what it calls is counted. "per call" is the
# count over N; "net" takes off probe_frame's count (a bare return).
# Writes the table to bench/out/callgrind.txt as well.
set -euo pipefail
cd "$(dirname "$0")/.."

calls=100000
build=build/bench
while [ $# -gt 0 ]; do
    case "$1" in
        --calls) calls="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        *) echo "usage: $0 [--calls N] [--build DIR]" >&2; exit 2 ;;
    esac
done

probe="$build/bench/murn_bench_probe"
if [ ! -x "$probe" ]; then
    echo "no $probe: build the bench preset first (cmake --preset bench && cmake --build --preset bench)" >&2
    exit 1
fi
scripts/install-deps.sh valgrind

mkdir -p bench/out
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions collected inside probe_<case> over all its calls.
collected() {
    local case="$1"
    valgrind --tool=callgrind --toggle-collect="probe_${case}" \
        --callgrind-out-file="$work/${case}.out" "$probe" "$case" "$calls" >"$work/${case}.stdout" 2>"$work/${case}.err"
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/${case}.err"
}

frame=$(collected frame)
{
    echo "callgrind, instructions per call ($calls calls each; net = per call - probe_frame's $(awk -v c="$frame" -v n="$calls" 'BEGIN{printf "%.2f", c/n}'))"
    printf '  %-26s %12s %10s\n' case "per call" net
    for case in bare_load inline_check direct_1x4 direct_8x64 direct_512x1024 plain_walk_8x64 \
                fiu_fail_disabled fiu_fail_disabled_1000 fiu_fail_enabled \
                armed_fires armed_rejects fiu_callback_fires fiu_callback_rejects; do
        c=$(collected "$case")
        awk -v name="$case" -v c="$c" -v e="$frame" -v n="$calls" \
            'BEGIN{printf "  %-26s %12.2f %10.2f\n", name, c/n, (c-e)/n}'
    done
} | tee bench/out/callgrind.txt
