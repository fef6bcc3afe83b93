#!/usr/bin/env bash
# Renders every page of the wizard to docs/wizard-*.png, offscreen, over a real run:
# builds the programs, writes two cut-off sample recordings and walks the wizard through
# them as a user would. The README shows the pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/install_packages.sh
install_packages g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools liblzf-dev \
  fonts-dejavu-core

build=build/pictures
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCM_BUILD_TESTS=OFF \
  -DCM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target render_wizard_pages make-sample-recording

# The paths show in the pictures: they are a user's, in a home of their own under the
# temporary folder, and stay the same from one rendering to the next. The home also keeps
# the wizard's overwrite setting away from the user's.
home="${TMPDIR:-/tmp}/clip-mender-home"
rm -rf "$home"
recordings="$home/Videos/Screen recordings"
destination="$home/Videos/Repaired"
mkdir -p "$recordings" "$destination"
trap 'rm -rf "$home"' EXIT
"$build/tools/sample_recording/make-sample-recording" "$recordings/team-call.avi" 20
"$build/tools/sample_recording/make-sample-recording" "$recordings/product-demo.avi" 12

mkdir -p docs
HOME="$home" XDG_CONFIG_HOME="$home/.config" QT_QPA_PLATFORM=offscreen \
  "$build/tools/wizard_pictures/render_wizard_pages" docs "$destination" \
  "$recordings/team-call.avi" "$recordings/product-demo.avi"
