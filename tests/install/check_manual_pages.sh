#!/usr/bin/env bash
# Formats each compressed manual page as man and lintian do, with warnings on, and once
# more with every warning groff has; anything either of them says fails the check.
#   check_manual_pages.sh MAN GROFF PAGE.gz...
set -uo pipefail
man=$1 groff=$2
shift 2
failed=0
for page in "$@"; do
  said=$(LC_ALL=C.UTF-8 MANWIDTH=80 "$man" --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) ||
    said+=$'\n'"man failed"
  said+=$(gzip -dc "$page" | LC_ALL=C.UTF-8 "$groff" -ww -man -z 2>&1) || said+=$'\n'"groff failed"
  if [[ -n $said ]]; then
    echo "$page:"
    echo "$said"
    failed=1
  else
    echo "$page: no warnings"
  fi
done
exit "$failed"
