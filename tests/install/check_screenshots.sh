#!/usr/bin/env bash
# The AppStream screenshots are the README's pictures of the wizard, in its order, each at
# the address the project publishes docs/ pictures under.
#   check_screenshots.sh README.md METAINFO.xml SCREENSHOT-URL-PREFIX
set -euo pipefail
readme=$1 metainfo=$2 prefix=$3
pictures=$(grep -oE '\]\(docs/[^)]+\.png\)' "$readme" | sed -E 's/^\]\(docs\/(.*)\)$/\1/')
shown=$(grep -oE '<image>[^<]+</image>' "$metainfo" | sed -E 's/<\/?image>//g')
expected=$(sed "s|^|$prefix|" <<<"$pictures")
if [[ -z $pictures ]]; then
  echo "no pictures found in $readme"
  exit 1
fi
while read -r picture; do
  [[ -f $(dirname "$readme")/docs/$picture ]] || { echo "docs/$picture is missing"; exit 1; }
done <<<"$pictures"
if [[ $shown != "$expected" ]]; then
  echo "screenshots differ: README left, metainfo right"
  diff <(echo "$expected") <(echo "$shown") || true
  exit 1
fi
echo "$(wc -l <<<"$shown") screenshots, as in the README"
