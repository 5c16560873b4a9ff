#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building, testing and packaging murn needs on Debian 12.
# Extra package names given as arguments are installed with them.
set -euo pipefail

# python3-pytest runs the Python package's suite, python3-venv its pip
# installs; openssh-server gives it the loopback sshd its bridge tests start
# (the client, ssh-keygen, comes with it).
# chromium and a font: murn-sweep's HTML report checked in a headless browser.
# nlohmann-json3-dev: murn-sweep reads its JSON reports back (--rerun).
# gdb and valgrind: murn-run --under is tried with both.
# python3-pytest-xdist, parallel and rsync: a sweep's plan run as pytest tests
# over xdist workers, and as shards on loopback boards through GNU parallel
# (which sends files with rsync).
# libdw-dev: murn-sweep names the frames of crashes by function and line.
packages=(cmake make g++ gcc libgtest-dev libgmock-dev googletest pkg-config binutils dpkg-dev libedit-dev
    python3 python3-pytest python3-venv openssh-server chromium fonts-dejavu-core nlohmann-json3-dev gdb valgrind
    libdw-dev python3-pytest-xdist parallel rsync "$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
# Another apt or dpkg at work holds the package lock: wait for it (up to ten
# minutes) rather than fail.
lock_wait=(-o DPkg::Lock::Timeout=600)
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y "${missing[@]}"
