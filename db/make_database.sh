#!/usr/bin/env bash
# Makes the Quivane database from db/quivane.sql with the embedded Firebird
# engine (plain file path, user SYSDBA).
#
#   make_database.sh <folder> [file name]      (default file name QUIVANE.FDB)
#
# An existing database is never touched (exit code 2). The database is built
# under a temporary name in the same folder and renamed only when the whole
# script ran, so a failed run leaves no half database behind.
# Environment: ISQL (default isql-fb).
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ -z "$1" ]; then
  echo "usage: $0 <folder> [file name]" >&2
  exit 64
fi

here=$(cd "$(dirname "$0")" && pwd)
script="$here/quivane.sql"
isql=${ISQL:-isql-fb}
name=${2:-QUIVANE.FDB}
case "$name" in
  */* | . | .. | "") echo "$0: invalid file name: $name" >&2; exit 64 ;;
esac

mkdir -p -- "$1"
folder=$(cd -- "$1" && pwd)
target="$folder/$name"
if [ -e "$target" ]; then
  echo "$0: $target exists; left as it is" >&2
  exit 2
fi

tmp="$folder/.$name.$$.tmp"
rm -f -- "$tmp"
trap 'rm -f -- "$tmp"' EXIT

# isql reads its statements from stdin; a quote in a path is doubled.
sqlquote() { printf "'%s'" "${1//\'/\'\'}"; }

log=$(printf 'CREATE DATABASE %s USER %s PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8;\nINPUT %s;\n' \
        "$(sqlquote "$tmp")" "'SYSDBA'" "$(sqlquote "$script")" \
      | "$isql" -q -b -ch UTF8 2>&1) || {
  echo "$0: making the database failed:" >&2
  echo "$log" >&2
  exit 1
}

if [ -e "$target" ]; then
  echo "$0: $target appeared meanwhile; left as it is" >&2
  exit 2
fi
mv -n -- "$tmp" "$target"
if [ -e "$tmp" ]; then
  echo "$0: could not rename the new database to $target" >&2
  exit 1
fi
trap - EXIT
