#!/usr/bin/env bash
# Runs the libFuzzer targets on their seed corpora, each for SECONDS (default 60).
#   ./scripts/fuzz.sh [SECONDS] [NAME...]       builds them first (clang, ASan, UBSan) into build-fuzz/
#   ./scripts/fuzz.sh --built DIR SECONDS NAME  runs one target already built in DIR (what CTest does)
# NAME is a folder of fuzz/corpus/ (snmp_decode, ini_parse, ...); none named: all of them. New inputs
# a run finds are kept in DIR/fuzz-work/NAME, crashing ones are written as DIR/fuzz-crashes/NAME-*.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
built=""
if [ "${1:-}" = "--built" ]; then
  built="${2:?--built needs the build folder}"
  shift 2
fi
seconds="${1:-60}"
[ $# -gt 0 ] && shift
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [SECONDS] [NAME...]   (SECONDS a whole number above 0, not '$seconds')" >&2
  exit 2
fi
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for corpus in "$root"/fuzz/corpus/*/; do names+=("$(basename "$corpus")"); done
fi

dir="$built"
if [ -z "$dir" ]; then
  dir="$root/build-fuzz"
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTRAMELON_FUZZ_ONLY=ON "${launcher[@]}" >/dev/null
  cmake --build "$dir" --target "${names[@]/#/fuzz_}"
fi

failed=()
for name in "${names[@]}"; do
  corpus="$root/fuzz/corpus/$name"
  if [ ! -d "$corpus" ] || [ ! -x "$dir/fuzz/fuzz_$name" ]; then
    echo "fuzz_$name: no such target (a folder of fuzz/corpus/ built in $dir/fuzz/)" >&2
    failed+=("$name")
    continue
  fi
  mkdir -p "$dir/fuzz-work/$name" "$dir/fuzz-crashes"
  echo "fuzz_$name: ${seconds} s from $corpus"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$dir/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$dir/fuzz-crashes/$name-" "$dir/fuzz-work/$name" "$corpus"; then
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
