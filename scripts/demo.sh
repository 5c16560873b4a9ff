#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds murn and runs the demo end to end (the scripted story by default).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
if [ ! -d /log ]; then
    if [ "$(id -u)" -eq 0 ]; then mkdir -p /log; else sudo mkdir -p /log && sudo chmod 1777 /log; fi
fi
cmake --preset release -DMURN_BUILD_TESTS=OFF >/dev/null
# The build's chatter is shown only when it fails.
build_log=$(mktemp)
if ! cmake --build --preset release -j "$(nproc)" --target murn_demo murn_quickstart murnctl >"$build_log" 2>&1; then
    cat "$build_log" >&2
    rm -f "$build_log"
    exit 1
fi
rm -f "$build_log"
# Arguments go to the demo: --interactive, or --serve for murnctl.
case " $* " in
    *" --serve "*) echo "murnctl is build/release/console/murnctl/murnctl" ;;
esac
exec build/release/examples/demo/murn_demo "$@"
