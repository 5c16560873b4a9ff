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

source .ci/cross-packages.sh
packages=("${cross_packages[@]}")
all_targets=(i686 armhf powerpc)

install_packages() {
    local missing=() p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ] && [ "${CI:-}" != true ]; then
        return 0
    fi
    local sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "installing: ${missing[*]}"
        "${sudo_cmd[@]}" apt-get update -q || return 1
    fi
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends \
        "${packages[@]}" >/dev/null || return 1
}

# The library logs to /log/libmurn.<pid>; the tests read those files.
ensure_log_dir() {
    [ -d /log ] && return 0
    if [ "$(id -u)" -eq 0 ]; then mkdir -p /log; else sudo mkdir -p /log && sudo chmod 1777 /log; fi
}

seconds_since() {
    awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'
}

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
    local targets=("$@") t
    if [ ${#targets[@]} -eq 0 ] || [ "${targets[0]}" = all ]; then
        targets=("${all_targets[@]}")
    fi
    for t in "${targets[@]}"; do
        case " ${all_targets[*]} " in
        *" $t "*) ;;
        *) echo "unknown target $t (known: ${all_targets[*]})" >&2; exit 2 ;;
        esac
    done
    install_packages || { echo "could not install: ${packages[*]}" >&2; exit 1; }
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
