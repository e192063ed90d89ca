#!/usr/bin/env bash
# Builds the Debian package of a configured and built tree: both bundles where Linux hosts
# look for every user's plug-ins, and the command-line renderer.
#   usr/lib/vst3/Ondrel.vst3/   usr/lib/lv2/Ondrel.lv2/   usr/bin/ondrel-render
# Usage: tools/make-package.sh <build dir> [<output dir>] [--allow-test-build]
# Prints the path of the .deb. A test build (its own registry segment, test seams) is refused
# unless --allow-test-build is given (the suite packages its own build to check the layout).
set -euo pipefail

allow_test=0
args=()
for a in "$@"; do
  case "$a" in
    --allow-test-build) allow_test=1 ;;
    *) args+=("$a") ;;
  esac
done
build="${args[0]:?usage: make-package.sh <build dir> [<output dir>] [--allow-test-build]}"
out="${args[1]:-$build}"
cache="$build/CMakeCache.txt"
if [ ! -f "$cache" ]; then
  echo "make-package: $build is not a configured build" >&2
  exit 1
fi
if grep -q '^ONDREL_TEST_BUILD:BOOL=ON$' "$cache" && [ "$allow_test" -ne 1 ]; then
  echo "make-package: $build is a test build (ONDREL_TEST_BUILD=ON); package a release build" >&2
  exit 1
fi
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")"
arch="$(dpkg --print-architecture)"
maintainer="${ONDREL_PACKAGE_MAINTAINER:-Darnholt <ondrel@darnholt.com>}"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
root="$stage/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr --strip >/dev/null

# The run-time dependencies, from the libraries the three binaries link.
binaries=(
  "$root/usr/bin/ondrel-render"
  "$root/usr/lib/vst3/Ondrel.vst3/Contents/x86_64-linux/Ondrel.so"
  "$root/usr/lib/lv2/Ondrel.lv2/Ondrel.so"
)
for b in "${binaries[@]}"; do
  if [ ! -f "$b" ]; then
    echo "make-package: ${b#$root} is missing from the installation" >&2
    exit 1
  fi
done
# cmake --strip strips installed targets only; the bundles are installed as folders.
strip --strip-unneeded "${binaries[1]}" "${binaries[2]}"
mkdir -p "$stage/debian"
printf 'Source: ondrel\n\nPackage: ondrel\nArchitecture: any\n' >"$stage/debian/control"
depends="$(cd "$stage" && dpkg-shlibdeps -O "${binaries[@]/#$stage\//}" 2>/dev/null |
           sed -n 's/^shlibs:Depends=//p')"

mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<CONTROL
Package: ondrel
Version: $version
Architecture: $arch
Maintainer: $maintainer
Section: sound
Priority: optional
Depends: $depends
Description: audio effect that imposes the rhythm of one track on others
 Ondrel is an audio plug-in in two formats, VST3 and LV2, for Linux hosts. An
 instance set to Sender analyses its track; instances set to Receiver, on other
 tracks or in other host processes, pump with its onsets. Instances of both
 formats find each other through a shared-memory registry: no side-chain
 routing is needed.
 .
 The package also holds ondrel-render, a command-line host that renders a
 Sender and a Receiver track through the plug-in.
CONTROL

mkdir -p "$out"
deb="$(cd "$out" && pwd)/ondrel_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
