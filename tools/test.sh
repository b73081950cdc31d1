#!/usr/bin/env bash
# Sets up what the tests need (tools/setup.sh), then builds and runs every
# test under a virtual X display in the optimised build (folder build), and
# again in the AddressSanitizer and UndefinedBehaviorSanitizer build (folder
# build-asan). Ends with a replay of the fuzz targets' seed and regression
# inputs through the readers of game data (clang sanitizer build, folder
# build-fuzz). CI runs exactly this.
#
# JOBS=N limits the builds, and the tests run side by side, to N jobs (all
# cores unless set). The README says roughly how long it takes.
set -euo pipefail
# shellcheck source=SCRIPTDIR/end-on-keys.sh
source "$(dirname "$0")/end-on-keys.sh"
# shellcheck source=SCRIPTDIR/jobs.sh
source "$(dirname "$0")/jobs.sh"
# FUZZ_BUILD_JOBS: see tools/fuzz.sh, which this command ends with.
check_jobs test JOBS FUZZ_BUILD_JOBS
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
SANITIZE_BUILD_DIR="${SANITIZE_BUILD_DIR:-build-asan}"
export JOBS="${JOBS:-$(nproc)}"

bash tools/setup.sh

export LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null LANG=C.UTF-8 GDK_BACKEND=x11
# -noreset: the display does not reset when its last client goes, so that a
# test that starts a program while no other runs (one that runs alone, say)
# finds it answering at once, also on a loaded machine.
run_tests() {
  (cd "$1" && xvfb-run -a -s '-noreset -screen 0 1024x768x24' ctest -j"$JOBS" --output-on-failure)
}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$JOBS"
run_tests "$BUILD_DIR"

# The same tests under the sanitizers, each test executable run whole (see
# cmake/VoTesting.cmake). -O1 keeps the instrumented build short. Leaks of
# the system libraries are suppressed one by one in tools/fuzz-leaks.supp.
# intercept_tls_get_addr=0: the sanitizer runtime of GCC 12 can take a
# thread-local block of a library loaded at run time (Mesa's driver) for
# one laid out as by glibc before 2.25, and its leak check then crashes at
# exit, at random ("Tracer caught signal 11"; later runtimes are mended).
# The stacks stay fast (frame pointers): whole stacks made every program
# that draws hang (the unwinder allocates under its own lock while Mesa's
# shader compiler registers its code with it) and the others two to four
# times slower. NO_AT_BRIDGE: see tools/fuzz-leaks.supp.
cmake -S . -B "$SANITIZE_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  -DVO_SANITIZE=ON
cmake --build "$SANITIZE_BUILD_DIR" -j"$JOBS"
(
  export LSAN_OPTIONS="suppressions=$PWD/tools/fuzz-leaks.supp:print_suppressions=0"
  export ASAN_OPTIONS="intercept_tls_get_addr=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export NO_AT_BRIDGE=1
  run_tests "$SANITIZE_BUILD_DIR"
)

# The readers of game data under the sanitizers.
bash tools/fuzz.sh replay
