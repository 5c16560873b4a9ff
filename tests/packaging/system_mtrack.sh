#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# MURN_MTRACK=system: murn built against the platform's allocator instead of
# its stand-in. A fake platform library, libmtrack.so.0 from the stand-in's
# source, is built in a scratch directory; murn is configured against it,
# built and installed into a scratch prefix, once naming the library by its
# path (and MURN_MTRACK_INCLUDE_DIR), once by its name with library and header
# on the compiler's search paths (LIBRARY_PATH, CPATH), as a platform SDK has
# them. Each time: libmurn.so and libmurn_ctl.so need libmtrack.so.0, no
# stand-in is installed, the CMake package and murn.pc name the platform's
# library, and the consumer project builds and runs (consumer.sh), the
# platform's library on the loader's path as on the platform.
# Usage: system_mtrack.sh SOURCE_DIR CXX READELF
set -euo pipefail
source=$1 cxx=$2 readelf=$3
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "$form: $*" >&2
    exit 1
}

platform=$scratch/platform
mkdir -p "$platform/lib" "$platform/include"
cp "$source/platform/mtrack.h" "$platform/include/"
"$cxx" -std=c++20 -O2 -fPIC -shared -fvisibility=hidden -DMTRACK_BUILDING_LIBRARY \
    -Wl,-soname,libmtrack.so.0 -o "$platform/lib/libmtrack.so.0" "$source/platform/mtrack.cpp"
ln -s libmtrack.so.0 "$platform/lib/libmtrack.so"

for form in path name; do
    build=$scratch/build-$form prefix=$scratch/prefix-$form
    case $form in
    path)
        options=(-DMURN_MTRACK_LIBRARY="$platform/lib/libmtrack.so" -DMURN_MTRACK_INCLUDE_DIR="$platform/include")
        link_item=$platform/lib/libmtrack.so
        search=()
        ;;
    name)
        options=(-DMURN_MTRACK_LIBRARY=mtrack)
        link_item=-lmtrack
        search=(LIBRARY_PATH="$platform/lib" CPATH="$platform/include")
        ;;
    esac
    env "${search[@]}" cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release \
        -DMURN_BUILD_TESTS=OFF -DMURN_BUILD_EXAMPLES=OFF -DMURN_MTRACK=system "${options[@]}" >"$scratch/log" 2>&1 ||
        { cat "$scratch/log" >&2; fail "configure failed"; }
    env "${search[@]}" cmake --build "$build" -j 4 >"$scratch/log" 2>&1 || { cat "$scratch/log" >&2; fail "build failed"; }
    cmake --install "$build" --prefix "$prefix" >/dev/null

    for lib in libmurn.so.0 libmurn_ctl.so.0; do
        file=$(find "$prefix" -name "$lib")
        [ -n "$file" ] || fail "$lib is not installed"
        "$readelf" -d "$file" | grep -q '(NEEDED).*\[libmtrack\.so\.0\]' ||
            fail "$lib does not need libmtrack.so.0: $("$readelf" -d "$file" | grep NEEDED)"
    done
    stand_in=$(find "$prefix" -name '*mtrack*')
    [ -z "$stand_in" ] || fail "a stand-in is installed: $stand_in"
    grep -qF "INTERFACE_LINK_LIBRARIES \"$link_item\"" "$(find "$prefix" -name murnTargets.cmake)" ||
        fail "murn::mtrack does not name $link_item"
    grep -qF -- "$link_item" "$(find "$prefix" -name murn.pc)" || fail "murn.pc does not name $link_item"
    echo "$form: libmurn.so needs libmtrack.so.0, no stand-in installed"

    env "${search[@]}" LD_LIBRARY_PATH="$platform/lib" "$here/consumer.sh" "$build" "$source" | sed "s/^/$form: /"
done
