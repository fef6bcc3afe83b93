#!/usr/bin/env bash
# Builds the Debian package of Clip Mender and prints its path:
#   tools/build_package.sh [BUILD-FOLDER]      (default build/package)
# A Release build without tests or benchmarks, compiled and linked with the hardening
# flags Debian builds its own packages with (dpkg-buildflags: fortified functions, stack
# protector, read-only relocations bound at start), then `cpack -G DEB`, which strips the
# programs and asks dpkg-shlibdeps for their dependencies. Debug information (-g) is left
# out: it would be stripped, and it makes the build slower.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/install_packages.sh
# dpkg-shlibdeps is in dpkg-dev; CPack finds the programs to ask it about with file.
install_packages g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools liblzf-dev \
  dpkg-dev file

build=${1:-build/package}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCM_BUILD_TESTS=OFF \
  -DCM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" >&2
(cd "$build" && cpack -G DEB >&2)
version=$(sed -n 's/^project(ClipMender VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
echo "$PWD/$build/clip-mender_${version}_$(dpkg --print-architecture).deb"
