#!/bin/sh
# Fails if the library defines writable data of its own (symbols of kind B, b,
# D or d): every table, workspace and stream belongs to the caller. Read-only
# tables and constants (r, R) are fine.
#   check_library_state.sh LIBRARY
set -eu
library=$1
writable=$(nm -C --defined-only "$library" | awk '$2 ~ /^[BbDd]$/ { $1 = ""; print }')
if [ -n "$writable" ]; then
  echo "writable data in $library:"
  echo "$writable"
  exit 1
fi
echo "no writable data in $library"
