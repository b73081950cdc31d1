#!/usr/bin/env bash
# Configures, builds and runs every test under a virtual X display; then
# replays the fuzz targets' seed and regression inputs through the readers
# of game data in a clang sanitizer build (folder build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"

export LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null LANG=C.UTF-8 GDK_BACKEND=x11
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$(nproc)"
(cd "$BUILD_DIR" && xvfb-run -a -s '-screen 0 1024x768x24' ctest -j"$(nproc)" --output-on-failure)

# The readers of game data under the sanitizers.
bash tools/fuzz.sh replay
