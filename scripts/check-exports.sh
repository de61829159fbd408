#!/usr/bin/env bash
# Checks that a built libOskeltDec.so, or OskeltDec.dll, exports exactly the
# interface's plain C names: no C++-mangled or internal symbol leaks out.
set -euo pipefail
lib=$1
expected=(
  create createX release releaseX
  oskeltCanDecode oskeltDecCreate oskeltDecCreateWithThreads oskeltDecDestroy oskeltDecGetVersion
  oskeltDecodeImage oskeltDecodeImageInto oskeltDecodeImageRows oskeltGetAdditionalInfo
  oskeltImageTypeHasAlpha
  oskeltGetColorMap oskeltGetDelayTime oskeltParseHeader oskeltSetLogger oskeltStatusName
  oskeltStatusText
)
if [[ $lib == *.dll ]]; then
  # The export table's name list: "[ordinal] name" lines after its header.
  actual=$(x86_64-w64-mingw32-objdump -p "$lib" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | tail -n +2 |
    awk '$1 ~ /^\[/ {print $NF}' | sort -u)
else
  actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWVDdBbRr]$/ {print $3}' | sort -u)
fi
want=$(printf '%s\n' "${expected[@]}" | sort -u)
if [[ "$actual" != "$want" ]]; then
  echo "exported symbols differ from the interface:"
  diff <(echo "$want") <(echo "$actual") || true
  exit 1
fi
echo "exports OK: ${#expected[@]} symbols"
