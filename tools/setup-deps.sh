#!/usr/bin/env bash
# Installs every Debian package that building, testing and demoing Ondrel needs.
# This is the only list of dependencies: CI, `make demo` and `make test` all come through here.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  python3                 # tools/check-layers.py and its test
  clang-format            # make format, make format-check
  libboost-dev            # Boost.Interprocess (header-only)
  dpf-source              # NanoVG and Pugl sources
  python3-glad            # OpenGL loader generator
  libx11-dev libxext-dev libgl-dev libgl1-mesa-dri libglx-mesa0
  libxft-dev              # the rename prompt's anti-aliased text
  fonts-dejavu-core       # DejaVu Sans, embedded into the editor
  googletest libgtest-dev libbenchmark-dev
  xvfb xdotool libxtst-dev x11-xserver-utils x11-utils   # x11-utils: xdpyinfo for tools/with-xvfb.sh
  zlib1g-dev              # PNG screenshots of the editor tests
  libsndfile1-dev libsamplerate0-dev libcairo2-dev libpng-dev   # ondrel-render
  clang libgnustep-gui-dev   # compile check of the macOS glue (Objective-C++ against GNUstep's AppKit)
  ardour                  # a real DAW in the test suite: ardour7-lua runs sessions headless
  lv2-dev liblilv-dev lilv-utils   # the LV2 bundle: headers, schemas, lv2_validate; a host library; lv2info, lv2apply
  sordi                   # sord_validate, which lv2_validate runs
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then SUDO="sudo"; else
    echo "error: need root (or sudo) to install: ${missing[*]}" >&2; exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
