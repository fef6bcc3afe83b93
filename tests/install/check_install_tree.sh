#!/usr/bin/env bash
# Installs the build into a fresh DESTDIR under the prefix /usr, as the Debian package
# does, and checks the tree file by file with its modes: the two programs and what the
# desktop and man need, nothing of the tests, tools or benchmark.
#   check_install_tree.sh CMAKE BUILD-DIR
set -euo pipefail
cmake=$1 build=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" "$cmake" --install "$build" --prefix /usr >/dev/null

id=com.quorvialharvane.ClipMender
expected="755 usr/bin/clip-mender
755 usr/bin/clip-mender-cli
644 usr/share/applications/$id.desktop
644 usr/share/metainfo/$id.metainfo.xml
644 usr/share/man/man1/clip-mender.1.gz
644 usr/share/man/man1/clip-mender-cli.1.gz
644 usr/share/doc/clip-mender/copyright
644 usr/share/doc/clip-mender/changelog.gz
644 usr/share/icons/hicolor/scalable/apps/$id.svg"
for size in 16 22 24 32 48 64 128 256; do
  expected+=$'\n'"644 usr/share/icons/hicolor/${size}x$size/apps/$id.png"
done
actual=$(cd "$root" && find . ! -type d -printf '%m %P\n' | sort -k2)
expected=$(sort -k2 <<<"$expected")
failed=0
if [[ $actual != "$expected" ]]; then
  echo "the installed tree differs: expected left, installed right"
  diff <(echo "$expected") <(echo "$actual") || true
  failed=1
fi
dirs=$(cd "$root" && find . -mindepth 1 -type d ! -perm 755 -printf '%m %P\n')
if [[ -n $dirs ]]; then
  echo "folders not 755:"
  echo "$dirs"
  failed=1
fi

# Compressed as Debian wants it: no file name and no time stamp in the gzip header
# (FLG without FNAME, MTIME 0), so that the same page always gives the same bytes.
while read -r gz; do
  header=$(od -An -tx1 -j3 -N5 "$root/$gz" | tr -d ' ')
  if [[ $header != 0000000000 ]]; then
    echo "$gz carries a name or a time stamp (gzip header flags and time: $header)"
    failed=1
  fi
  gzip -t "$root/$gz" || failed=1
done < <(cd "$root" && find . -name '*.gz' -printf '%P\n')

((failed == 0)) && echo "$(wc -l <<<"$actual") files installed, as expected"
exit "$failed"
