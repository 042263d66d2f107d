#!/usr/bin/env bash
# Installs what is missing, builds the station, its tools and the fuzz targets, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTRAMELON_FUZZ_ONLY=ON "${launcher[@]}" >/dev/null
cmake --build build-fuzz
cmake -S . -B build -G Ninja -DTRAMELON_FUZZ_DIR="$PWD/build-fuzz" "${launcher[@]}" >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j2
