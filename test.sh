#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")"
source tools/install_packages.sh
install_packages g++ cmake ninja-build pkg-config libgtest-dev qt6-base-dev qt6-base-dev-tools \
  liblzf-dev ffmpeg

build=build/ci
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCM_WERROR=ON \
  -DCM_SANITIZE=address,undefined
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

# The engine's fuzzer, for a bounded time; any crash, leak, hang or oversized allocation
# fails the run (tools/run_fuzz.sh).
install_packages clang-14 libclang-rt-14-dev
tools/run_fuzz.sh --seconds 120
