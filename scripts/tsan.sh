#!/usr/bin/env bash
# Builds the concurrency test under ThreadSanitizer in build-tsan/ and runs it:
# eight threads, each with its own BlobAnalysis and ADC, must show no data race.
#
# One report is suppressed: GDAL, which OpenCV's image codecs load, takes two of
# its own mutexes in both orders while it registers its drivers on the main
# thread; that lock order lies wholly inside GDAL.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMOR_SANITIZE=thread \
  -DVELLUMOR_BUILD_EXAMPLES=OFF -DVELLUMOR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan -j "${BUILD_JOBS:-${JOBS:-$(nproc)}}" --target robustness_threads
printf 'deadlock:libgdal.so\n' > build-tsan/tsan-suppressions.txt
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(pwd)/build-tsan/tsan-suppressions.txt" \
  build-tsan/tests/robustness/robustness_threads
