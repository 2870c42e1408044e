#!/usr/bin/env bash
# Installs the build into a fresh prefix, then builds and runs small hosts
# against it: once through find_package, once with plain compiler flags.
set -euo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" > "$work/install.log"
for f in include/cindrel/ADC.h include/vellumor/BlobAnalysis.h lib/libcindrel.so lib/libvellumor.so \
         lib/cmake/cindrel/cindrelConfig.cmake lib/cmake/vellumor/vellumorConfig.cmake; do
  [[ -e "$prefix/$f" ]] || { echo "missing after install: $f"; exit 1; }
done

cmake -S "$source_dir/host" -B "$work/host" -DCMAKE_PREFIX_PATH="$prefix" > "$work/host.log"
cmake --build "$work/host" >> "$work/host.log"
LD_LIBRARY_PATH="$prefix/lib" "$work/host/cindrel_host"
LD_LIBRARY_PATH="$prefix/lib" "$work/host/vellumor_host"

${CXX:-c++} -std=c++17 "$source_dir/host/cindrel_host.cpp" -I"$prefix/include" -L"$prefix/lib" -lcindrel \
  -o "$work/plain_cindrel_host"
LD_LIBRARY_PATH="$prefix/lib" "$work/plain_cindrel_host"
${CXX:-c++} -std=c++17 "$source_dir/host/vellumor_host.cpp" -I"$prefix/include" -L"$prefix/lib" -lvellumor \
  -o "$work/plain_vellumor_host"
LD_LIBRARY_PATH="$prefix/lib" "$work/plain_vellumor_host"
echo "installed libraries link into hosts"
