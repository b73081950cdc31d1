#!/usr/bin/env bash
# Sets up, builds and plays the bundled sample game: in a window on the
# desktop, or under a virtual X display (xvfb-run) when there is none. The
# game ends by itself after its second level.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
bash tools/setup.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$(nproc)" --target voengine_game samplegame
export GDK_BACKEND=x11
BUILD_DIR="$(realpath -m "$BUILD_DIR")"
PROGRAM="$BUILD_DIR/program/voengine"
GAME_DIR="${GAME_DIR:-$BUILD_DIR/sample}"
cd "$GAME_DIR"
if [ -z "${DISPLAY:-}" ]; then
  echo "play: no display; playing under xvfb-run (nothing is shown or heard)."
  export LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
  exec xvfb-run -a -s '-screen 0 1024x768x24' "$PROGRAM"
fi
exec "$PROGRAM"
