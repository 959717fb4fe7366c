#!/usr/bin/env bash
# Installs what Quivane needs on Debian 12, then configures and builds the program into build/ (test.sh
# builds the tests and benchmarks into the same tree).
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
  libcurl4-openssl-dev libssl-dev libminizip-dev zlib1g-dev libjpeg-dev libacl1-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  python3 python3-pyftpdlib python3-aiosmtpd
  fonts-dejavu-core poppler-utils libxlsxwriter-dev xdg-utils zip unzip
  clang-format clang-tidy qt6-translations-l10n
  dpkg-dev desktop-file-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # The server package starts a system service; it is not needed to run Quivane.
  if [ ! -e /usr/sbin/policy-rc.d ] && [ -z "$SUDO" ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d && chmod +x /usr/sbin/policy-rc.d
    trap 'rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
# QUIVANE_LEAN_BUILD=1 (the CI run, on a machine with no warm compiler cache): line tables instead of full
# debug information and the gold linker. The same code, optimisation and warnings, compiled and linked
# quicker; the link keeps the usual order rules of static libraries. Applies when build/ is first made.
lean=()
if [ "${QUIVANE_LEAN_BUILD:-0}" = 1 ]; then
  lean=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold)
fi
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "${lean[@]}" >/dev/null
fi
# QUIVANE_WERROR=ON|OFF turns warnings into errors (the default) or back.
if [ -n "${QUIVANE_WERROR:-}" ]; then
  cmake -S . -B build -DQUIVANE_WERROR="$QUIVANE_WERROR" >/dev/null
fi
# The program alone: the tests and benchmarks are built by test.sh.
cmake --build build --target quivane --parallel "$(nproc)"

# The per-user database: made once from db/quivane.sql, never overwritten.
DBASE_DIR="${XDG_STATE_HOME:-$HOME/.local/state}/Quivane/dbase"
if [ ! -e "$DBASE_DIR/QUIVANE.FDB" ]; then
  db/make_database.sh "$DBASE_DIR"
fi
