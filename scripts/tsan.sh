#!/usr/bin/env bash
# Builds under ThreadSanitizer in build-tsan/ and runs, with no data race allowed:
# the concurrency test (eight threads, each with its own BlobAnalysis and ADC), and
# vellumor-inspect's --jobs path with --save and --overlay on the bundled images
# (several images at a time, each thread decoding, analysing, exporting its BMP and
# writing its overlay PNG).
#
# Neither the library, the hosts nor the concurrency test load OpenCV's image codecs (and
# with them GDAL and its own lock order). Only the calls made from OpenCV's uninstrumented
# thread pool are left unchecked (scripts/tsan.supp).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMOR_SANITIZE=thread \
  -DVELLUMOR_BUILD_EXAMPLES=ON -DVELLUMOR_BUILD_BENCHMARKS=OFF -DVELLUMOR_BUILD_PYTHON=OFF >/dev/null
cmake --build build-tsan -j "${BUILD_JOBS:-${JOBS:-$(nproc)}}" --target robustness_threads vellumor-inspect
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" build-tsan/tests/robustness/robustness_threads

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 exitcode=66 suppressions=$PWD/scripts/tsan.supp" \
  build-tsan/bin/vellumor-inspect --features data/features.txt --rule data/rule.txt --pitch 16 --threshold 14 \
  --jobs 4 --save "$out/saved" --overlay "$out/overlays" --csv --list data/multi/images-x16.txt >"$out/rows.csv"
saved=$(find "$out/saved" -name '*.bmp' | wc -l)
overlays=$(find "$out/overlays" -name '*.png' | wc -l)
images=$(wc -w <data/multi/images-x16.txt)
if [[ $saved -ne $images || $overlays -ne $images ]]; then
  echo "tsan: --jobs with --save and --overlay wrote $saved analysed images and $overlays overlays for $images images" >&2
  exit 1
fi
echo "tsan: no data race; --jobs 4 with --save and --overlay on $images images"
