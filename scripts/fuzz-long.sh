#!/usr/bin/env bash
# Long fuzzing session: every target for SECONDS seconds with JOBS parallel
# worker processes each (libFuzzer fork mode, which carries on after a
# finding), all targets at the same time. Corpora grow in
# out/fuzz-work/corpus/<target>, findings land in
# out/fuzz-work/artifacts/<target>/, logs in out/fuzz-work/logs/.
#
#   scripts/fuzz-long.sh [SECONDS per target, default 900] [JOBS per target, default 2]
#
# FUZZ_FLAGS adds libFuzzer flags (e.g. -use_value_profile=1).
#
# The header target is shallow and fast: it gets half the jobs (at least
# one), so the whole session uses about 2.5 x JOBS cores.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-900}
jobs=${2:-2}
build=out/build-fuzz
work=out/fuzz-work

scripts/fuzz-build.sh "$build"
scripts/fuzz-corpus.sh "$work/corpus"
mkdir -p "$work/logs"
# Fork mode starts its workers from the program file again and again: run
# from a copy, so that a rebuild meanwhile doesn't change the programs.
mkdir -p "$work/bin"
cp "$build"/fuzz/fuzz_header "$build"/fuzz/fuzz_image "$build"/fuzz/fuzz_codec "$work/bin/"

pids=()
for target in header image codec; do
  case $target in
    header) max_len=65536; n=$(( jobs / 2 > 0 ? jobs / 2 : 1 )) ;;
    *) max_len=32768; n=$jobs ;;
  esac
  mkdir -p "$work/artifacts/$target"
  "$work/bin/fuzz_$target" "$work/corpus/$target" \
    -fork="$n" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -max_len="$max_len" \
    -dict=fuzz/oskelt.dict -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$target/" ${FUZZ_FLAGS:-} \
    >"$work/logs/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
for target in header image codec; do
  echo "== $target: $(grep -E '^#[0-9]+' "$work/logs/$target.log" | tail -1)"
  echo "   findings: $(ls "$work/artifacts/$target" | wc -l)"
done
exit $status
