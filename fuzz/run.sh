#!/usr/bin/env bash
# Builds the libFuzzer harnesses in build-fuzz/ and fuzzes them, each on a copy
# of its corpus: the committed seeds of fuzz/corpus/<harness>/, the kept
# reproducers of fuzz/regressions/<harness>/ and the sample files of data/ that
# fit the harness. The harnesses write their files into a temporary folder on
# /dev/shm where it exists (a file system in memory: no disk in the loop).
#
#   bash fuzz/run.sh          # 20 s per harness, one after the other, as CI runs it
#   bash fuzz/run.sh 600      # a longer run: ten minutes per harness
#   HARNESSES="image_file memory_image" bash fuzz/run.sh 300   # some harnesses only
#   bash fuzz/run.sh --long 2 # a campaign of at most 2 hours (see below)
#
# The short mode prints executions and time per harness and exits non-zero when
# any harness found a crash (its reproducer is then in
# build-fuzz/runs/<harness>/artifacts/).
#
# The campaign (--long HOURS) runs CAMPAIGN_JOBS fuzzer processes at once
# (default 6, one core each) until every harness has CAMPAIGN_RUNS executions
# (default 10,000,000) or the hours are over, whichever comes first; it stops by
# itself. Work is handed out in slices of at most CAMPAIGN_SLICE seconds (default
# 600), always to the harness furthest behind, so fast harnesses finish early and
# leave their cores to the slow ones. Each harness keeps one corpus in
# build-fuzz/campaign/<harness>/ that its slices share and grow; the binaries are
# copied there first, so rebuilding meanwhile changes nothing. The campaign ends
# with a table of executions, coverage and crashes per harness in
# build-fuzz/campaign/summary.txt, and exits non-zero when any harness crashed.
#
# A reproducer is replayed with: build-fuzz/fuzz/fuzz_<harness> <file>
# Keep it as a regression case by copying it to fuzz/regressions/<harness>/; the
# robustness tests replay every file there.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=short
seconds=20
if [[ ${1:-} == --long ]]; then
  mode=long
  hours=${2:?"--long needs the number of hours, e.g. --long 1.5"}
elif [[ -n ${1:-} ]]; then
  seconds=$1
fi
build=build-fuzz
all_harnesses="parameter_file sample_files selection_config image_list image_file memory_image verdict_file calibration_file"
harnesses=${HARNESSES:-$all_harnesses}

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELLUMOR_BUILD_FUZZERS=ON -DBUILD_TESTING=OFF \
  -DVELLUMOR_BUILD_EXAMPLES=OFF -DVELLUMOR_BUILD_BENCHMARKS=OFF >/dev/null
targets=()
for h in $harnesses; do targets+=("fuzz_$h"); done
cmake --build "$build" -j "${BUILD_JOBS:-${JOBS:-$(nproc)}}" --target "${targets[@]}" >/dev/null

# A fresh temporary folder for the harnesses' files, in memory where possible.
make_temporary() {
  local base=/dev/shm
  [[ -d $base && -w $base ]] || base=$1
  mkdir -p "$base"
  mktemp -d "$base/vellumor-fuzz-XXXXXX"
}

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
    verdict_file)
      if [[ -f data/verdict.txt ]]; then cp data/verdict.txt "$corpus/data_verdict.txt"; fi ;;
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

