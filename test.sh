#!/usr/bin/env bash
# Builds Quivane (installing what it needs), runs every test and checks the formatting.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
export QT_QPA_PLATFORM=offscreen
status=0
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 600) || status=$?
# The sources follow .clang-format.
tools/check-format.sh || status=1
exit $status
