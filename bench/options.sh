# SPDX-License-Identifier: MIT
# The options every bench script takes: --smoke (each case briefly, for
# breakage only) and --build DIR (default build/bench). Sourced; sets smoke
# and build.
build=build/bench
smoke=0
while [ $# -gt 0 ]; do
    case "$1" in
        --smoke) smoke=1; shift ;;
        --build) build="$2"; shift 2 ;;
        *) echo "usage: $0 [--smoke] [--build DIR]" >&2; exit 2 ;;
    esac
done
