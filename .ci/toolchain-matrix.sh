#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Client builds over every toolchain a client may use, each checking the FIP
# ids that fip_module_init gives against the declarations (.ci/matrix-client):
#   targets    x86_64 (native), i686 (cross, runs natively), armhf (cross, qemu-arm)
#   compilers  gcc 12, clang 14
#   LTO        none, -flto, clang's -flto=thin, and gcc's -flto -flto-partition=max
#              (one partition per symbol: gcc cannot keep the order there, so
#              its builds must be stopped, never run with wrong ids)
#   levels     -O0, -O2, -O3
#   linkers    GNU ld, gold, lld; each also with -ffunction-sections
#              -fdata-sections -Wl,--gc-sections ("+gc")
#   images     the client as an executable ("exe") and as a client shared
#              object loaded by an executable that declares nothing ("so")
#   late       the executable linked with FIP_MODULE's translation unit after
#              one that declares FIPs of the module: both checks must stop it
# Each build is checked twice: by scripts/murn-check-order after the link,
# and by the order guard that FIP_MODULE's constructor runs before main.
# A cell reads "ok" (ids as declared, both checks passed), "stop" (both
# checks stopped it, naming the module and the fix: loud, never wrong), "n/a"
# (this compiler, LTO mode and linker cannot link even a plain program), or a
# failure: "SILENT" (the program ran with ids that differ from the
# declarations), "BUILDCHECK" (the guard stopped what murn-check-order let
# through), "FALSECHECK" (murn-check-order refused a client with correct
# ids), "BUILD" (the client did not build), "RUN" (anything else).
# "exe/so" cells give both images. Exits non-zero on any failure.
# Usage: .ci/toolchain-matrix.sh [TARGET...]   (no argument: all three)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
root=$PWD

all_targets=(x86_64 i686 armhf)
compilers=(gcc clang)
levels=(O0 O2 O3)
linkers=(bfd gold lld)

compiler_command() {  # TARGET COMPILER
    case "$1:$2" in
    x86_64:gcc) echo gcc ;;
    x86_64:clang) echo clang ;;
    i686:gcc) echo i686-linux-gnu-gcc ;;
    i686:clang) echo clang --target=i686-linux-gnu ;;
    armhf:gcc) echo arm-linux-gnueabihf-gcc ;;
    armhf:clang) echo clang --target=arm-linux-gnueabihf ;;
    esac
}

runner() {  # TARGET
    [ "$1" = armhf ] && echo qemu-arm -L /usr/arm-linux-gnueabihf
    return 0
}

lto_modes() {  # COMPILER
    if [ "$1" = clang ]; then echo none full thin; else echo none full max; fi
}

lto_flag() {
    case "$1" in none) ;; full) echo -flto ;; thin) echo -flto=thin ;; max) echo -flto -flto-partition=max ;; esac
}

# -fuse-ld=: Debian's cross gcc looks for <triple>-ld.lld, which lld does not
# install; a directory holding ld.lld, searched first, stands in for it.
linker_flags() {  # COMPILER LINKER
    echo -fuse-ld="$2"
    [ "$1:$2" = gcc:lld ] && echo -B"$lld_dir/"
    return 0
}

# Whether COMPILER with these flags links and runs a plain program at all.
probe() {  # TARGET COMPILER LTO LINKER DIR
    local cc run
    read -ra cc <<<"$(compiler_command "$1" "$2")"
    read -ra run <<<"$(runner "$1")"
    mkdir -p "$5"
    printf 'int probe_value(void) { return 0; }\n' >"$5/probe_lib.c"
    printf 'int probe_value(void);\nint main(void) { return probe_value(); }\n' >"$5/probe_main.c"
    # shellcheck disable=SC2046
    "${cc[@]}" -O2 -fPIC $(lto_flag "$3") $(linker_flags "$2" "$4") -shared "$5/probe_lib.c" -o "$5/libprobe.so" &&
        "${cc[@]}" -O2 -fPIC $(lto_flag "$3") $(linker_flags "$2" "$4") "$5/probe_main.c" -L"$5" -lprobe \
            -Wl,-rpath,"$5" -o "$5/probe" &&
        timeout 60 "${run[@]}" "$5/probe"
}

