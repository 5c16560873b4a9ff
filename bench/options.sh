# SPDX-License-Identifier: MIT
# Sourced by the bench scripts with their arguments: --smoke sets smoke=1,
# --build DIR sets build (build/bench otherwise).
build=build/bench
smoke=0
while [ $# -gt 0 ]; do
    case "$1" in
        --smoke) smoke=1; shift ;;
        --build) build="$2"; shift 2 ;;
        *) echo "usage: $0 [--smoke] [--build DIR]" >&2; exit 2 ;;
    esac
done
