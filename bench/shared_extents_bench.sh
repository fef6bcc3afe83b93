#!/usr/bin/env bash
# What a repair costs on a file system that shares blocks between files: a cut-off
# recording of about 30 KB frames on a loop-mounted XFS with reflink, repaired by the
# Release command line (build/release) several times. For each round: the wall time, how
# much the file system's used space grew (df, after a sync) and how much of the repaired
# file shares its blocks (filefrag). A plain `cp --reflink=never` of the same file is timed
# beside it in each round, for scale. Needs root and loop devices.
#   bench/shared_extents_bench.sh [SIZE_MIB [ROUNDS [DIR]]]     (1024 MiB, 3 rounds, $TMPDIR)
set -euo pipefail
sizeMiB=${1:-1024}
rounds=${2:-3}
dir=$(realpath "${3:-${TMPDIR:-/tmp}}")
cd "$(dirname "$0")/.."
source tools/install_packages.sh
install_packages g++ cmake ninja-build pkg-config qt6-base-dev liblzf-dev xfsprogs e2fsprogs

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCM_SANITIZE= -DCM_WERROR=OFF \
  -DCM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target clip-mender-cli repair_bench
cli="$PWD/$build/cli/clip-mender-cli"

work=$(mktemp -d "$dir/shared-extents-XXXXXX")
mnt="$work/mnt"
# mount -o loop gives the loop device the flag to clear itself once unmounted.
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT
# Room for the recording, a full copy of it and the repair.
truncate -s $((sizeMiB * 3 + 512))M "$work/image"
mkfs.xfs -q -m reflink=1 "$work/image"
mkdir "$mnt"
mount -o loop "$work/image" "$mnt"

"$build/bench/repair_bench" --generate "$mnt/cut.avi" --frame-size 30000 --size-mib "$sizeMiB"
cat "$mnt/cut.avi" >/dev/null # a warm page cache, as in bench/run_bench.sh
sync
echo "machine: $(nproc) cores, $(uname -srm), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "recording: $(stat -c %s "$mnt/cut.avi") bytes on XFS (reflink=1), block size $(stat -f -c %S "$mnt")"

used() {
  sync
  df --output=used -B1 "$mnt" | tail -n 1 | tr -d ' '
}
# The bytes of the file's extents that filefrag marks shared; its fourth column is an
# extent's length in blocks.
sharedBytes() {
  filefrag -v "$1" | awk -v block="$(stat -f -c %S "$mnt")" '
    /^ *[0-9]+:/ && /shared/ { split($0, f, ":"); sum += f[4] }
    END { printf "%d\n", sum * block }'
}
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

repairTimes=()
copyTimes=()
for ((run = 1; run <= rounds; ++run)); do
  rm -rf "$mnt/out" "$mnt/copy.avi"
  mkdir "$mnt/out"
  before=$(used)
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  start=$(date +%s.%N)
  "$cli" -d "$mnt/out" "$mnt/cut.avi" >/dev/null
  end=$(date +%s.%N)
  after=$(used)
  repaired="$mnt/out/cut_fixed.avi"
  repairTimes+=("$(seconds "$start" "$end")")

  start=$(date +%s.%N)
  cp --reflink=never "$mnt/cut.avi" "$mnt/copy.avi"
  end=$(date +%s.%N)
  copyTimes+=("$(seconds "$start" "$end")")
  copied=$(($(used) - after))

  echo "round $run: load average $load; repair ${repairTimes[-1]} s, repaired file" \
    "$(stat -c %s "$repaired") bytes of which $(sharedBytes "$repaired") shared," \
    "used space +$((after - before)) bytes; cp --reflink=never ${copyTimes[-1]} s," \
    "used space +$copied bytes"
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "median of $rounds: repair $(median "${repairTimes[@]}") s, cp --reflink=never" \
  "$(median "${copyTimes[@]}") s"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
