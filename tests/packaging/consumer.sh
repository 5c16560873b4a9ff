#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the built tree into a scratch prefix and builds the consumer project
# against it twice, with find_package and with pkg-config and make, in C and
# C++; or (deb) builds the Debian packages, prints their control fields and
# files, unpacks them all into one scratch root and builds the consumer
# against that. Either way the installed files are checked first
# (installed_files.sh). Usage: consumer.sh BUILD_DIR SOURCE_DIR [install | deb]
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

consume() {  # consume PREFIX LIBDIR [PKG_CONFIG]
    local prefix=$1 libdir=$2 pkg_config=${3:-pkg-config}
    cmake -S "$source/examples/consumer" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$scratch/cmake-build" >/dev/null
    check "find_package, C" "$expected_c" "$scratch/cmake-build/consumer_c"
    check "find_package, C++" "$expected_cxx" "$scratch/cmake-build/consumer_cxx"
    cp -r "$source/examples/consumer" "$scratch/make-build"
    PKG_CONFIG_PATH="$libdir/pkgconfig" PKG_CONFIG=$pkg_config make -s -C "$scratch/make-build" >/dev/null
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
    "$(dirname "$0")/installed_files.sh" "$scratch/root" "$source" deb
    libdir=$(dirname "$(find "$scratch/root" -name 'libmurn.so' | head -n 1)")
    # The .pc files name /usr, where the packages install; here they are unpacked elsewhere.
    consume "$scratch/root/usr" "$libdir" "pkg-config --define-variable=prefix=$scratch/root/usr"
else
    cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
    "$(dirname "$0")/installed_files.sh" "$scratch/prefix" "$source" install
    libdir=$(dirname "$(find "$scratch/prefix" -name 'libmurn.so' | head -n 1)")
    # pkg-config's paths are the prefix's own, with nothing to clean up.
    cflags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags murn)
    [[ $cflags == "-I$scratch/prefix/include "* && $cflags != *..* ]] ||
        { echo "pkg-config --cflags murn gave: $cflags" >&2; exit 1; }
    consume "$scratch/prefix" "$libdir"
fi
