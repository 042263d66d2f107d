#!/usr/bin/env bash
# Installs what is missing, builds the station, its tools and the fuzz targets, and runs every test.
# The code is optimised without debug information (a third quicker to compile) and the test programs'
# own code not at all (see tests/CMakeLists.txt); configure a build of your own to debug.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
launcher=()
# TRAMELON_CCACHE=0 builds as a machine without ccache does (with precompiled headers instead).
[ "${TRAMELON_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTRAMELON_FUZZ_ONLY=ON "${launcher[@]}" >/dev/null
cmake --build build-fuzz
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DTRAMELON_FUZZ_DIR="$PWD/build-fuzz" "${launcher[@]}" >/dev/null
cmake --build build
# Most tests wait on sockets and timers rather than the processor, so three run at once on two cores;
# the fuzz targets, which each take a whole core, run afterwards two at a time. Both sets always run.
status=0
ctest --test-dir build --output-on-failure -j3 -LE fuzz || status=1
ctest --test-dir build --output-on-failure -j2 -L fuzz || status=1
exit $status
