#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Clip Mender, makes a cut-off sample recording
# and repairs it.
set -euo pipefail
cd "$(dirname "$0")"
source tools/install_packages.sh
install_packages g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools liblzf-dev

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCM_BUILD_TESTS=OFF \
  -DCM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"

samples="$PWD/build/samples"
mkdir -p "$samples"
sample="$samples/screen-recording.avi"
"$build/tools/sample_recording/make-sample-recording" "$sample" 20

wizard="$build/wizard/clip-mender"
if [[ -x $wizard && ( -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ) ]]; then
  echo "A cut-off sample recording is waiting in $sample"
  echo "Starting the wizard: add that file, pick a folder, and repair it."
  exec "$wizard"
fi

[[ -x $wizard ]] && echo "No display here; repairing the sample on the command line instead."
"$build/cli/clip-mender-cli" --overwrite "$sample"
echo "The repaired recording is $samples/screen-recording_fixed.avi"
