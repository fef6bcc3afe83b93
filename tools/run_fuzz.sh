#!/usr/bin/env bash
# Builds the engine's libFuzzer target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in its own tree, seeds it from the recording builder and
# fuzzes for a bounded time. A crash, leak, timeout or oversized allocation fails the run
# and leaves the input that caused it in the artifact folder.
#
#   tools/run_fuzz.sh                   # 120 s
#   tools/run_fuzz.sh --seconds 600 --jobs 2
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=120
jobs=1
while (($# > 0)); do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) echo "usage: $0 [--seconds N] [--jobs N]" >&2; exit 2 ;;
  esac
done

build=build/fuzz
cc=$(command -v clang-14)
cxx=$(command -v clang++-14)
# CMake drops every -D of a configure that changes the compiler of an existing tree.
if [[ -f $build/CMakeCache.txt ]] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCM_SANITIZE=address,undefined -DCM_BUILD_FUZZER=ON -DCM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target analyse_write_fuzzer make_fuzz_seeds

seeds="$build/fuzz-seeds"
corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
rm -rf "$seeds"
mkdir -p "$corpus" "$artifacts"
"$build/tests/fuzz/make_fuzz_seeds" "$seeds"

# New inputs go to the first folder, which persists between local runs; the seeds are
# regenerated every time. Inputs are at most 64 KiB, so a single allocation above 64 MiB
# can only come from a size or count the engine trusted without checking it. The whole
# repair state of such an input stays below 1 MiB (5 MiB per MiB of the most costly input),
# and the fuzzer itself stays near 140 MB with AddressSanitizer's quarantine of freed
# memory at 64 MiB (a repair frees well under 1 MiB, so that still holds the frees of
# thousands of inputs back from reuse): 512 MB resident stops a repair whose memory grows
# out of proportion in many smaller pieces.
# With several jobs libFuzzer writes one fuzz-N.log per job into the working folder.
parallel=()
((jobs > 1)) && parallel=(-jobs="$jobs" -workers="$jobs")
dictionary=$PWD/tests/fuzz/avi.dict
cd "$build"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
tests/fuzz/analyse_write_fuzzer fuzz-corpus fuzz-seeds \
  -max_total_time="$seconds" -rss_limit_mb=512 -malloc_limit_mb=64 -timeout=10 \
  -max_len=65536 -dict="$dictionary" -print_final_stats=1 "${parallel[@]}" \
  -artifact_prefix=fuzz-artifacts/
