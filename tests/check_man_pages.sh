#!/bin/sh
# Keeps a tool's manual page in step with its --help: every option --help lists
# is described in the page's OPTIONS section, and every option the section
# describes is listed by --help.
#   check_man_pages.sh TOOL MANUAL_PAGE
set -eu
tool=$1
page=$2
# Option names at the start of --help's option lines ("  -o, --output FILE").
help_options=$("$tool" --help | grep -E '^ +-' | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z-]*' |
  sed 's/^[ ,]*//' | sort -u)
# Option names on the OPTIONS section's tagged-paragraph heads (the line after .TP).
man_options=$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$page" |
  awk '/^\.SH OPTIONS/ { on = 1; next } /^\.SH/ { on = 0 } on && tagged { print; tagged = 0 } on && /^\.TP/ { tagged = 1 }' |
  grep -oE '(^|[ ",])--?[A-Za-z][A-Za-z-]*' | sed 's/^[ ",]*//' | sort -u)
status=0
for option in $help_options; do
  echo "$man_options" | grep -qx -- "$option" || { echo "$page: no entry for $option (in $tool --help)"; status=1; }
done
for option in $man_options; do
  echo "$help_options" | grep -qx -- "$option" || { echo "$tool --help: no $option (in $page)"; status=1; }
done
[ $status -eq 0 ] && echo "$page and $tool --help list the same options: $(echo $help_options)"
exit $status
