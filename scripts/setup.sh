#!/usr/bin/env bash
# Installs from Debian's packages everything the build, the tests, the
# benchmarks, the fuzzers and the Python packages need. Does nothing when all is present.
set -euo pipefail

packages=(
  g++ make cmake pkg-config
  libgtest-dev libbenchmark-dev
  libopencv-dev libpng-dev libjpeg-dev libtiff-dev zlib1g-dev
  libfann-dev
  locales-all
  clang libclang-rt-dev
  pybind11-dev python3-dev python3-numpy python3-pytest python3-pandas python3-opencv
  python3-dask python3-distributed
  mypy
  time
  chromium
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
