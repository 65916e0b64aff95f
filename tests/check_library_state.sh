#!/bin/sh
# Fails if the library defines writable data of its own (objects in .data,
# .bss and their thread-local forms): every table, workspace and stream belongs
# to the caller. Read-only tables and constants, and what is read-only once
# relocated (.data.rel.ro: the virtual tables and type information of the
# threads a describe may start; the DW.ref entries of exception handling), are
# fine.
#   check_library_state.sh LIBRARY
set -eu
library=$1
writable=$(objdump -t -C "$library" |
  sed -n 's/^[0-9a-f]* \(.......\) \([^	]*\)	[0-9a-f]* \(.*\)$/\2|\1|\3/p' |
  awk -F'|' '$2 ~ /O/ && $1 ~ /^\.(data|bss|tdata|tbss)/ && $1 !~ /^\.data\.rel\.ro/ && $3 !~ /DW\.ref\./ { print $1 " " $3 }')
if [ -n "$writable" ]; then
  echo "writable data in $library:"
  echo "$writable"
  exit 1
fi
echo "no writable data in $library"
