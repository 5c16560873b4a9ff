#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the built tree into a scratch prefix and builds the consumer project
# against it twice, with find_package and with pkg-config and make, in C and
# C++; or (deb) builds the Debian packages, prints their control fields and
# files, unpacks them all into one scratch root and builds the consumer
# against that. Usage: consumer.sh BUILD_DIR SOURCE_DIR [install | deb]
set -euo pipefail
build=$1 source=$2 mode=${3:-install}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

expected_c='before arming: saved
armed once: failed
after the firing: saved'
expected_cxx='in scope: failed
after scope: sent
console status: 0
armed by the console: failed
Total number of Actions for consumer: 1'

check() {  # check NAME EXPECTED COMMAND...
    local name=$1 expected=$2 out pid
    shift 2
    "$@" >"$scratch/out" &
    pid=$!
    wait "$pid"
    rm -f "/log/libmurn.$pid"  # the consumer's debug log
    out=$(cat "$scratch/out")
    if [ "$out" != "$expected" ]; then
        printf '%s printed:\n%s\nexpected:\n%s\n' "$name" "$out" "$expected" >&2
        exit 1
    fi
    echo "$name: ok"
}

consume() {  # consume PREFIX LIBDIR
    local prefix=$1 libdir=$2
    cmake -S "$source/examples/consumer" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$scratch/cmake-build" >/dev/null
    check "find_package, C" "$expected_c" "$scratch/cmake-build/consumer_c"
    check "find_package, C++" "$expected_cxx" "$scratch/cmake-build/consumer_cxx"
    cp -r "$source/examples/consumer" "$scratch/make-build"
    PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -C "$scratch/make-build" >/dev/null
    check "pkg-config, C" "$expected_c" "$scratch/make-build/consumer_c"
    check "pkg-config, C++" "$expected_cxx" "$scratch/make-build/consumer_cxx"
    rm -rf "$scratch/cmake-build" "$scratch/make-build"
}

if [ "$mode" = deb ]; then
    (cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
    debs=("$scratch"/package/*.deb)
    [ ${#debs[@]} -eq 3 ] || { echo "cpack made ${#debs[@]} packages, not 3: ${debs[*]##*/}" >&2; exit 1; }
    for deb in "${debs[@]}"; do
        "$(dirname "$0")/show_package.sh" "$deb"
        dpkg-deb -x "$deb" "$scratch/root"
    done
    libdir=$(dirname "$(find "$scratch/root" -name 'libmurn.so' | head -n 1)")
    consume "$scratch/root/usr" "$libdir"
else
    cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
    libdir=$(dirname "$(find "$scratch/prefix" -name 'libmurn.so' | head -n 1)")
    consume "$scratch/prefix" "$libdir"
fi
