#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")"
source tools/install_packages.sh
# Besides ffmpeg, other writers of AVI files make the files the tests repair: GStreamer's
# avimux, MEncoder, mjpegtools, OpenCV (its Python module) and VLC (the command line player
# and its base plugins, with the MJPEG encoder and the AVI muxer). xvfb, openbox and
# x11-utils: the wizard's window is also tested on a real X server under a window manager;
# xdg-utils looks up which program opens AVI files. xfsprogs and btrfs-progs make the file
# systems that share blocks between files, on which the repaired file is checked to keep the
# source's blocks.
install_packages g++ cmake ninja-build pkg-config libgtest-dev qt6-base-dev qt6-base-dev-tools \
  liblzf-dev ffmpeg desktop-file-utils appstream man-db groff-base \
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good mencoder mjpegtools \
  python3-opencv vlc-bin vlc-plugin-base \
  xdg-utils xvfb xauth openbox x11-utils xfsprogs btrfs-progs

build=build/ci
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCM_WERROR=ON \
  -DCM_SANITIZE=address,undefined
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

# The Debian package, from a Release build of its own (build/package): checked by lintian,
# installed with dpkg, used as a user would and removed again.
tools/check_package.sh

# ThreadSanitizer over what runs on two threads: the catalog's lookups and write-backs, the
# batch run with its worker, and the wizard's run page, whose worker signals the interface
# thread and waits for its replies on a mutex and a condition variable. Debian's Qt is not
# built for ThreadSanitizer: reports raised from inside Qt's own threads are left out
# (tests/sanitizers/tsan_qt.supp).
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCM_WERROR=ON \
  -DCM_SANITIZE=thread -DCM_BUILD_BENCH=OFF
cmake --build "$tsan" --target text_tests batch_tests wizard_tests
# Tests of the targets left unbuilt show up as placeholders named *_NOT_BUILT; the checks
# of the installation need the programs and pages this build leaves out, and the tests
# labelled own-runner run programs of their own that it does not build.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan_qt.supp" \
  ctest --test-dir "$tsan" --output-on-failure -j"$(nproc)" -E '_NOT_BUILT$' \
  -LE 'installation|own-runner'

# The engine's fuzzer, for a bounded time; any crash, leak, hang or oversized allocation
# fails the run (tools/run_fuzz.sh).
install_packages clang-14 libclang-rt-14-dev
tools/run_fuzz.sh --seconds 120
