#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A sweep's shard made by the i686 build (build/i686, from .ci/cross-targets.sh)
# merged with this machine's shards of the same plan, and refused where the
# program's FIPs or occasions differ: the x86-64 suite's case that needs
# both builds, which skips without the cross build, run here where it must
# not skip.
# Usage: .ci/cross-shards.sh   Settings: JOBS (build parallelism; the processors)
set -uo pipefail
cd "$(dirname "$0")/.."
source .ci/common.sh

ensure_log_dir || { echo "could not create /log" >&2; exit 1; }
if [ ! -x build/i686/tests/clients/murn-sweep ]; then
    echo "no i686 build at build/i686: run .ci/cross-targets.sh i686 first" >&2
    exit 1
fi
build_preset debug "${JOBS:-$(nproc)}" || exit 1
log=$(mktemp)
build/debug/tests/murn_tests --gtest_filter='Shard.OfAnotherMachinesBuildMerges' 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if grep -q '^\[  SKIPPED \]' "$log"; then
    echo "the case skipped: it must run beside the i686 build" >&2
    status=1
fi
rm -f "$log"
exit $status
