#!/usr/bin/env bash
# Times a clean build of the message-binding libraries (their generation included)
# against a clean build of every other library, in one run, with the same number of
# jobs, and prints the ratio. The goal: the bindings take at most as long as the rest.
#   tools/time-bindings-build.sh [jobs]        (default 2; BUILD_TYPE as setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${1:-2}
build_type=${BUILD_TYPE:-RelWithDebInfo}
dir=$(mktemp -d "${TMPDIR:-/tmp}/quivane-buildtime.XXXXXX")
trap 'rm -rf "$dir"' EXIT

# A fresh tree and no compiler cache: both builds start from nothing.
export CCACHE_DISABLE=1
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_CXX_COMPILER_LAUNCHER= >/dev/null

# The program's static libraries by their paths (not the tests' support library).
libraries=$(ninja -C "$dir" -t targets all | sed -n 's/^\([^:]*\/[^:]*\.a\): .*/\1/p' | grep -v '^tests/' | sort -u)
bindings=$(grep '^bindings/' <<<"$libraries" || true)
others=$(grep -v '^bindings/' <<<"$libraries" || true)
[ -n "$bindings" ] || { echo "no binding library found" >&2; exit 1; }

seconds() {
  local start end
  start=$(date +%s.%N)
  # shellcheck disable=SC2086
  ninja -C "$dir" -j "$jobs" $1 >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

# The other libraries first: the bindings then build only what is their own.
rest=$(seconds "$others")
own=$(seconds "$bindings")
printf 'other libraries (%d): %.1f s\n' "$(wc -l <<<"$others")" "$rest"
printf 'binding libraries (%d): %.1f s\n' "$(wc -l <<<"$bindings")" "$own"
printf 'bindings / rest: %.2f (goal: at most 1.00)\n' "$(echo "$own / $rest" | bc -l)"
