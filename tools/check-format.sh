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

bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  case "$f" in build*/* | */generated/*) continue ;; esac
  if [ $fix -eq 1 ]; then
    "$CLANG_FORMAT" -i "$f"
  elif ! "$CLANG_FORMAT" --dry-run --Werror "$f" >/dev/null 2>&1; then
    bad+=("$f")
  fi
done

if [ ${#bad[@]} -gt 0 ]; then
  echo "Not formatted as .clang-format says (tools/check-format.sh --fix <file>):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
