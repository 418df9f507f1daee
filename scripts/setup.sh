#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that a group of tasks needs; quiet and quick when all are present.
# Usage: scripts/setup.sh build [run] [test] [bench]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
want=()
for group in "$@"; do
    line=$(grep -E "^${group} " "$here/packages.txt" || true)
    [ -n "$line" ] || { echo "setup.sh: unknown group '$group'" >&2; exit 2; }
    read -r -a pkgs <<<"${line#* }"
    want+=("${pkgs[@]}")
done
missing=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
