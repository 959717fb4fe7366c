#!/usr/bin/env bash
# Makes the Debian package of the build tree $1 (version $2) in a temporary folder and checks its
# name, its runtime dependencies and its menu entry.
set -euo pipefail
build=$1
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (setup.sh installs it)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
fail=0
if ! (cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  exit 1
fi
deb="$work/quivane_${version}_amd64.deb"
if [ ! -f "$deb" ]; then
  echo "FAIL: no $(basename "$deb"); made:" "$work"/*.deb
  exit 1
fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The runtime packages it starts, and libraries found by shlibdeps (Qt, the Firebird client).
for pkg in firebird3.0-server-core firebird3.0-utils xdg-utils qt6-translations-l10n libqt6widgets6 libfbclient2; do
  if ! grep -Eq "(^|, )$pkg( |,|$)" <<<"$depends"; then
    echo "FAIL: Depends lacks $pkg"
    fail=1
  fi
done
dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/quivane usr/share/quivane/quivane.sql usr/share/quivane/readmeQuivane.txt \
         usr/share/quivane/stdreports/Kbrief.fr3 usr/share/icons/hicolor/scalable/apps/quivane.svg; do
  [ -e "$work/root/$f" ] || { echo "FAIL: the package lacks /$f"; fail=1; }
done
entry="$work/root/usr/share/applications/quivane.desktop"
if [ ! -f "$entry" ]; then
  echo "FAIL: the package lacks /usr/share/applications/quivane.desktop"
  fail=1
elif ! desktop-file-validate "$entry"; then
  echo "FAIL: desktop-file-validate refuses the menu entry"
  fail=1
fi
exit $fail