# One client build and run; prints its result word.
cell() {  # TARGET COMPILER LTO LEVEL LINKER GC KIND DIR
    local target=$1 compiler=$2 lto=$3 level=$4 linker=$5 gc=$6 kind=$7 dir=$8
    local lib=$root/build/matrix-$target src=$root/.ci/matrix-client cc run flags
    read -ra cc <<<"$(compiler_command "$target" "$compiler")"
    read -ra run <<<"$(runner "$target")"
    # shellcheck disable=SC2207
    flags=(-"$level" -fPIC -std=c99 -Wall -Wextra -pedantic $(lto_flag "$lto") $(linker_flags "$compiler" "$linker")
           -I"$root/include" -I"$src")
    [ "$gc" = gc ] && flags+=(-ffunction-sections -fdata-sections "-Wl,--gc-sections")
    local parts=("$src/disk.c" "$src/disk_more.c" "$src/net.c" "$src/check.c")
    [ "$kind" = late ] && parts=("$src/disk_more.c" "$src/disk.c" "$src/net.c" "$src/check.c")
    mkdir -p "$dir"
    if [ "$kind" = so ]; then
        "${cc[@]}" "${flags[@]}" -shared "${parts[@]}" -L"$lib" -lmurn -Wl,-rpath,"$lib" -o "$dir/libmatrix.so" &&
            "${cc[@]}" "${flags[@]}" "$src/main.c" -L"$dir" -lmatrix -L"$lib" -lmurn \
                -Wl,-rpath,"$dir:$lib" -o "$dir/client"
    else
        "${cc[@]}" "${flags[@]}" "${parts[@]}" "$src/main.c" -L"$lib" -lmurn -Wl,-rpath,"$lib" -o "$dir/client"
    fi >"$dir/build.log" 2>&1 || { echo BUILD; return; }
    local image=$dir/client checked=yes status=0 ran
    [ "$kind" = so ] && image=$dir/libmatrix.so
    "$root/scripts/murn-check-order" "$image" >>"$dir/build.log" 2>&1 || checked=no
    (cd "$dir" && timeout 60 "${run[@]}" ./client) >"$dir/run.log" 2>&1 || status=$?
    if [ $status -eq 0 ] && grep -q '^ids ok$' "$dir/run.log"; then
        ran=ok
    elif grep -q '^murn: module disk: .* Fix: ' "$dir/run.log"; then
        ran=guard
    elif [ $status -eq 3 ]; then
        ran=SILENT
    else
        ran=RUN
    fi
    # Both checks must agree: murn-check-order at build time, the guard at load.
    case "$checked:$ran" in
    yes:ok) echo ok ;;
    no:guard) echo stop ;;
    yes:guard) echo BUILDCHECK ;;
    no:ok) echo FALSECHECK ;;
    *) echo "$ran" ;;
    esac
}

lld_dir=${MURN_MATRIX_LLD_DIR:-}
if [ "${1:-}" = --probe ]; then
    shift
    if probe "$@" >/dev/null 2>&1; then echo yes >"$5.result"; else echo no >"$5.result"; fi
    exit 0
fi
if [ "${1:-}" = --cell ]; then
    shift
    cell "$@" >"$8.result" 2>/dev/null
    exit 0
fi

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
    case " ${all_targets[*]} " in
    *" $t "*) ;;
    *) echo "unknown target $t (known: ${all_targets[*]})" >&2; exit 2 ;;
    esac
done

scripts/install-deps.sh clang lld binutils \
    gcc-i686-linux-gnu binutils-i686-linux-gnu libc6-i386 \
    gcc-arm-linux-gnueabihf binutils-arm-linux-gnueabihf libc6-armhf-cross qemu-user >/dev/null ||
    { echo "could not install the toolchains" >&2; exit 1; }
[ -d /log ] || mkdir -p /log 2>/dev/null || sudo mkdir -p /log

jobs=${JOBS:-$(nproc)}
start=$EPOCHREALTIME

