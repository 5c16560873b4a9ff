#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints a Debian package's control fields and its files (links with their
# targets), indented under its name. Usage: show_package.sh DEB
set -euo pipefail
echo "package $(basename "$1"):"
dpkg-deb -f "$1" | sed '/^$/d; s/^/  /'
echo "  files:"
dpkg-deb -c "$1" | awk '{ print "    " $6 ($7 == "->" ? " -> " $8 : "") }'
