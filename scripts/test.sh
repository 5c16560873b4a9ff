#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds murn and runs the whole test suite (debug preset, build/debug);
# run as root, it also fails when the tests leave anything in /log or /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# The library logs to /log/libmurn.<pid>; the tests read those files.
if [ ! -d /log ]; then
    if [ "$(id -u)" -eq 0 ]; then mkdir -p /log; else sudo mkdir -p /log && sudo chmod 1777 /log; fi
fi

jobs=$(nproc)
cmake --preset debug
cmake --build --preset debug -j "$jobs"
# Tests leave nothing behind in /log or /tmp: the suite runs in a /log and
# a /tmp of its own (root only), and fails listing whatever is left there.
build/debug/tests/with_private_log_and_tmp --check ctest --preset debug -j "$jobs"
