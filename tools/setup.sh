#!/usr/bin/env bash
# Installs the Debian packages the engine builds and tests with.
# Idempotent: does nothing when every package is already installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  libwxgtk3.2-dev xvfb xauth xdotool
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
  libcal3d12-dev lib3ds-dev libtinyxml2-dev zlib1g-dev
  libopenal-dev libsndfile1-dev libmpg123-dev libmp3lame-dev libtwolame-dev libxrandr-dev libmpeg2-4-dev
  ccache
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
