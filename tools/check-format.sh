#!/usr/bin/env bash
# Checks that the C++ sources follow .clang-format; lists the files that do not.
#   tools/check-format.sh [--fix] [file...]   (default: every tracked source)
# Generated sources (they live in the build folder) and the build folder are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "check-format: $CLANG_FORMAT not found (setup.sh installs it)" >&2
  exit 2
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' | grep -Ev '^(build[^/]*|generated)/')
fi

present=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  case "$f" in build*/* | */generated/*) continue ;; esac
  present+=("$f")
done
[ ${#present[@]} -gt 0 ] || exit 0

if [ $fix -eq 1 ]; then
  printf '%s\0' "${present[@]}" | xargs -0 -n 50 "$CLANG_FORMAT" -i
  exit 0
fi
# Files in batches, a batch a core. A file clang-format would change is named in its report
# ("<file>:<line>:<col>: error: code should be clang-formatted"); a batch that fails without
# naming one (clang-format itself failed) is checked file by file.
# shellcheck disable=SC2016
mapfile -t bad < <(printf '%s\0' "${present[@]}" | xargs -0 -n 50 -P "$(nproc)" sh -c '
  out=$("$0" --dry-run --Werror "$@" 2>&1) && exit 0
  names=$(printf "%s\n" "$out" | sed -n "s/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p" | sort -u)
  if [ -n "$names" ]; then
    printf "%s\n" "$names" | while IFS= read -r n; do printf "%s\n" "$n"; done
  else
    for f; do "$0" --dry-run --Werror "$f" >/dev/null 2>&1 || printf "%s\n" "$f"; done
  fi' "$CLANG_FORMAT" | sort -u)

if [ ${#bad[@]} -gt 0 ]; then
  echo "Not formatted as .clang-format says (tools/check-format.sh --fix <file>):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
