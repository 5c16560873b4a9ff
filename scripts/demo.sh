#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds murn and runs the demo end to end: by default the scripted story,
# then one tick of the demo under murn-run with a fault armed from its start.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
if [ ! -d /log ]; then
    if [ "$(id -u)" -eq 0 ]; then mkdir -p /log; else sudo mkdir -p /log && sudo chmod 1777 /log; fi
fi
cmake --preset release -DMURN_BUILD_TESTS=OFF >/dev/null
# The build's chatter is shown only when it fails.
build_log=$(mktemp)
if ! cmake --build --preset release -j "$(nproc)" --target murn_demo murn_quickstart murnctl murn-run murn-sweep >"$build_log" 2>&1; then
    cat "$build_log" >&2
    rm -f "$build_log"
    exit 1
fi
rm -f "$build_log"
demo=build/release/examples/demo/murn_demo
# Arguments go to the demo: --interactive, or --serve for murnctl.
if [ $# -gt 0 ]; then
    case " $* " in
        *" --serve "*) echo "murnctl is build/release/tools/murnctl/murnctl" ;;
    esac
    exec "$demo" "$@"
fi
"$demo"
# The demo knows nothing of this: murn-run arms sensor 3's read error (twice,
# so the reading is lost) the moment the demo initialises module sensor.
start_up_fault='enable sensor read_fails action=1 repeat=2 data=sensor=3'
echo
echo "=== the demo again, one tick, with a fault armed from its start:"
echo "\$ build/release/tools/murn-run/murn-run --arm '$start_up_fault' -- $demo --ticks 1 --tick-ms 0"
exec build/release/tools/murn-run/murn-run --arm "$start_up_fault" -- "$demo" --ticks 1 --tick-ms 0
