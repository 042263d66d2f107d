#!/usr/bin/env bash
# Builds the programs in Release into build-package/ and leaves the Debian packages tramelon-nms,
# tramelon-snmp and tramelon-devsim in dist/. Refuses a tree with changes that are not committed
# (a package must be rebuildable from its version), unless TRAMELON_PACKAGE_DIRTY=1.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
need() { command -v "$1" >/dev/null 2>&1 || missing+=("$1 ($2)"); }
need git git
need cmake cmake
need cpack cmake
need ninja ninja-build
need g++ g++
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need scdoc scdoc
need gzip gzip
if [ ${#missing[@]} -gt 0 ]; then
  echo "package.sh: missing tools:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  echo "Install them with ./scripts/install-deps.sh" >&2
  exit 1
fi

if [ "${TRAMELON_PACKAGE_DIRTY:-0}" != 1 ]; then
  if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "package.sh: $(pwd) is not a git checkout; set TRAMELON_PACKAGE_DIRTY=1 to package it anyway" >&2
    exit 1
  fi
  changes=$(git status --porcelain --untracked-files=normal)
  if [ -n "$changes" ]; then
    echo "package.sh: the tree has changes that are not committed:" >&2
    echo "$changes" | sed 's/^/  /' >&2
    echo "Commit or stash them, or set TRAMELON_PACKAGE_DIRTY=1 to package them anyway" >&2
    exit 1
  fi
fi

# Debian's hardening flags (stack protector, fortified functions, read-only relocations, bind now).
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+bindnow dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
jobs=${TRAMELON_JOBS:-2}
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}" >/dev/null
cmake --build build-package -j "$jobs" --target tramelon-nms tramelon-snmp tramelon-devsim package-docs

work=build-package/cpack
rm -rf "$work"
cpack --config build-package/CPackConfig.cmake -B "$work" >/dev/null
mkdir -p dist
rm -f dist/tramelon-*.deb
mv "$work"/*.deb dist/
ls -1 dist/*.deb
