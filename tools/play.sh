#!/usr/bin/env bash
# Sets up, builds and plays the bundled sample game: in a window on the
# desktop, or under a virtual X display when there is none (see
# tools/run-game.sh). The game ends by itself after its second level.
# JOBS=N limits the build to N jobs (all cores unless set).
set -euo pipefail
# shellcheck source=SCRIPTDIR/end-on-keys.sh
source "$(dirname "$0")/end-on-keys.sh"
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
bash tools/setup.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}" --target voengine_game samplegame
BUILD_DIR="$(realpath -m "$BUILD_DIR")"
exec bash tools/run-game.sh "$BUILD_DIR/program/voengine" "${GAME_DIR:-$BUILD_DIR/sample}"
