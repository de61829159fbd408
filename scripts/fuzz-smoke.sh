#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a short bounded time on its
# seeds; fails on the first finding. The seed is fixed, so a run repeats
# the mutations of an earlier run on the same corpus (a slower machine just
# gets through fewer of them). Seconds per target: $1 or
# FUZZ_SMOKE_SECONDS (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SMOKE_SECONDS:-20}}
build=out/build-fuzz
work=$(mktemp -d "${TMPDIR:-/tmp}/oskelt-fuzz-smoke.XXXXXX")
trap 'rm -rf "$work"' EXIT

scripts/fuzz-build.sh "$build"
scripts/fuzz-corpus.sh "$work"
for target in header image codec; do
  echo "== fuzz_$target for ${seconds}s"
  mkdir -p "$work/artifacts-$target"
  if ! "$build/fuzz/fuzz_$target" "$work/$target" -max_total_time="$seconds" -seed=1 -timeout=20 \
      -rss_limit_mb=3072 -max_len=32768 -dict=fuzz/oskelt.dict -close_fd_mask=3 \
      -artifact_prefix="$work/artifacts-$target/" >"$work/$target.log" 2>&1; then
    tail -60 "$work/$target.log"
    mkdir -p out/fuzz-smoke-findings
    cp "$work/artifacts-$target"/* out/fuzz-smoke-findings/ 2>/dev/null || true
    echo "fuzz_$target found a problem (inputs copied to out/fuzz-smoke-findings/)"
    exit 1
  fi
  grep -E '^#[0-9]+' "$work/$target.log" | tail -1
done
