#!/usr/bin/env bash
# Decodes every hostile file of tests/hostile/ in a process of its own under
# a virtual-memory limit and reports how far each one raised the peak
# resident size above what the caller holds (the file and the output buffer
# are not counted). For each case it prints
#   ratio = (rise - fixed - file) / picture
# where picture is the planar 4:2:0 size of the smaller of the header's and
# the SPS's picture, file the file's size (the pending packet may copy it
# once), and fixed what the engine costs for any stream: the rise of the
# smallest valid file less three of its pictures. A case fails on an
# unexpected status, on dying under the limit, or when its rise exceeds
# fixed + NOISE_BYTES + MAX_RATIO x picture + file (defaults 256 KiB and 3;
# the resident size of one process varies by about 150 KiB from run to
# run, which for a small picture is many pictures' worth; each case and
# the smallest valid file are measured RUNS times, default 7, and the median
# rise of each counts). Requests of another size than the image's
# (scaled_*) also cost the scaler's tables, in proportion to the request:
# their ratio is shown, not judged. The time of each case's decode (the
# library's calls, in microseconds) is shown next to the file's size.
#
#   scripts/memory-bounds.sh [BUILD_DIR]     (default out/build-release)
#
# THREADS=N decodes with N threads per decoder. Each thread beyond the
# first holds libavcodec's decoding state of its own (about 110 KiB), made
# at the first picture with wavefront rows, which the smallest file has
# none of: the allowance grows by THREAD_BYTES (default 160 KiB) a thread.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-out/build-release}
driver=$build/tests/hostile/hostile_decode
dir=$build/tests/hostile/bounds-files
limit_kb=${MEMORY_LIMIT_KB:-1048576}
[[ -x $driver ]] || cmake --build "$build" --target hostile_decode >/dev/null
python3 tests/hostile/make_hostile_files.py "$dir" >/dev/null

threads=${THREADS:-1}
measure_once() { (ulimit -v "$limit_kb"; "$driver" --threads="$threads" "$dir" "$1" 2>/dev/null | grep -v '^decode error') || true; }
# The median rise of RUNS runs of the case (default 7): the resident size
# of one process moves by a few pages either way from run to run (now and
# then by 150 KiB), and the median of both the case and the smallest valid
# file stays put where a single run, or the least of several, does not. A run
# that died or ended in an unexpected status is the answer at once.
measure() {
  local line verdict run lines=()
  for ((run = 0; run < ${RUNS:-7}; ++run)); do
    line=$(measure_once "$1")
    [[ -n $line ]] || return 0
    read -r _ _ _ verdict _ <<<"$line"
    if [[ $verdict != ok ]]; then
      echo "$line"
      return 0
    fi
    lines+=("$line")
  done
  # Field 6 is the rise.
  printf '%s\n' "${lines[@]}" | sort -n -k6,6 | sed -n "$(((${#lines[@]} + 1) / 2))p"
}

# name status S ok|UNEXPECTED rise R picture P file F us T
read -r _ _ _ _ _ base_rise _ base_picture _ _ _ _ < <(measure valid_still)
fixed=$((base_rise - 3 * base_picture))
max_ratio=${MAX_RATIO:-3}
noise=$((${NOISE_BYTES:-262144} + (threads - 1) * ${THREAD_BYTES:-163840}))
failed=0
printf '%-36s %6s %12s %8s %10s %10s\n' case status rise_bytes ratio file_bytes time_us
while IFS=$'\t' read -r name _; do
  line=$(measure "$name")
  if [[ -z $line ]]; then
    printf '%-36s %6s (died under ulimit -v %s KB)\n' "$name" "-" "$limit_kb"
    failed=1
    continue
  fi
  read -r _ _ status verdict _ rise _ picture _ file _ micros <<<"$line"
  ratio=$(awk -v r="$rise" -v f="$fixed" -v p="$picture" -v s="$file" \
    'BEGIN { x = (r - f - s) / p; printf "%.2f", x < 0 ? 0 : x }')
  mark=""
  if [[ $verdict != ok ]]; then
    mark="  <-- unexpected status"; failed=1
  elif [[ $name != scaled_* ]] && ((rise > fixed + noise + max_ratio * picture + file)); then
    mark="  <-- above ${max_ratio}x"; failed=1
  fi
  printf '%-36s %6s %12s %8s %10s %10s%s\n' "$name" "$status" "$rise" "$ratio" "$file" "$micros" \
    "$mark"
done <"$dir/cases.tsv"
echo "fixed engine cost: $fixed bytes"
exit $failed
