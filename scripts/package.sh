#!/usr/bin/env bash
# Installs what is missing, builds the Debian packages sonvex-server, sonvex-client, sonvex-web
# and sonvex-link in build-pkg/packages/ (a Release build of the packaged programs only, with
# Debian's hardening flags) and checks them with lintian, which must report no errors.
#
#   PKG_BUILD_DIR   the build folder (default: build-pkg)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
DIR=${PKG_BUILD_DIR:-build-pkg}
# Debian's flags (fortify, stack protector, relro, bindnow), with the paths of this machine kept
# out of the binaries.
CXXFLAGS="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
CPPFLAGS="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)"

# The install step must not build "all" (every test): only what the packages hold.
cmake -S . -B "$DIR" -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$DIR" -j "$(nproc)" --target sonvex_package_files
rm -rf "$DIR/packages"
(cd "$DIR" && cpack -G DEB >/dev/null)

shopt -s nullglob
debs=("$DIR"/packages/*.deb)
[ ${#debs[@]} -gt 0 ] || { echo "package.sh: cpack made no package" >&2; exit 1; }
for deb in "${debs[@]}"; do
  echo "=== $deb"
  dpkg-deb --field "$deb"
done
echo "=== lintian"
lintian --fail-on error --tag-display-limit 0 "${debs[@]}"
