#!/usr/bin/env bash
# Runs a Windows console program under Wine in a prefix of our own
# (out/windows/wine unless WINEPREFIX is set), without Wine's debug output.
# The first run creates the prefix (a few seconds).
#
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENT...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/out/windows/wine}
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
exec /usr/lib/wine/wine64 "$@"
