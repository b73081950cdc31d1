#!/usr/bin/env bash
# Installs the Debian packages the engine builds and tests with.
# Idempotent: does nothing when every package is already installed.
# tools/play.sh and tools/test.sh run it first; run as root it needs no sudo.
set -euo pipefail
# shellcheck source=SCRIPTDIR/end-on-keys.sh
source "$(dirname "$0")/end-on-keys.sh"

PACKAGES=(
  build-essential cmake ninja-build pkg-config procps
  libgtest-dev libgmock-dev
  libwxgtk3.2-dev libgtk-3-dev libx11-dev libxtst-dev libxrender-dev xvfb xauth xdotool
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
  libcal3d12-dev lib3ds-dev zlib1g-dev
  libopenal-dev libsndfile1-dev libmpg123-dev libmp3lame-dev libtwolame-dev libxrandr-dev libmpeg2-4-dev
  ccache
  clang libclang-rt-14-dev
)

# One query for them all (it fails when any one is missing), then one per
# package to name those missing.
missing=()
if ! dpkg -s "${PACKAGES[@]}" >/dev/null 2>&1; then
  for p in "${PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

# Root installs directly (a fresh container may have no sudo at all);
# anyone else asks sudo, and only now that a package is missing.
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup: missing packages: ${missing[*]}" >&2
    echo "setup: run this as root, or install sudo, to install them" >&2
    exit 1
  fi
  SUDO=(sudo)
fi

echo "setup: installing ${missing[*]}"
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
