#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows program of the build under Wine: CTest's emulator for the Windows tests and the runner
# of the build's own tools. The Wine prefix (ZELVO_WINEPREFIX, by default one per user in the cache) is made
# on first use. Wine passes no QT_ variable on to Windows programs, so the one Qt Test needs to print
# anything (QT_FORCE_STDERR_LOGGING) is set in the prefix's environment.
set -euo pipefail
export WINEPREFIX=${ZELVO_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/zelvo/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
if [ ! -f "$WINEPREFIX/.zelvo-ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    exec 9>"$WINEPREFIX.lock"
    flock 9
    if [ ! -f "$WINEPREFIX/.zelvo-ready" ]; then
        rm -rf "$WINEPREFIX"
        wineboot --init >/dev/null 2>&1
        wine reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1 /f >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.zelvo-ready"
    fi
    exec 9>&-
fi
exec wine "$@"
