#!/usr/bin/env bash
# Builds the repair benchmark in Release without sanitizers (build/bench) and runs it with
# frames of about 30 KB and about 3 KB, in the recorder's layout and in one ffmpeg wrote.
# Further arguments go to every run, for example
#   bench/run_bench.sh --dir /var/tmp --size-mib 2048 --runs 9
# With --profile it then shows where a repair of the 3 KB-frame recording spends its time:
# the system calls it makes (strace -c) and, where perf works, its instructions per frame.
#   bench/run_bench.sh --profile [--dir DIR] [--size-mib N]
# With --worst-cases N it instead repairs inputs of N MiB made to cost the most per
# megabyte (a zero tail, empty frames, tiny index chunks): time and peak memory per MiB.
#   bench/run_bench.sh --worst-cases 256 [--dir DIR] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/install_packages.sh
install_packages g++ cmake ninja-build pkg-config qt6-base-dev liblzf-dev ffmpeg strace

profile=0
worstCases=0
dir=${TMPDIR:-/tmp}
sizeMiB=1100
args=()
while (($#)); do
  case $1 in
    --profile) profile=1 ;;
    --worst-cases) worstCases=$2; shift ;;
    --dir) dir=$2; args+=("$1" "$2"); shift ;;
    --size-mib) sizeMiB=$2; args+=("$1" "$2"); shift ;;
    *) args+=("$1") ;;
  esac
  shift
done

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCM_SANITIZE= -DCM_WERROR=OFF \
  -DCM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target repair_bench
bench="$build/bench/repair_bench"
echo "machine: $(nproc) cores, $(uname -srm), $(date -u +%Y-%m-%d)"

if ((worstCases)); then
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$bench" --worst-cases "$worstCases" "${args[@]}"
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

if ((!profile)); then
  # Two runs as large as the given size, and one past 4 GiB whose repaired file takes the
  # extended layout: its payloads are holes, which the repair and cp both keep as holes.
  # The last is a file ffmpeg wrote, pictures and sound, as large as the given size: past
  # 1 GiB its chunks run on in an AVIX list, which the cut leaves open.
  for run in "30000" "3000" "30000 --size-mib 5300 --sparse --no-front-ends --no-remux" \
    "30000 --ffmpeg-layout"; do
    echo
    # Other work on the machine shows in the spread of the runs; the load says how much.
    echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    # shellcheck disable=SC2086
    "$bench" "${args[@]}" --frame-size $run
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  done
  exit 0
fi

work=$(mktemp -d "$dir/repair-profile-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bench" --generate "$work/cut.avi" --frame-size 3000 --size-mib "$sizeMiB"
cat "$work/cut.avi" >/dev/null # a warm page cache, as in the timed runs
sync

echo
echo "bare repair, for reference:"
"$bench" --repair "$work/cut.avi" "$work/fixed.avi"
rm -f "$work/fixed.avi"
sync

echo
echo "system calls of one repair (strace -c -f; strace itself slows every call down):"
strace -c -f -o "$work/strace.txt" "$bench" --repair "$work/cut.avi" "$work/fixed.avi"
cat "$work/strace.txt"
rm -f "$work/fixed.avi"
sync

if perf stat -e instructions true >/dev/null 2>&1; then
  echo
  echo "perf stat of one repair:"
  perf stat -e task-clock,context-switches,instructions,cycles \
    "$bench" --repair "$work/cut.avi" "$work/fixed.avi"
  rm -f "$work/fixed.avi"
  sync
  echo
  echo "perf record of one repair: share of its samples under each system call"
  perf record -q -g -o "$work/perf.data" "$bench" --repair "$work/cut.avi" "$work/fixed.avi" \
    >/dev/null
  perf report -i "$work/perf.data" --children --stdio -g none --percent-limit 0.5 2>/dev/null |
    grep -E '(ksys_|__do_sys_|__x64_sys_)[a-z_0-9]+ *$' || true
else
  echo "perf does not work here (perf stat -e instructions true failed): no counters"
fi
