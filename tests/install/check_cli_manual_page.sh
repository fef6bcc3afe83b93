#!/usr/bin/env bash
# The manual page documents exactly the options and exit statuses the program's own help
# names, so that neither can change without the other.
#   check_cli_manual_page.sh MAN CLIP-MENDER-CLI PAGE.gz
set -euo pipefail
man=$1 cli=$2 page=$3

help=$("$cli" --help)
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=200 "$man" -E ascii -l "$page")
# The tags of a section's list: indented by 7, up to the two spaces before a text that
# shares their line.
tags() { sed -n "/^$1\$/,/^[A-Z]/p" <<<"$rendered" | sed -nE 's/^ {7}([^ ].*)/\1/p' | sed 's/  .*//'; }

# Help: the option column (25 characters) of the lines that start with an option.
helpOptions=$(grep -E '^ +-' <<<"$help" | cut -c1-25 | grep -oE -- '--?[a-z][a-z-]*' | sort -u)
pageOptions=$(tags OPTIONS | grep -oE -- '--?[a-z][a-z-]*' | sort -u)
# Help: "Exit status: 0 all files repaired, 1 ..., 130 cancelled."
helpStatuses=$(tr '\n' ' ' <<<"$help" | sed -n 's/.*Exit status: //p' |
  grep -oE '(^|, )[0-9]+ ' | grep -oE '[0-9]+' | sort -n)
pageStatuses=$(tags 'EXIT STATUS' | grep -E '^[0-9]+$' | sort -n)

failed=0
compare() {
  if [[ -z $2 ]]; then
    echo "no $1 found in the help"
    failed=1
  elif [[ $2 != "$3" ]]; then
    echo "$1 differ: help left, manual page right"
    diff <(echo "$2") <(echo "$3") || true
    failed=1
  else
    echo "$1: $(tr '\n' ' ' <<<"$2")"
  fi
}
compare options "$helpOptions" "$pageOptions"
compare "exit statuses" "$helpStatuses" "$pageStatuses"
exit "$failed"
