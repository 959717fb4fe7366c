#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) on the C++ sources (the program's, the tests' and the benchmarks') changed
# against the merge base with main, or on the files given. A finding of the bugprone, performance or
# member-initialisation checks fails; a function above the cognitive-complexity threshold is reported only. Needs build/compile_commands.json (setup.sh makes it).
#   tools/clang-tidy-changed.sh [file...]     QUIVANE_TIDY_BASE=<ref> compares against another branch
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_TIDY=${CLANG_TIDY:-clang-tidy}
if ! command -v "$CLANG_TIDY" >/dev/null; then
  echo "clang-tidy: $CLANG_TIDY not found (setup.sh installs it)" >&2
  exit 2
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  base=$(git merge-base HEAD "${QUIVANE_TIDY_BASE:-main}" 2>/dev/null || true)
  if [ -z "$base" ]; then
    echo "clang-tidy: no merge base with ${QUIVANE_TIDY_BASE:-main}; nothing checked"
    exit 0
  fi
  mapfile -t files < <({ git diff --name-only --diff-filter=d "$base" -- '*.cpp'
                         git ls-files --others --exclude-standard -- '*.cpp'; } | sort -u |
                       grep -Ev '^(build[^/]*|generated)/' || true)
fi
# Only what the build compiles (a file outside compile_commands.json has no flags to check it with).
mapfile -t files < <(for f in "${files[@]}"; do
  [ -f "$f" ] && grep -qF "\"file\": \"$PWD/$f\"" build/compile_commands.json && echo "$f"
done)
if [ ${#files[@]} -eq 0 ]; then
  echo "clang-tidy: no changed sources"
  exit 0
fi
echo "clang-tidy on ${#files[@]} changed source(s)"
printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "$(nproc)" "$CLANG_TIDY" -p build --quiet 2> >(grep -v '^[0-9]* warnings\? generated' >&2)
