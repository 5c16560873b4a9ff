#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# murn-sweep over one tick of the demo, from the release build: the report
# with the default action (fail) and with the demo's own first action rows
# (--action 1, which its error paths act on); a sweep of the demo's whole
# scripted story, with its HTML page; then the one-tick sweep's wall time
# with -j 1 and with -j of every processor (hyperfine).
# Usage: .ci/sweep.sh   Settings: JOBS (build parallelism; the processors)
# Exits non-zero when a sweep does (a run of the demo crashed or hung, or
# bad input) or the build fails.
set -uo pipefail
cd "$(dirname "$0")/.."
source .ci/common.sh

packages=(cmake make g++ hyperfine)
install_packages || { echo "could not install: ${packages[*]}" >&2; exit 1; }
ensure_log_dir || { echo "could not create /log" >&2; exit 1; }

build_preset release "${JOBS:-$(nproc)}" || exit 1

# The demo by its name, as the report then shows it.
export PATH=$PWD/build/release/examples/demo:$PATH
sweep=$PWD/build/release/tools/murn-run/murn-sweep
demo=(murn_demo --ticks 1 --tick-ms 0)
status=0

echo "--- murn-sweep -- ${demo[*]}"
"$sweep" -q -- "${demo[@]}" || status=1
echo "--- murn-sweep --action 1 -- ${demo[*]}"
"$sweep" -q --action 1 --json build/release/demo-sweep.json -- "${demo[@]}" || status=1

# The demo as it starts by default: its whole scripted story, about 4 s a
# run, all of them side by side.
echo "--- murn-sweep -- murn_demo"
TIMEFORMAT="the sweep took %R s with -j $(nproc)"
time "$sweep" -q --html build/release/demo-sweep.html -- murn_demo || status=1

echo "--- time of the sweep (--action 1), -j 1 and -j $(nproc)"
hyperfine --style basic --warmup 2 --runs 20 \
    "$sweep -q --action 1 -j 1 -- ${demo[*]}" \
    "$sweep -q --action 1 -j $(nproc) -- ${demo[*]}" || status=1
exit $status
