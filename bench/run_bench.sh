#!/usr/bin/env bash
# Builds the repair benchmark in Release without sanitizers (build/bench) and runs it with
# frames of about 30 KB and about 3 KB. Further arguments go to both runs, for example
#   bench/run_bench.sh --dir /var/tmp --size-mib 2048 --runs 5
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCM_SANITIZE= -DCM_WERROR=OFF \
  -DCM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target repair_bench
echo "machine: $(nproc) cores, $(uname -srm), $(date -u +%Y-%m-%d)"
for frameSize in 30000 3000; do
  echo
  "$build/bench/repair_bench" --frame-size "$frameSize" "$@"
done
