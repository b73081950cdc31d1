#!/usr/bin/env bash
# Sets up, builds and starts the engine in the bundled sample game's folder.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
bash tools/setup.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$(nproc)" --target voengine_game
export GDK_BACKEND=x11
GAME_DIR="${GAME_DIR:-$PWD/sample}"
if [ ! -d "$GAME_DIR" ]; then
  echo "play: the engine is built ($BUILD_DIR/program/voengine); there is no sample game to play yet."
  exit 0
fi
cd "$GAME_DIR"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s '-screen 0 1024x768x24' "$OLDPWD/$BUILD_DIR/program/voengine"
fi
exec "$OLDPWD/$BUILD_DIR/program/voengine"