# The library each target's clients link, built once per target.
for t in "${targets[@]}"; do
    toolchain=()
    [ "$t" = x86_64 ] || toolchain=(--toolchain "$root/cmake/toolchains/$t.cmake")
    if ! { cmake -S . -B "build/matrix-$t" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
               -DMURN_BUILD_TESTS=OFF -DMURN_BUILD_EXAMPLES=OFF &&
           cmake --build "build/matrix-$t" -j "$jobs" --target murn; } >"build/matrix-$t.log" 2>&1; then
        tail -n 40 "build/matrix-$t.log"
        echo "=== $t: the library did not build" >&2
        exit 1
    fi
done

work=$(mktemp -d /tmp/murn-matrix.XXXXXX)
trap 'rm -rf "$work"' EXIT
export MURN_MATRIX_LLD_DIR=$work/lld
mkdir -p "$MURN_MATRIX_LLD_DIR" && ln -s "$(command -v ld.lld)" "$MURN_MATRIX_LLD_DIR/ld.lld"

{
    for t in "${targets[@]}"; do
        for c in "${compilers[@]}"; do
            for l in $(lto_modes "$c"); do
                for k in "${linkers[@]}"; do
                    echo --probe "$t" "$c" "$l" "$k" "$work/probe.$t.$c.$l.$k"
                done
            done
        done
    done
} | xargs -P "$jobs" -L 1 "$0"

cells=()
for t in "${targets[@]}"; do
    for c in "${compilers[@]}"; do
        for l in $(lto_modes "$c"); do
            for o in "${levels[@]}"; do
                for k in "${linkers[@]}"; do
                    [ "$(cat "$work/probe.$t.$c.$l.$k.result")" = yes ] || continue
                    for g in plain gc; do
                        for i in exe so; do
                            cells+=("--cell $t $c $l $o $k $g $i $work/$t.$c.$l.$o.$k.$g.$i")
                        done
                    done
                    cells+=("--cell $t $c $l $o $k plain late $work/$t.$c.$l.$o.$k.plain.late")
                done
            done
        done
    done
done
printf '%s\n' "${cells[@]}" | xargs -P "$jobs" -L 1 "$0"

result() {  # CELL-NAME
    if [ -f "$work/$1.result" ]; then cat "$work/$1.result"; else echo n/a; fi
}

failures=0 passed=0 guarded=0 late_stopped=0
declare -A seen
for t in "${targets[@]}"; do
    echo
    printf "%-18s" "$t"
    for k in "${linkers[@]}"; do printf ' %-11s %-11s' "$k" "$k+gc"; done
    printf '  late: %s\n' "${linkers[*]}"
    for c in "${compilers[@]}"; do
        for l in $(lto_modes "$c"); do
            for o in "${levels[@]}"; do
                lto_label=""
                [ "$l" = none ] || lto_label=" lto=$l"
                printf '%-18s' "$c -$o$lto_label"
                late=()
                for k in "${linkers[@]}"; do
                    for g in plain gc; do
                        pair=""
                        for i in exe so; do
                            r=$(result "$t.$c.$l.$o.$k.$g.$i")
                            pair+="${pair:+/}$r"
                            case "$r" in
                            ok) passed=$((passed + 1)) ;;
                            stop) guarded=$((guarded + 1)) ;;
                            n/a) ;;
                            *) failures=$((failures + 1)); seen["$t.$c.$l.$o.$k.$g.$i"]=1 ;;
                            esac
                        done
                        printf ' %-11s' "$pair"
                    done
                    r=$(result "$t.$c.$l.$o.$k.plain.late")
                    late+=("$r")
                    case "$r" in
                    stop) late_stopped=$((late_stopped + 1)) ;;
                    n/a) ;;
                    *) failures=$((failures + 1)); seen["$t.$c.$l.$o.$k.plain.late"]=1 ;;
                    esac
                done
                printf '  %s\n' "${late[*]}"
            done
        done
    done
done

echo
for name in "${!seen[@]}"; do
    echo "=== $name: $(result "$name")"
    tail -n 15 "$work/$name/build.log" "$work/$name/run.log" 2>/dev/null
done
elapsed=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')
echo "toolchain matrix: ${passed} builds in declaration order, ${guarded} stopped out of order," \
    "${late_stopped} linked out of order and stopped, ${failures} failed (${elapsed} s)"
[ "$failures" -eq 0 ]
