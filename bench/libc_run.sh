#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The cost of murn-run --libc beside libfiu's preload (fiu-run -x) and
# strace's injection, on programs that know nothing of either:
#
#   bench/libc_run.sh [--smoke] [--build DIR]
#
#   calls: murn_bench_libc (an unarmed read, write and malloc) plain, under
#          murn-run --libc, under fiu-run -x, and each with the calls' points
#          armed never to fire (murn: skip= past any run, with the debug log
#          off and on; libfiu: enable_random with probability 0):
#          bench/out/libc_<way>.json;
#   whole runs: gzip of a 16 MiB file and sqlite3 inserting 20000 rows,
#          plain, under murn-run --libc, fiu-run -x and strace -e inject
#          (an injection never due): bench/out/libc_runs_<program>.json
#          (hyperfine);
#   the tables: bench/out/libc_table.txt (bench/libc_table.py).
#   --smoke: each case briefly, for breakage only: nothing is compared.
#
# Build first: cmake --preset bench && cmake --build --preset bench
set -euo pipefail
cd "$(dirname "$0")/.."

# Every run under murn-run writes its debug log, /log/libmurn.<pid>: as root
# the script runs with a /log of its own (a private mount), so that its
# hundreds of runs leave none behind.
# Where no mount namespace can be had, the runs' logs stay in /log.
if [ "$(id -u)" -eq 0 ] && [ -z "${MURN_BENCH_OWN_LOG:-}" ] &&
    unshare --mount --propagation private sh -c 'mount -t tmpfs murn-bench-log /log' 2>/dev/null; then
    exec env MURN_BENCH_OWN_LOG=1 unshare --mount --propagation private \
        bash -c 'mount -t tmpfs murn-bench-log /log && exec "$0" "$@"' "$0" "$@"
fi

source bench/options.sh

scripts/install-deps.sh python3 fiu-utils hyperfine strace gzip sqlite3
bin="$build/bench/murn_bench_libc"
murn_run="$build/tools/murn-run/murn-run"
for f in "$bin" "$murn_run"; do
    if [ ! -x "$f" ]; then
        echo "no $f: cmake --preset bench && cmake --build --preset bench" >&2
        exit 1
    fi
done
out=bench/out
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "$smoke" -eq 1 ]; then
    calls=(--benchmark_min_time=0.001)
    runs=(--runs 2 --warmup 0)
else
    calls=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
           --benchmark_display_aggregates_only=true --benchmark_min_warmup_time=0.1)
    runs=(--runs 30 --warmup 3)
fi

# The FIP ids of the functions measured (tools/common/libc_functions.h).
id_of() {
    grep -oE 'X\([a-z_0-9]+,' tools/common/libc_functions.h | sed 's/X(//; s/,//' | grep -nx "$1" | cut -d: -f1 |
        awk '{ print $1 + 1 }'
}
never=18446744073709551615
murn_armed=()
for f in read write malloc; do
    murn_armed+=(--arm "enable libc $(id_of $f) action=fail skip=$never")
done
fiu_armed=(-c 'enable_random name=posix/io/rw/read,probability=0'
           -c 'enable_random name=posix/io/rw/write,probability=0'
           -c 'enable_random name=libc/mm/malloc,probability=0')

measure() {
    local way=$1
    shift
    "$@" "$bin" "${calls[@]}" --benchmark_out="$out/libc_$way.json" --benchmark_out_format=json \
        --benchmark_color=false >/dev/null 2>&1
}

head -c 16777216 /dev/urandom | base64 >"$work/data"
{
    echo "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT);"
    echo "BEGIN;"
    for i in $(seq 1 20000); do
        echo "INSERT INTO t (v) VALUES ('row $i of the benchmark, long enough to allocate');"
    done
    echo "COMMIT;"
    echo "SELECT count(*), sum(length(v)) FROM t;"
} >"$work/insert.sql"

{
    echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    measure plain
    measure murn "$murn_run" --libc --
    measure fiu fiu-run -x -f ''
    measure murn_armed "$murn_run" --libc --log off "${murn_armed[@]}" --
    measure murn_armed_log "$murn_run" --libc "${murn_armed[@]}" --
    measure fiu_armed fiu-run -x -f '' "${fiu_armed[@]}"
    # strace counts up to 65535 occasions: the runs read fewer times.
    inject=(strace -f -qq -o /dev/null -e trace=read,write -e inject=read:error=EIO:when=65535)
    for program in gzip sqlite3; do
        if [ "$program" = gzip ]; then
            command="gzip -c $work/data"
        else
            command="sqlite3 :memory: -init $work/insert.sql .quit"
        fi
        hyperfine -N "${runs[@]}" --style none --export-json "$out/libc_runs_$program.json" \
            -n plain "$command" \
            -n "murn-run --libc" "$murn_run --libc -- $command" \
            -n "fiu-run -x" "fiu-run -x -f '' $command" \
            -n "strace inject" "${inject[*]} $command" >/dev/null
    done
    python3 bench/libc_table.py "$out"
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$out/libc_table.txt"
