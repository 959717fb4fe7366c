#!/usr/bin/env bash
# Builds Quivane (installing what it needs) with warnings as errors, runs every test, checks the formatting
# and runs clang-tidy on the C++ sources changed against the merge base with main.
set -euo pipefail
cd "$(dirname "$0")"
# Each step prints its wall and CPU time (its own and its children's).
TIMEFORMAT='%R s wall, %U s user, %S s sys'
echo "-- setup.sh (build)"
time QUIVANE_WERROR=ON ./setup.sh
# The tests and benchmarks, into the tree setup.sh built the program in, with the same flags.
echo "-- build (tests and benchmarks)"
time cmake --build build --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
status=0
echo "-- ctest"
# QUIVANE_TEST_JOBS: tests run at once (default: one a core).
time (cd build && ctest --output-on-failure --parallel "${QUIVANE_TEST_JOBS:-$(nproc)}" --timeout 600) || status=$?
# The sources follow .clang-format.
echo "-- tools/check-format.sh"
time tools/check-format.sh || status=1
# The changed sources pass .clang-tidy.
echo "-- tools/clang-tidy-changed.sh"
time tools/clang-tidy-changed.sh || status=1
exit $status
