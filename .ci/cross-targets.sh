#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds murn and runs the whole test suite (client images and shared objects
# included) for the 32-bit targets, each in build/<target> from its preset:
#   i686     i386, Debian's cross compiler; the binaries run natively
#   armhf    32-bit ARM, little-endian, under qemu-arm
#   powerpc  32-bit PowerPC, big-endian, under qemu-ppc
# Usage: .ci/cross-targets.sh [all | TARGET...]   (no argument: all)
# Prints ctest's summary line and the elapsed time of every target; exits
# non-zero when any target fails to configure, build or pass.
set -uo pipefail
cd "$(dirname "$0")/.."
source .ci/common.sh

source .ci/cross-packages.sh
packages=("${cross_packages[@]}")
all_targets=(i686 armhf powerpc)

declare -A summary timing
failed=0

run_target() {
    local target=$1 jobs=$2 start build_start test_start log status=0
    log=$(mktemp)
    start=$EPOCHREALTIME
    echo "=== ${target}: configure"
    if ! cmake --preset "$target" >"$log" 2>&1; then
        cat "$log"
        summary[$target]="configure failed"
        status=1
    fi
    build_start=$EPOCHREALTIME
    if [ $status -eq 0 ]; then
        echo "=== ${target}: build (-j ${jobs})"
        if ! cmake --build --preset "$target" -j "$jobs" >"$log" 2>&1; then
            tail -n 60 "$log"
            summary[$target]="build failed"
            status=1
        fi
    fi
    local build_time
    build_time=$(seconds_since "$build_start")
    test_start=$EPOCHREALTIME
    if [ $status -eq 0 ]; then
        echo "=== ${target}: ctest (-j ${jobs})"
        ctest --preset "$target" -j "$jobs" 2>&1 | tee "$log"
        status=${PIPESTATUS[0]}
        summary[$target]=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
        [ -n "${summary[$target]}" ] || summary[$target]="ctest printed no summary"
    fi
    timing[$target]="build ${build_time} s, tests $(seconds_since "$test_start") s, total $(seconds_since "$start") s"
    rm -f "$log"
    echo "=== ${target}: ${summary[$target]} (${timing[$target]})"
    return $status
}

main() {
    local targets t
    choose target "${all_targets[*]}" "$@"
    targets=("${chosen[@]}")
    install_packages --all-in-ci || { echo "could not install: ${packages[*]}" >&2; exit 1; }
    ensure_log_dir || { echo "could not create /log" >&2; exit 1; }

    local jobs
    jobs=$(nproc)
    for t in "${targets[@]}"; do
        run_target "$t" "$jobs" || failed=1
    done

    echo "=== 32-bit targets"
    local passed=0 failed_tests=0 f n
    for t in "${targets[@]}"; do
        printf '%-8s %s (%s)\n' "$t" "${summary[$t]}" "${timing[$t]}"
        if [[ ${summary[$t]} =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
            f=${BASH_REMATCH[1]} n=${BASH_REMATCH[2]}
            passed=$((passed + n - f)) failed_tests=$((failed_tests + f))
        else
            failed_tests=$((failed_tests + 1))  # a target that never reached its tests
        fi
    done
    echo "cross: ${passed} passed, ${failed_tests} failed"
    return $failed
}

main "$@"