# Seeds of a harness into a corpus folder.
seed_corpus() {
  local h=$1 corpus=$2 d
  mkdir -p "$corpus"
  for d in "fuzz/corpus/$h" "fuzz/regressions/$h"; do
    if [[ -d "$d" ]] && compgen -G "$d/*" >/dev/null; then cp "$d"/* "$corpus/"; fi
  done
  add_data_seeds "$h" "$corpus"
}

# Executions, coverage and corpus size that a libFuzzer log reports last.
log_executions() {
  local n
  n=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$1" | grep -o '[0-9]*$' | tail -1 || true)
  [[ -n $n ]] || n=$(grep -oE '^#[0-9]+' "$1" | tail -1 | tr -d '#' || true)
  echo "${n:-0}"
}
log_coverage() { grep -oE 'cov: [0-9]+' "$1" | tail -1 | grep -oE '[0-9]+' || echo 0; }

# Runs one harness: fuzz_run HARNESS SECONDS RUNS CORPUS ARTIFACTS LOG [BINARY]
fuzz_run() {
  local h=$1 span=$2 runs=$3 corpus=$4 artifacts=$5 log=$6 binary=${7:-$build/fuzz/fuzz_$1} tmp status=0
  tmp=$(make_temporary "$(dirname "$log")/tmp")
  # libFuzzer checks its time between inputs; the outer limit only catches a hung process.
  TMPDIR="$tmp" \
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    timeout -k 30 $((span + 120)) "$binary" -max_total_time="$span" -runs="$runs" -timeout=30 \
      -rss_limit_mb=3072 -max_len="$(max_len "$h")" -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 || status=$?
  rm -rf "$tmp"
  return $status
}

short_mode() {
  local failed=() h work status execs elapsed result
  printf '%-18s %12s %8s  %s\n' harness executions seconds result
  for h in $harnesses; do
    # Absolute paths: each harness works in a temporary directory of its own.
    work="$(pwd)/$build/runs/$h"
    rm -rf "$work"
    mkdir -p "$work/artifacts"
    seed_corpus "$h" "$work/corpus"
    status=0
    fuzz_run "$h" "$seconds" -1 "$work/corpus" "$work/artifacts" "$work/log.txt" || status=$?
    execs=$(log_executions "$work/log.txt")
    # libFuzzer reports its time only when it ends normally.
    elapsed=$(grep -oE 'Done [0-9]+ runs in [0-9]+ second' "$work/log.txt" | grep -oE '[0-9]+ second' | grep -oE '[0-9]+' || echo "-")
    if [[ $status -eq 0 ]]; then
      result=ok
    else
      result="FAILED (exit $status): $(ls "$work/artifacts" 2>/dev/null | head -1)"
      failed+=("$h")
    fi
    printf '%-18s %12s %8s  %s\n' "$h" "$execs" "$elapsed" "$result"
    if [[ $status -ne 0 ]]; then
      grep -E 'ERROR|check failed|SUMMARY|#[0-9]+ 0x' "$work/log.txt" | head -20 | sed 's/^/    /'
    fi
  done
  if [[ ${#failed[@]} -gt 0 ]]; then
    echo "Harnesses that crashed: ${failed[*]} (logs and reproducers under $build/runs/)" >&2
    exit 1
  fi
}

# ---- Campaign ---------------------------------------------------------------
# State per harness in $campaign/<h>/: done (executions of finished slices),
# running (slices now running), slices/ (one log per slice), artifacts/, corpus/.

campaign_pick() {  # prints the harness furthest behind that still needs runs, or nothing
  local h best="" best_done=0 d r
  for h in $harnesses; do
    d=$(cat "$campaign/$h/done"); r=$(cat "$campaign/$h/running")
    (( d + r * slice_estimate[$h] < target )) || continue
    if [[ -z $best ]] || (( d + r * slice_estimate[$h] < best_done )); then
      best=$h; best_done=$(( d + r * slice_estimate[$h] ))
    fi
  done
  echo "$best"
}

# Adds a number to a state file.
add_to() { echo $(( $(cat "$1") + $2 )) > "$1"; }

campaign_worker() {
  local worker=$1 h left span runs slice log status execs lock started
  exec {lock}>"$campaign/lock"
  while :; do
    left=$(( deadline - $(date +%s) ))
    (( left > 60 )) || return 0
    flock "$lock"
    h=$(campaign_pick)
    [[ -z $h ]] || add_to "$campaign/$h/running" 1
    flock -u "$lock"
    [[ -n $h ]] || return 0
    span=$(( left < slice_seconds ? left : slice_seconds ))
    runs=$(( target - $(cat "$campaign/$h/done") ))
    (( runs > 1000 )) || runs=1000
    slice=$(date -u +%Y%m%d-%H%M%S)-w$worker
    log="$campaign/$h/slices/$slice.log"
    status=0
    started=$(date +%s)
    fuzz_run "$h" "$span" "$runs" "$campaign/$h/corpus" "$campaign/$h/artifacts" "$log" \
      "$campaign/bin/fuzz_$h" || status=$?
    execs=$(log_executions "$log")
    flock "$lock"
    add_to "$campaign/$h/done" "$execs"
    add_to "$campaign/$h/running" -1
    echo "$slice $execs $(( $(date +%s) - started )) $status" >> "$campaign/$h/slices.txt"
    flock -u "$lock"
  done
}

campaign_summary() {
  local h execs cov corpus crashes seconds
  {
    echo "Campaign $(cat "$campaign/started") to $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(cat "$campaign/commit"), $jobs processes"
    printf '%-18s %12s %9s %8s %8s %8s\n' harness executions process-s exec/s coverage crashes
    for h in $harnesses; do
      execs=$(cat "$campaign/$h/done")
      seconds=$(awk '{ s += $3 } END { print s + 0 }' "$campaign/$h/slices.txt" 2>/dev/null || echo 0)
      cov=$(for f in "$campaign/$h"/slices/*.log; do [[ -f $f ]] && log_coverage "$f"; done | sort -n | tail -1)
      crashes=$(find "$campaign/$h/artifacts" -type f | wc -l)
      printf '%-18s %12s %9s %8s %8s %8s\n' "$h" "$execs" "$seconds" \
        "$(( seconds > 0 ? execs / seconds : 0 ))" "${cov:-0}" "$crashes"
    done
  } > "$campaign/summary.txt"
  cat "$campaign/summary.txt"
}

long_mode() {
  campaign="$(pwd)/$build/campaign"
  jobs=${CAMPAIGN_JOBS:-6}
  target=${CAMPAIGN_RUNS:-10000000}
  slice_seconds=${CAMPAIGN_SLICE:-600}
  deadline=$(( $(date +%s) + $(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 }') ))
  mkdir -p "$campaign/bin"
  date -u '+%Y-%m-%d %H:%M UTC' > "$campaign/started"
  git rev-parse --short HEAD > "$campaign/commit" 2>/dev/null || echo unknown > "$campaign/commit"
  declare -gA slice_estimate
  local h w
  for h in $harnesses; do
    cp "$build/fuzz/fuzz_$h" "$campaign/bin/"
    mkdir -p "$campaign/$h/slices" "$campaign/$h/artifacts"
    [[ -d "$campaign/$h/corpus" ]] || seed_corpus "$h" "$campaign/$h/corpus"
    [[ -f "$campaign/$h/done" ]] || echo 0 > "$campaign/$h/done"
    echo 0 > "$campaign/$h/running"
    # What one slice is taken to add while it runs, so that a harness with a slice under way
    # yields to one without: a thousand executions per second, the least a harness makes.
    slice_estimate[$h]=$(( slice_seconds * 1000 ))
  done
  echo "campaign: $jobs processes until $(date -u -d "@$deadline" '+%H:%M UTC') or $target executions per harness"
  for (( w = 1; w <= jobs; ++w )); do campaign_worker "$w" & done
  wait
  campaign_summary
  for h in $harnesses; do
    if [[ -n $(find "$campaign/$h/artifacts" -type f) ]]; then
      echo "Harnesses with crashes: see $campaign/*/artifacts/" >&2
      exit 1
    fi
  done
}

if [[ $mode == long ]]; then long_mode; else short_mode; fi
