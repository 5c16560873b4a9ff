#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole suite as an optimised build, with gcc, with clang and with gcc
# linked by lld: warnings and behaviour that only the optimiser or another
# linker brings out are caught here.
# Build trees: build/ci-release, build/ci-clang, build/ci-lld (presets). Usage:
# .ci/optimised.sh [PRESET...]   (no argument: ci-release ci-clang ci-lld)
set -uo pipefail
cd "$(dirname "$0")/.."

# The compilers and linkers the presets name, on a fresh Debian 12 machine.
scripts/install-deps.sh clang lld || { echo "could not install clang and lld" >&2; exit 1; }

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(ci-release ci-clang ci-lld)
jobs=${JOBS:-$(nproc)}
failed=0
for preset in "${presets[@]}"; do
    log=$(mktemp)
    echo "=== ${preset}"
    if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "=== ${preset}: build failed"
        failed=1
    elif ! ctest --preset "$preset" -j "$jobs" >"$log" 2>&1; then
        grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$log" | tail -n 80
        echo "=== ${preset}: tests failed"
        failed=1
    else
        echo "=== ${preset}: $(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)"
    fi
    rm -f "$log"
done
exit $failed
