#!/usr/bin/env bash
# Sets up, builds and plays the bundled sample game: in a window on the
# desktop, or under a virtual X display when there is none (see
# tools/run-game.sh). The game ends by itself after its second level.
set -euo pipefail
# Ctrl+C or Ctrl+\ ends this script once the step it reached has ended,
# even a step that ignored the key or ended well despite it (bash itself
# would go on): as SIGINT's default action would, or with status 131 (that
# of SIGQUIT's, which would leave a core of this shell). SIGTERM and SIGHUP
# end it at once.
end_by() { trap - "$1"; [ "$1" != QUIT ] || exit $((128 + 3)); kill -s "$1" $$; }
trap 'end_by INT' INT
trap 'end_by QUIT' QUIT
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
bash tools/setup.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$(nproc)" --target voengine_game samplegame
BUILD_DIR="$(realpath -m "$BUILD_DIR")"
exec bash tools/run-game.sh "$BUILD_DIR/program/voengine" "${GAME_DIR:-$BUILD_DIR/sample}"
