# SPDX-License-Identifier: MIT
# What the CI scripts share; sourced by them.
# shellcheck shell=bash

# Installs those of the Debian packages in the array `packages` that are
# missing. With --all-in-ci, a CI run (CI=true) installs every one of them,
# present or not.
install_packages() {
    local all=0 missing=() p sudo_cmd=()
    if [ "${1:-}" = --all-in-ci ] && [ "${CI:-}" = true ]; then all=1; fi
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ] && [ $all -eq 0 ]; then return 0; fi
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    # Another apt or dpkg at work holds the package lock: wait for it (up to
    # ten minutes), as scripts/install-deps.sh does.
    local lock_wait=(-o DPkg::Lock::Timeout=600)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "installing: ${missing[*]}"
        "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -q || return 1
    fi
    [ $all -eq 1 ] && missing=("${packages[@]}")
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -q --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# The library logs to /log/libmurn.<pid>; the tests read those files.
ensure_log_dir() {
    [ -d /log ] && return 0
    if [ "$(id -u)" -eq 0 ]; then mkdir -p /log; else sudo mkdir -p /log && sudo chmod 1777 /log; fi
}

# build_preset PRESET JOBS: configures and builds the preset, printing
# nothing unless it fails, then the tail of what it printed.
build_preset() {
    local log status=0
    log=$(mktemp)
    { cmake --preset "$1" && cmake --build --preset "$1" -j "$2"; } >"$log" 2>&1 || status=1
    [ $status -eq 0 ] || tail -n 60 "$log"
    rm -f "$log"
    return $status
}

seconds_since() {
    awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'
}

# choose WHAT "KNOWN..." [all | ITEM...]: sets the array `chosen` to the
# items asked for (every known one for none or "all"); exits 2 naming an
# unknown one.
choose() {
    local what=$1 known=$2 item
    shift 2
    chosen=("$@")
    if [ ${#chosen[@]} -eq 0 ] || [ "${chosen[0]}" = all ]; then
        read -ra chosen <<<"$known"
    fi
    for item in "${chosen[@]}"; do
        case " $known " in
        *" $item "*) ;;
        *) echo "unknown $what $item (known: $known)" >&2; exit 2 ;;
        esac
    done
}
