# Sourced by the scripts that build and test: JOBS (default: every core) is how
# many compilers and tests run at once, e.g. `JOBS=4 bash scripts/test.sh` on a
# shared machine. Sets and exports JOBS, or stops the script when it is no whole
# number of at least 1.
JOBS=${JOBS:-$(nproc)}
if ! [[ "$JOBS" =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS must be a whole number of at least 1, not \"$JOBS\"" >&2
  exit 2
fi
export JOBS
