#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Footprint of libmurn.so beside libfiu: the sections of the libraries, and
# the resident set of a minimal client of each at rest (and of the same
# program with neither), three runs each. Uses the release build
# (build/release: cmake --preset release && cmake --build --preset release).
# Usage: bench/footprint.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
scripts/install-deps.sh libfiu-dev
[ -f "$build/libmurn.so" ] || { echo "no $build/libmurn.so: build the release preset first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
libs=("$build" "$build/platform" "$build/console")
rpath=$(IFS=:; echo "${libs[*]}")
cc -O2 -fPIC -Iinclude bench/footprint/murn_idle.c -o "$work/murn_idle" -L"$build" -lmurn -Wl,-rpath,"$rpath"
cc -O2 bench/footprint/fiu_idle.c -o "$work/fiu_idle" -lfiu
cc -O2 bench/footprint/plain_idle.c -o "$work/plain_idle"
fiu_lib=$(ldd "$work/fiu_idle" | awk '/libfiu/ {print $3}')
echo "sections (bytes):"
size "$build/libmurn.so" "$build/platform/libmurn_mtrack.so" "$fiu_lib"
echo "NEEDED of libmurn.so and its allocator:"
readelf -d "$build/libmurn.so" "$build/platform/libmurn_mtrack.so" | awk '/NEEDED/ {print "  " $NF}' | sort -u
echo "resident set at rest (three runs):"
for _ in 1 2 3; do
    "$work/plain_idle"
    "$work/murn_idle" &
    pid=$!
    wait "$pid"
    rm -f "/log/libmurn.$pid"
    "$work/fiu_idle"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
