#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds murn's Debian packages (libmurn0, libmurn-dev, murn-tools) natively
# (release preset, build/release) and for the 32-bit targets (their presets,
# build/<target>), prints each package's control fields and files, and runs
# lintian on every package.
# Usage: .ci/packages.sh [all | TARGET...]   TARGET: native i686 armhf powerpc
# A target fails when it does not build or package, when a package's
# Architecture is not the target's or its libraries are outside the target's
# multiarch directory, or when lintian reports an error (E:).
set -uo pipefail
cd "$(dirname "$0")/.."

source .ci/cross-packages.sh
all_targets=(native i686 armhf powerpc)
declare -A preset=([native]=release [i686]=i686 [armhf]=armhf [powerpc]=powerpc)
# Debian's names of the targets; the native one is the machine's.
declare -A architecture=([i686]=i386 [armhf]=armhf [powerpc]=powerpc)
jobs=${JOBS:-$(nproc)}

declare -A result
failed=0

# Configures and builds the target's preset, then packages it into
# build/<preset>/packages.
build_packages() {
    local target=$1 dir=build/${preset[$1]} log
    log=$(mktemp)
    if ! cmake --preset "${preset[$target]}" >"$log" 2>&1 ||
        ! cmake --build --preset "${preset[$target]}" -j "$jobs" >"$log" 2>&1; then
        tail -n 60 "$log"
        rm -f "$log"
        result[$target]="build failed"
        return 1
    fi
    rm -rf "$dir/packages"
    if ! (cd "$dir" && cpack -G DEB -B "$PWD/packages") >"$log" 2>&1; then
        cat "$log"
        rm -f "$log"
        result[$target]="cpack failed"
        return 1
    fi
    rm -f "$log"
}

# Prints the package and checks its Architecture and where its libraries are.
check_package() {
    local deb=$1 arch=$2 multiarch=$3 status=0 misplaced
    tests/packaging/show_package.sh "$deb"
    if [ "$(dpkg-deb -f "$deb" Architecture)" != "$arch" ]; then
        echo "FAIL: $(basename "$deb"): Architecture $(dpkg-deb -f "$deb" Architecture), the target's is $arch"
        status=1
    fi
    # Shared libraries in the multiarch directory; murn-run's preloaded
    # libraries, private to the tools, in murn's own directory below it.
    misplaced=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -E '\.so(\.|$)' |
        grep -v -E "^\./usr/lib/$multiarch/([^/]*|murn/libmurn_(run|libc)\.so)$")
    if [ -n "$misplaced" ]; then
        echo "FAIL: $(basename "$deb"): libraries outside /usr/lib/$multiarch (and its murn/): $misplaced"
        status=1
    fi
    return $status
}

run_target() {
    local target=$1 arch multiarch debs deb status=0 lint errors
    echo "=== packages: $target (preset ${preset[$target]})"
    build_packages "$target" || return 1
    arch=${architecture[$target]:-$(dpkg --print-architecture)}
    multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
    debs=(build/"${preset[$target]}"/packages/*.deb)
    if [ ${#debs[@]} -ne 3 ]; then
        echo "FAIL: ${#debs[@]} packages, not 3: ${debs[*]}"
        status=1
    fi
    for deb in "${debs[@]}"; do
        check_package "$deb" "$arch" "$multiarch" || status=1
    done
    echo "--- lintian"
    lint=$(lintian --show-overrides "${debs[@]}" 2>&1 | grep -v '^running with root privileges')
    [ -z "$lint" ] || printf '%s\n' "$lint"
    errors=$(grep -c '^E:' <<<"$lint")
    [ "$errors" -eq 0 ] || status=1
    result[$target]="${#debs[@]} packages ($arch), lintian: $errors errors, $(grep -c '^W:' <<<"$lint") warnings, $(grep -c '^O:' <<<"$lint") overridden"
    [ $status -eq 0 ] || result[$target]+=" FAILED"
    return $status
}

main() {
    local targets=("$@") t passed=0
    if [ ${#targets[@]} -eq 0 ] || [ "${targets[0]}" = all ]; then
        targets=("${all_targets[@]}")
    fi
    for t in "${targets[@]}"; do
        [ -n "${preset[$t]:-}" ] || { echo "unknown target $t (known: ${all_targets[*]})" >&2; exit 2; }
    done
    scripts/install-deps.sh "${cross_packages[@]}" dpkg-dev lintian ||
        { echo "could not install the packages the builds and lintian need" >&2; exit 1; }

    for t in "${targets[@]}"; do
        run_target "$t" || failed=1
    done

    echo "=== Debian packages"
    for t in "${targets[@]}"; do
        printf '%-8s %s\n' "$t" "${result[$t]}"
        [[ ${result[$t]} == *FAILED* || ${result[$t]} == *failed* ]] || passed=$((passed + 1))
    done
    echo "packages: ${passed} passed, $(( ${#targets[@]} - passed )) failed"
    return $failed
}

main "$@"
