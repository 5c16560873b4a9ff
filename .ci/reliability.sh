#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Reliability passes: the whole suite under AddressSanitizer+UBSan and under
# ThreadSanitizer, the suite's client images under valgrind memcheck, and the
# libFuzzer targets, each timed. Any sanitizer, valgrind or fuzzer report
# fails the run, also one that a test itself did not notice: the checkers
# write their reports into files, which are counted after each pass. (GCC's
# UBSan, combined with ASan, writes to stderr whatever log_path says; its
# reports fail by the exit status 87 they give, which every test checks.)
#
# Usage: .ci/reliability.sh [all | PASS...]   PASS: asan tsan valgrind fuzz
#
# Settings (environment):
#   MURN_SOAK_SECONDS           soak length in the sanitizer passes (30)
#   MURN_VALGRIND_SOAK_SECONDS  soak length under valgrind (10)
#   MURN_FUZZ_SECONDS           run time of each of the 4 fuzz targets (60)
#   MURN_FUZZ_TARGETS           the fuzz targets to run (console socket records diagnostic)
#   MURN_FUZZ_JOBS              fuzz targets run at once (the cores, at most 4)
#   JOBS                        build and ctest parallelism (the cores)
#   MURN_REPORTS_DIR            where the checkers' report files go (a new
#                               directory under /tmp, removed when all
#                               passes are clean)
#
# Build trees: build/asan, build/tsan, build/valgrind, build/fuzz (presets).
set -uo pipefail
cd "$(dirname "$0")/.."
source .ci/common.sh

packages=(cmake make g++ gcc googletest libgtest-dev valgrind clang libclang-rt-14-dev)
all_passes=(asan tsan valgrind fuzz)

soak_seconds=${MURN_SOAK_SECONDS:-30}
valgrind_soak_seconds=${MURN_VALGRIND_SOAK_SECONDS:-10}
fuzz_seconds=${MURN_FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc)}
fuzz_jobs=${MURN_FUZZ_JOBS:-$((jobs < 4 ? jobs : 4))}
fuzz_targets=${MURN_FUZZ_TARGETS:-console socket records diagnostic}

declare -A result timing
failed=0

# Report files live outside the tree: a client run as another user must be
# able to write its report even where that user cannot enter the tree (a
# clone under a private home directory).
# A directory made here goes at the end, unless a pass failed.
if [ -n "${MURN_REPORTS_DIR:-}" ]; then
    reports_root=$MURN_REPORTS_DIR
    made_reports_root=0
else
    reports_root=$(mktemp -d /tmp/murn-reports.XXXXXX)
    made_reports_root=1
fi
chmod 0755 "$reports_root"
# Clients run in a private root keep the reports directory in view.
export MURN_TEST_VISIBLE_DIRS=$reports_root

# A fresh directory for report files, writable by the tests' other users.
report_dir() {
    rm -rf "$1" && mkdir -p "$1" && chmod 1777 "$1"
}

# Prints the reports in the directory; false when there is any.
no_reports() {
    local dir=$1 files
    files=$(find "$dir" -type f -size +0 | sort)
    [ -z "$files" ] && return 0
    echo "--- reports in $dir:"
    local f
    for f in $files; do
        echo "--- $f"
        head -n 80 "$f"
    done
    return 1
}

