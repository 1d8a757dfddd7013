#!/usr/bin/env bash
# Sets up and builds, then runs the whole test suite headless, checks the Debian package, and
# runs the suite again under AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check_layers.sh

jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen
ctest --preset default -j "$jobs"

# The Debian package: lintian finds no error in it, and the menu entry it ships is valid, as
# is the one written for a prefix with a blank in its path.
if command -v lintian >/dev/null && command -v desktop-file-validate >/dev/null; then
  rm -f build/default/kest_*.deb
  (cd build/default && cpack -G DEB >/dev/null)
  deb=$(echo build/default/kest_*.deb)
  lintian --fail-on error "$deb"
  staging=$(mktemp -d)
  trap 'rm -rf "$staging"' EXIT
  dpkg-deb -x "$deb" "$staging/package"
  desktop-file-validate "$staging/package/usr/share/applications/kest.desktop"
  DESTDIR="$staging/prefix" cmake --install build/default --prefix "/opt/kest test" >/dev/null
  desktop-file-validate "$staging/prefix/opt/kest test/share/applications/kest.desktop"
  echo "Packaging check passed: $deb"
else
  echo "Packaging check skipped: lintian or desktop-file-validate is missing (scripts/setup.sh installs them)"
fi

cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --preset sanitize -j "$jobs"
