#!/usr/bin/env bash
# Checks what a built library takes from the system.
#
# OskeltDec.dll: imports from KERNEL32.dll and the C runtime (msvcrt.dll,
# the one mingw-w64's runtime targets) alone: FFmpeg, libstdc++, libgcc and
# winpthread are linked in, and nothing else of the system is called.
#
# libOskeltDec.so built with its own FFmpeg (OSKELT_FFMPEG=static): needs the
# C and C++ runtimes alone (GCC's among them, and a sanitizer's runtime in
# such a build), and leaves no FFmpeg name for the dynamic loader to bind.
set -euo pipefail
lib=$1
if [[ $lib == *.dll ]]; then
  allowed=$'KERNEL32.dll\nmsvcrt.dll'
  actual=$(x86_64-w64-mingw32-objdump -p "$lib" | awk '/DLL Name:/ {print $3}' | sort -u)
  if [[ "$actual" != "$allowed" ]]; then
    echo "imported DLLs differ from KERNEL32.dll and msvcrt.dll:"
    diff <(echo "$allowed") <(echo "$actual") || true
    exit 1
  fi
  echo "imports OK: $(echo "$actual" | paste -sd' ')"
  exit 0
fi

runtimes='^(libc\.so\.6|libm\.so\.6|libstdc\+\+\.so\.6|libgcc_s\.so\.1|libatomic\.so\.1|lib(a|ub|t)san\.so\.[0-9]+)$'
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
others=$(grep -Ev "$runtimes" <<<"$needed" || true)
ffmpeg_names=$(nm -D --undefined-only "$lib" | awk '{print $NF}' |
  grep -E '^(av|avcodec|avutil|sws|swscale|ff)_' || true)
if [[ -n $others || -n $ffmpeg_names ]]; then
  [[ -z $others ]] || echo "needs libraries beyond the C and C++ runtimes: $others" | paste -sd' '
  [[ -z $ffmpeg_names ]] || echo "leaves FFmpeg names to the dynamic loader: $ffmpeg_names" |
    paste -sd' '
  exit 1
fi
echo "imports OK: $(echo "$needed" | paste -sd' ')"
