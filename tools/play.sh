#!/usr/bin/env bash
# Sets up, builds and plays the bundled sample game: in a window on the
# desktop, or under a virtual X display when there is none (see
# tools/run-game.sh). The game ends by itself after its second level.
# JOBS=N limits the build to N jobs (all cores unless set).
set -euo pipefail
# shellcheck source=SCRIPTDIR/end-on-keys.sh
source "$(dirname "$0")/end-on-keys.sh"
# shellcheck source=SCRIPTDIR/jobs.sh
source "$(dirname "$0")/jobs.sh"
check_jobs play JOBS
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"

# The build folder was configured as this command configures it, from this
# checkout, and no package was installed or removed since. The build
# itself then configures again where a CMakeLists.txt, a cmake file or the
# sample's list of data files has changed.
configured() {
  local cache=$BUILD_DIR/CMakeCache.txt
  [ -f "$BUILD_DIR/build.ninja" ] && [ "$cache" -nt /var/lib/dpkg/status ] &&
    grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$cache" &&
    grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" "$cache"
}

bash tools/setup.sh
configured || cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}" --target voengine_game samplegame
BUILD_DIR="$(realpath -m "$BUILD_DIR")"
exec bash tools/run-game.sh "$BUILD_DIR/program/voengine" "${GAME_DIR:-$BUILD_DIR/sample}"
