#!/usr/bin/env bash
# Builds the libFuzzer harnesses in build-fuzz/ and runs each one for SECONDS
# seconds (default 20) on a copy of its corpus, made in the build folder: the
# committed seeds of fuzz/corpus/<harness>/, the kept reproducers of
# fuzz/regressions/<harness>/ and the sample files of data/ that fit the harness.
# Prints executions and time per harness; exits non-zero when any harness found
# a crash (its reproducer is then in build-fuzz/runs/<harness>/artifacts/).
#
#   bash fuzz/run.sh          # 20 s per harness, as CI runs it
#   bash fuzz/run.sh 600      # a longer run: ten minutes per harness
#   HARNESSES="image_file memory_image" bash fuzz/run.sh 300   # some harnesses only
#
# A reproducer is replayed with: build-fuzz/fuzz/fuzz_<harness> <file>
# Keep it as a regression case by copying it to fuzz/regressions/<harness>/; the
# robustness tests replay every file there.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
build=build-fuzz
all_harnesses="parameter_file sample_files selection_config image_list image_file memory_image"
harnesses=${HARNESSES:-$all_harnesses}

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELLUMOR_BUILD_FUZZERS=ON -DBUILD_TESTING=OFF \
  -DVELLUMOR_BUILD_EXAMPLES=OFF -DVELLUMOR_BUILD_BENCHMARKS=OFF >/dev/null
targets=()
for h in $harnesses; do targets+=("fuzz_$h"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null

# Selector byte of the image harness: extension (byte % 5), direction ((byte / 5) % 2)
# and pitch (4 + (byte / 10) / 2). Prints nothing for an extension it does not read.
image_selector() {
  local extension=$1 direction=$2 pitch=$3 code
  case "${extension,,}" in
    bmp) code=0 ;; png) code=1 ;; tif|tiff) code=2 ;; pgm) code=3 ;; jpg|jpeg) code=4 ;; *) return 0 ;;
  esac
  awk -v c="$code" -v d="$direction" -v p="$pitch" \
    'BEGIN { m = int((p - 4) * 2 + 0.5); if (m < 0) m = 0; if (m > 24) m = 24; print c + 5 * d + 10 * m }'
}

# Writes an image file with its selector byte in front, if it is small enough to fuzz.
add_image_seed() {
  local file=$1 direction=$2 pitch=$3 corpus=$4 selector
  selector=$(image_selector "${file##*.}" "$direction" "$pitch")
  # Large images only slow the fuzzer down; its max_len would cut them anyway.
  if [[ -n "$selector" && $(stat -c %s "$file") -le 65536 ]]; then
    { printf "\\$(printf '%03o' "$selector")"; cat "$file"; } > "$corpus/data_$(basename "$file").seed"
  fi
}

# Adds the sample files of data/ that suit a harness to its corpus copy.
add_data_seeds() {
  local harness=$1 corpus=$2 f
  [[ -d data ]] || return 0
  case "$harness" in
    parameter_file)
      for f in data/*.txt; do
        if [[ -f "$f" ]] && grep -q '^NumInput=' "$f"; then cp "$f" "$corpus/data_$(basename "$f")"; fi
      done ;;
    selection_config)
      if [[ -f data/features.txt && -f data/rule.txt ]]; then
        { cat data/features.txt; printf '|'; cat data/rule.txt; } > "$corpus/data_features_rule.txt"
      fi ;;
    image_list)
      for f in data/*.txt; do
        if [[ -f "$f" ]] && ! grep -qE '^(NumInput=|Operation=|M_)' "$f"; then cp "$f" "$corpus/data_$(basename "$f")"; fi
      done ;;
    image_file)
      for f in data/*; do
        if [[ -f "$f" ]]; then add_image_seed "$f" 0 4 "$corpus"; fi
      done
      # Folders named after their scan: x16 holds images of pitch 16 along X, y12.5 of 12.5 along Y.
      local folder direction
      for folder in data/x* data/y*; do
        [[ -d "$folder" ]] || continue
        direction=0
        if [[ "$(basename "$folder")" == y* ]]; then direction=1; fi
        for f in $(ls "$folder" | head -3); do
          add_image_seed "$folder/$f" "$direction" "$(basename "$folder" | cut -c2-)" "$corpus"
        done
      done ;;
  esac
}

max_len() {
  case "$1" in
    image_file) echo 65536 ;; parameter_file|image_list) echo 16384 ;; *) echo 4096 ;;
  esac
}

failed=()
printf '%-18s %12s %8s  %s\n' harness executions seconds result
for h in $harnesses; do
  # Absolute paths: each harness works in a temporary directory of its own.
  work="$(pwd)/$build/runs/$h"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts" "$work/tmp"
  for d in "fuzz/corpus/$h" "fuzz/regressions/$h"; do
    if [[ -d "$d" ]] && compgen -G "$d/*" >/dev/null; then cp "$d"/* "$work/corpus/"; fi
  done
  add_data_seeds "$h" "$work/corpus"

  status=0
  TMPDIR="$work/tmp" \
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/fuzz_$h" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 \
      -max_len="$(max_len "$h")" -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log.txt" 2>&1 || status=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log.txt" | grep -o '[0-9]*$' || true)
  if [[ -z "$execs" ]]; then
    execs=$(grep -oE '^#[0-9]+' "$work/log.txt" | tail -1 | tr -d '#' || true)
  fi
  # libFuzzer reports its time only when it ends normally.
  elapsed=$(grep -oE 'Done [0-9]+ runs in [0-9]+ second' "$work/log.txt" | grep -oE '[0-9]+ second' | grep -oE '[0-9]+' || echo "-")
  if [[ $status -eq 0 ]]; then
    result=ok
  else
    result="FAILED (exit $status): $(ls "$work/artifacts" 2>/dev/null | head -1)"
    failed+=("$h")
  fi
  printf '%-18s %12s %8s  %s\n' "$h" "${execs:-?}" "$elapsed" "$result"
  if [[ $status -ne 0 ]]; then
    grep -E 'ERROR|check failed|SUMMARY|#[0-9]+ 0x' "$work/log.txt" | head -20 | sed 's/^/    /'
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "Harnesses that crashed: ${failed[*]} (logs and reproducers under $build/runs/)" >&2
  exit 1
fi
