#!/usr/bin/env bash
# Checks that a built OskeltDec.dll imports from KERNEL32.dll and the C
# runtime (msvcrt.dll, the one mingw-w64's runtime targets) alone: FFmpeg,
# libstdc++, libgcc and winpthread are linked in, and nothing else of the
# system is called.
set -euo pipefail
dll=$1
allowed=$'KERNEL32.dll\nmsvcrt.dll'
actual=$(x86_64-w64-mingw32-objdump -p "$dll" | awk '/DLL Name:/ {print $3}' | sort -u)
if [[ "$actual" != "$allowed" ]]; then
  echo "imported DLLs differ from KERNEL32.dll and msvcrt.dll:"
  diff <(echo "$allowed") <(echo "$actual") || true
  exit 1
fi
echo "imports OK: $(echo "$actual" | paste -sd' ')"
