#!/usr/bin/env bash
# Checks that a built libOskeltDec.so exports exactly the interface's plain
# C names: no C++-mangled or internal symbol leaks out.
set -euo pipefail
lib=$1
expected=(
  create createX release releaseX
  oskeltCanDecode oskeltDecCreate oskeltDecCreateWithThreads oskeltDecDestroy oskeltDecGetVersion oskeltDecodeImage
  oskeltGetAdditionalInfo oskeltGetColorMap oskeltGetDelayTime oskeltParseHeader
)
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWVDdBbRr]$/ {print $3}' | sort -u)
want=$(printf '%s\n' "${expected[@]}" | sort -u)
if [[ "$actual" != "$want" ]]; then
  echo "exported symbols differ from the interface:"
  diff <(echo "$want") <(echo "$actual") || true
  exit 1
fi
echo "exports OK: ${#expected[@]} symbols"
