#!/usr/bin/env bash
# Builds the Debian package (tools/build_package.sh) and checks it as a user meets it:
# its control fields and lintian's verdict, then, as root, installed with dpkg into this
# machine: the programs, the manual, the desktop's "Open With" for AVI files and a real
# repair with the installed program, and removed with dpkg again. The package is removed
# also when a check fails. Without root the installing part is skipped, and says so.
#   tools/check_package.sh [BUILD-FOLDER]      (default build/package)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/install_packages.sh
install_packages lintian dpkg-dev desktop-file-utils man-db ffmpeg xdg-utils

build=${1:-build/package}
deb=$(tools/build_package.sh "$build" | tail -n 1)
id=com.quorvialharvane.ClipMender
checks=0
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
pass() {
  echo "ok: $*"
  checks=$((checks + 1))
}

echo "== $deb"
dpkg-deb --field "$deb"
version=$(dpkg-deb --field "$deb" Version)
[[ $version == "$(dpkg-parsechangelog -l dist/debian/changelog -S Version)" ]] ||
  fail "package version $version is not the changelog's"
depends=$(dpkg-deb --field "$deb" Depends)
dependedOn=$(sed 's/ ([^)]*)//g; s/, */\n/g' <<<"$depends")
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 liblzf1; do
  grep -qxF "$library" <<<"$dependedOn" || fail "Depends lacks $library: $depends"
done
pass "version $version; dependencies from dpkg-shlibdeps: $depends"

echo "== lintian"
# Errors and warnings fail; every lower tag, down to pedantic and experimental ones, is
# shown (the package has none of them either).
lintian --fail-on error,warning -E --display-level '>=pedantic' "$deb" ||
  fail "lintian found errors or warnings"
pass "lintian: no errors or warnings"

if [[ $(id -u) -ne 0 ]]; then
  echo "SKIPPED: installing the package with dpkg needs root (CI runs as root)."
  echo "the $checks package checks that need no root passed"
  exit 0
fi
if dpkg-query -W -f='${Status}' clip-mender 2>/dev/null | grep -q 'ok installed'; then
  fail "clip-mender is installed on this machine already; this check does not replace it" \
    "(remove it with dpkg -r clip-mender)"
fi

work=$(mktemp -d)
installed=false
cleanup() {
  if $installed; then
    echo "== removing the package after a failed check"
    dpkg -r clip-mender >/dev/null || echo "could not remove clip-mender" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== dpkg -i"
installed=true
dpkg -i "$deb"
[[ $(/usr/bin/clip-mender-cli --version) == "Quorvial Harvane Clip Mender $version" ]] ||
  fail "clip-mender-cli --version says: $(/usr/bin/clip-mender-cli --version)"
pass "/usr/bin/clip-mender-cli --version: Quorvial Harvane Clip Mender $version"

"$build/tools/sample_recording/make-sample-recording" "$work/call.avi" 3
/usr/bin/clip-mender-cli --no-overwrite "$work/call.avi" >"$work/log" ||
  fail "the installed clip-mender-cli did not repair the sample: $(cat "$work/log")"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 "$work/call_fixed.avi")
[[ $frames == 30 ]] || fail "ffprobe reads $frames frames from the repaired sample, not 30"
pass "the installed clip-mender-cli repaired a sample; ffprobe reads its 30 complete frames"

[[ $(man -w clip-mender-cli) == /usr/share/man/man1/clip-mender-cli.1.gz ]] ||
  fail "man does not find clip-mender-cli(1)"
[[ $(man -w clip-mender) == /usr/share/man/man1/clip-mender.1.gz ]] ||
  fail "man does not find clip-mender(1)"
pass "man finds clip-mender(1) and clip-mender-cli(1)"

# The installed entry never becomes what opens AVI files, beside a player or alone, and
# "Open With" can still hand it the files.
! grep -q "$id" /usr/share/applications/mimeinfo.cache ||
  fail "the desktop's MIME cache lists $id.desktop, which can make it the default"
tests/install/check_desktop_default.sh "/usr/share/applications/$id.desktop" >/dev/null ||
  fail "the installed desktop entry can become the default for AVI files"
pass "a player, not Clip Mender, opens AVI files; Open With can start Clip Mender"

# The installed wizard comes up with the sample as its argument (offscreen, in a home of
# its own) and is still running when the time is up: its libraries and plugins are there.
status=0
HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=offscreen \
  timeout 5 /usr/bin/clip-mender "$work/call.avi" >"$work/wizard.log" 2>&1 || status=$?
[[ $status == 124 ]] || fail "the installed wizard ended with status $status: $(cat "$work/wizard.log")"
pass "the installed wizard starts with a recording as its argument"

echo "== dpkg -r"
dpkg -r clip-mender
installed=false
dpkg-query -W -f='${Status}' clip-mender 2>/dev/null | grep -q 'ok installed' &&
  fail "clip-mender is still installed"
[[ ! -e /usr/bin/clip-mender && ! -e /usr/bin/clip-mender-cli ]] || fail "the programs stayed"
! grep -q "$id" /usr/share/applications/mimeinfo.cache || fail "the MIME cache still lists us"
pass "dpkg -r removed the package, its programs and its desktop entry"
echo "all $checks package checks passed"