configure_and_build() {
    local preset=$1 log
    log=$(mktemp)
    if ! cmake --preset "$preset" >"$log" 2>&1 || ! cmake --build --preset "$preset" -j "$jobs" >"$log" 2>&1; then
        tail -n 60 "$log"
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

# The soak's figures from the test log of the last ctest run.
soak_figures() {
    local log=build/$1/Testing/Temporary/LastTest.log
    [ -f "$log" ] && grep -E '^operations: [0-9]+' "$log" | tail -n 1
}

# Runs ctest in a build tree; its summary line goes to result[$pass].
run_suite() {
    local pass=$1 log status
    shift
    log=$(mktemp)
    ctest --test-dir "build/$pass" -j "$jobs" --output-on-failure --timeout 300 "$@" >"$log" 2>&1
    status=$?
    if [ $status -ne 0 ]; then
        grep -E '\*\*\*(Failed|Timeout|Exception)' "$log" | head -n 40
        tail -n 120 "$log"
    fi
    result[$pass]=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
    [ -n "${result[$pass]}" ] || result[$pass]="ctest printed no summary"
    rm -f "$log"
    return $status
}

pass_asan() {
    local reports=$reports_root/asan status=0
    configure_and_build asan || { result[asan]="build failed"; return 1; }
    report_dir "$reports"
    ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:exitcode=86:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:log_path=$reports/asan" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=87:log_path=$reports/ubsan" \
    MURN_SOAK_SECONDS=$soak_seconds \
        run_suite asan || status=1
    no_reports "$reports" || { status=1; result[asan]+=", sanitizer reports: $(find "$reports" -type f | wc -l)"; }
    result[asan]+="; soak ${soak_seconds} s: $(soak_figures asan)"
    return $status
}

pass_tsan() {
    local reports=$reports_root/tsan status=0
    configure_and_build tsan || { result[tsan]="build failed"; return 1; }
    report_dir "$reports"
    TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:log_path=$reports/tsan" \
    MURN_SOAK_SECONDS=$soak_seconds \
        run_suite tsan || status=1
    no_reports "$reports" || { status=1; result[tsan]+=", sanitizer reports: $(find "$reports" -type f | wc -l)"; }
    result[tsan]+="; soak ${soak_seconds} s: $(soak_figures tsan)"
    return $status
}

# Every client image the suite starts runs under memcheck; the runner itself
# does not load the library. The report clients interpose calloc, which
# memcheck must leave to them. Memcheck runs one thread at a time, and its
# default hand-over lets a busy thread take the turn again and again: a
# served console thread then went unscheduled for longer than its clients
# wait for a reply. The fair scheduler hands the turn over in order.
pass_valgrind() {
    local reports=$reports_root/valgrind status=0
    configure_and_build valgrind || { result[valgrind]="build failed"; return 1; }
    report_dir "$reports"
    MURN_TEST_CLIENT_WRAPPER="valgrind --quiet --fair-sched=yes --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect --track-origins=yes --soname-synonyms=somalloc=nouserintercepts --log-file=$reports/vg.%p.log" \
    MURN_SOAK_SECONDS=$valgrind_soak_seconds \
        run_suite valgrind || status=1
    no_reports "$reports" || { status=1; result[valgrind]+=", valgrind reports: $(find "$reports" -type f -size +0 | wc -l)"; }
    result[valgrind]+="; $(find "$reports" -type f | wc -l) client runs checked"
    result[valgrind]+="; soak ${valgrind_soak_seconds} s: $(soak_figures valgrind)"
    return $status
}

# One fuzz target for fuzz_seconds, from its seed corpus; prints its figures.
fuzz_target() {
    local name=$1 dir=build/fuzz/fuzz work=build/fuzz/corpus/$1 log=build/fuzz/$1.log extra=() timeout=20
    mkdir -p "$work" build/fuzz/artifacts
    case $name in
    console) extra=(-dict=fuzz/console.dict -max_len=8300) ;;
    socket) extra=(-dict=fuzz/console.dict -max_len=20000) timeout=60 ;;
    esac
    "$dir/murn_fuzz_$name" -max_total_time="$fuzz_seconds" -print_final_stats=1 -timeout="$timeout" -rss_limit_mb=2560 \
        -artifact_prefix="build/fuzz/artifacts/$name-" "${extra[@]}" "$work" "fuzz/corpus/$name" >"$log" 2>&1
    local status=$?
    local runs
    runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
    if [ $status -ne 0 ]; then
        echo "--- fuzz $name failed (exit $status):"
        grep -v -E '^#[0-9]+' "$log" | tail -n 60
        echo "fuzz $name: FAILED after ${runs:-?} executions" >"$log.summary"
        return 1
    fi
    echo "fuzz $name: ${runs:-?} executions in ${fuzz_seconds} s" >"$log.summary"
}

pass_fuzz() {
    local status=0 name running=0 pids=()
    configure_and_build fuzz || { result[fuzz]="build failed"; return 1; }
    rm -rf build/fuzz/artifacts
    for name in $fuzz_targets; do
        rm -f "build/fuzz/$name.log.summary"
        fuzz_target "$name" &
        pids+=($!)
        running=$((running + 1))
        if [ "$running" -ge "$fuzz_jobs" ]; then
            wait -n || status=1
            running=$((running - 1))
        fi
    done
    while [ "$running" -gt 0 ]; do
        wait -n || status=1
        running=$((running - 1))
    done
    local summaries=()
    for name in $fuzz_targets; do
        summaries+=("$(cat "build/fuzz/$name.log.summary" 2>/dev/null || echo "fuzz $name: no result")")
        grep -q FAILED "build/fuzz/$name.log.summary" 2>/dev/null && status=1
    done
    if find build/fuzz/artifacts -type f 2>/dev/null | grep -q .; then
        status=1
        summaries+=("artifacts: $(find build/fuzz/artifacts -type f | tr '\n' ' ')")
    fi
    result[fuzz]=$(IFS=';'; echo "${summaries[*]}")
    return $status
}

main() {
    local passes p start
    choose pass "${all_passes[*]}" "$@"
    passes=("${chosen[@]}")
    install_packages || { echo "could not install: ${packages[*]}" >&2; exit 1; }
    ensure_log_dir || { echo "could not create /log" >&2; exit 1; }

    for p in "${passes[@]}"; do
        echo "=== reliability: $p (-j $jobs)"
        start=$EPOCHREALTIME
        "pass_$p" || failed=1
        timing[$p]=$(seconds_since "$start")
        echo "=== reliability: $p: ${result[$p]} (${timing[$p]} s)"
    done

    echo "=== reliability summary"
    for p in "${passes[@]}"; do
        printf '%-9s %s s  %s\n' "$p" "${timing[$p]}" "${result[$p]}"
    done
    if [ $failed -eq 0 ]; then
        [ $made_reports_root -eq 1 ] && rm -rf "$reports_root"
        echo "reliability: all passes clean"
    else
        echo "reliability: FAILED (the checkers' report files: $reports_root)"
    fi
    return $failed
}

main "$@"
