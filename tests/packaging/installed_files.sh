#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The files an install (or the Debian packages, unpacked) put under ROOT:
# each one expected below, and each expected one there. The guide's pages
# and the man pages are expected from the source tree's docs/ (every .md
# but the developers' architecture.md, every .1), so that a page added there
# and left out by the install rules fails here.
# Usage: installed_files.sh ROOT SOURCE_DIR install|deb
set -euo pipefail
root=$1 source=$2 mode=$3
libdir=$(dirname "$(cd "$root" && find . -name 'libmurn.so' | head -n 1)")
libdir=${libdir#./}

# Patterns, paths from ROOT with the library directory as LIBDIR; a leading
# '?' marks a file only some configurations install (the bundled allocator).
if [ "$mode" = deb ]; then
    usr=usr/ docdir=usr/share/doc/libmurn-dev
else
    usr='' docdir=share/doc/murn
fi
expected=(
    "${usr}bin/murn-check-order" "${usr}bin/murn-run" "${usr}bin/murn-sweep" "${usr}bin/murnctl"
    "${usr}include/murn.h" "${usr}include/murn_ctl.h" "?${usr}include/murn/mtrack.h"
    LIBDIR/cmake/murn/murnConfig.cmake LIBDIR/cmake/murn/murnConfigVersion.cmake
    LIBDIR/cmake/murn/murnTargets.cmake "LIBDIR/cmake/murn/murnTargets-*.cmake"
    LIBDIR/libmurn.so LIBDIR/libmurn.so.0 "LIBDIR/libmurn.so.0.*"
    LIBDIR/libmurn_ctl.so LIBDIR/libmurn_ctl.so.0 "LIBDIR/libmurn_ctl.so.0.*"
    ?LIBDIR/libmurn_mtrack.so ?LIBDIR/libmurn_mtrack.so.0 "?LIBDIR/libmurn_mtrack.so.0.*"
    LIBDIR/murn/libmurn_run.so LIBDIR/murn/libmurn_libc.so LIBDIR/pkgconfig/murn.pc LIBDIR/pkgconfig/murn-ctl.pc
)
for page in "$source"/docs/*.md; do
    [ "$(basename "$page")" = architecture.md ] || expected+=("$docdir/$(basename "$page")")
done
for page in "$source"/docs/*.1; do
    expected+=("${usr}share/man/man1/$(basename "$page").gz")
done
if [ "$mode" = deb ]; then
    for package in libmurn0 libmurn-dev murn-tools; do
        expected+=("usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.Debian.gz"
                   "usr/share/lintian/overrides/$package")
    done
fi

mapfile -t installed < <(cd "$root" && find . \( -type f -o -type l \) | sed "s|^\./||; s|^$libdir/|LIBDIR/|" | sort)
status=0
declare -A matched=()
for file in "${installed[@]}"; do
    found=
    for pattern in "${expected[@]}"; do
        # shellcheck disable=SC2053  # the pattern is a glob on purpose
        if [[ $file == ${pattern#\?} ]]; then
            found=1 matched[$pattern]=1
        fi
    done
    [ -n "$found" ] || { echo "installed but not expected: $file" >&2; status=1; }
done
for pattern in "${expected[@]}"; do
    if [ -z "${matched[$pattern]:-}" ] && [ "${pattern:0:1}" != '?' ]; then
        echo "expected but not installed: $pattern" >&2
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "installed files ($mode): ${#installed[@]}, each expected"
exit "$status"
