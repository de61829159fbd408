#!/usr/bin/env bash
# Makes every package of the project in out/packages:
#
#   deb/     the Debian packages (CPack from a Release build for /usr in
#            out/build-deb, with Debian's hardening flags), checked by lintian:
#            liboskeltdec12, liboskeltdec-dev, oskelt, oskelt-pixbuf-loader,
#            python3-oskelt
#   python/  the pip package as a wheel (pip wheel ./python, offline)
#   npm/     the npm package (npm pack of web/; builds the WebAssembly module
#            first when web/oskelt.wasm is missing)
#
#   scripts/build-packages.sh [--no-npm]
#
# scripts/check-packages.sh installs them on a fresh Debian root and uses them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
npm=1
case ${1:-} in
  --no-npm) npm=0 ;;
  "") ;;
  *) echo "usage: $0 [--no-npm]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
step() { echo "== $* ($(date +%T))"; }
out=$root/out/packages
build=$root/out/build-deb
rm -rf "$out"
mkdir -p "$out/deb" "$out/python" "$out/npm"
version=$(sed -n 's/^project(OskeltDec VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

step "building for /usr with Debian's build flags"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DOSKELT_BUILD_TESTS=OFF -DOSKELT_BUILD_BENCH=OFF -DOSKELT_WERROR=ON \
  -DCMAKE_SKIP_INSTALL_RPATH=ON -DOSKELT_REFRESH_DESKTOP_CACHES=OFF \
  -DOSKELT_IMAGEMAGICK_SYSTEM_DELEGATES=ON >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" >"$build.build.log" 2>&1 ||
  { tail -40 "$build.build.log"; exit 1; }

step "Debian packages"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >"$build.cpack.log" 2>&1) || { cat "$build.cpack.log"; exit 1; }
mv "$build"/*.deb "$out/deb/"
# Errors fail the build; warnings and notes are shown.
lintian_status=0
lintian --fail-on error --tag-display-limit 0 "$out"/deb/*.deb >"$build.lintian.log" 2>&1 ||
  lintian_status=$?
grep -v 'root privileges' "$build.lintian.log" || true
((lintian_status == 0)) || { echo "lintian found errors in the Debian packages" >&2; exit 1; }

step "Python wheel"
# pip builds in the tree it is given: a copy, so the checkout stays clean.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cp -r python CMakeLists.txt "$tree/"
rm -rf "$tree/python/build" "$tree"/python/*.egg-info
/usr/bin/python3 -m pip wheel --no-index --no-build-isolation --no-deps -q \
  -w "$out/python" "$tree/python"

if ((npm)); then
  step "npm package"
  if [[ ! -f web/oskelt.wasm || ! -f web/oskelt.mjs ]]; then
    scripts/build-wasm.sh
  fi
  npm_version=$(node -p "require('./web/package.json').version")
  [[ $npm_version == "$version" ]] ||
    { echo "web/package.json has version $npm_version, CMakeLists.txt $version" >&2; exit 1; }
  (cd web && npm pack --silent --pack-destination "$out/npm" >/dev/null)
fi

step "done"
find "$out" -type f | sort | xargs ls -l
