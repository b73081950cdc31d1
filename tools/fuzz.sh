#!/usr/bin/env bash
# Fuzzes every reader of game data in turn: tools/fuzz.sh [SECONDS] [TARGET...]
# Builds the clang sanitizer build (folder build-fuzz, or FUZZ_BUILD_DIR),
# then runs each target for SECONDS (default 60) from its seed corpus and
# regression inputs. New inputs go to <build>/fuzz/corpus/<target>/,
# findings to <build>/fuzz/findings/ (keep each as a regression input once
# fixed). FUZZ_JOBS runs that many processes per target (libFuzzer's fork
# mode; default 1); FUZZ_FLAGS adds libFuzzer options. JOBS=N limits the
# build, and the replay's inputs run side by side, to N jobs (all cores
# unless set; FUZZ_BUILD_JOBS sets the build's alone).
#
# tools/fuzz.sh replay: builds the same way and runs every seed and
# regression input once through its target (what CI does).
set -euo pipefail
# shellcheck source=SCRIPTDIR/end-on-keys.sh
source "$(dirname "$0")/end-on-keys.sh"
# shellcheck source=SCRIPTDIR/jobs.sh
source "$(dirname "$0")/jobs.sh"
check_jobs fuzz JOBS FUZZ_JOBS FUZZ_BUILD_JOBS
cd "$(dirname "$0")/.."
MODE=fuzz
if [ "${1:-}" = replay ]; then MODE=replay; shift; fi
SECONDS_EACH="${1:-60}"
shift || true
# Absolute: the targets that start the toolkit work in a folder of their own.
BUILD_DIR="$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")"
FORKS="${FUZZ_JOBS:-1}"
JOBS="${JOBS:-$(nproc)}"

export LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null LANG=C.UTF-8 GDK_BACKEND=x11
export LSAN_OPTIONS="suppressions=$PWD/tools/fuzz-leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# No accessibility bridge: its leaks are not suppressed (see tools/fuzz-leaks.supp).
export NO_AT_BRIDGE=1
# -O1 keeps the compile of the instrumented libraries short.
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG" \
    -DVO_FUZZ=ON
fi
cmake --build "$BUILD_DIR" -j"${FUZZ_BUILD_JOBS:-$JOBS}" --target vo_fuzz_targets
# -noreset: see tools/test.sh.
if [ $MODE = replay ]; then
  cd "$BUILD_DIR"
  exec xvfb-run -a -s '-noreset -screen 0 1024x768x24' ctest -L fuzz -j"$JOBS" --output-on-failure
fi

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(cd "$BUILD_DIR/fuzz" && ls *.inputs | sed 's/\.inputs$//')
fi

status=0
for target in "${targets[@]}"; do
  binary=$(find "$BUILD_DIR" -type f -name "$target" -perm -u+x | head -n1)
  if [ -z "$binary" ]; then
    echo "fuzz: no target $target" >&2
    status=1
    continue
  fi
  work="$BUILD_DIR/fuzz/corpus/$target"
  findings="$BUILD_DIR/fuzz/findings"
  mkdir -p "$work" "$findings"
  mapfile -t inputs < "$BUILD_DIR/fuzz/$target.inputs"
  seeds=()
  for input in "${inputs[@]}"; do
    [ -n "$input" ] || continue
    if [ -d "$input" ]; then
      seeds+=("$input")
    elif [ -f "$input" ]; then
      cp "$input" "$work/"
    fi
  done
  parallel=()
  if [ "$FORKS" -gt 1 ]; then parallel=(-fork="$FORKS"); fi
  echo "fuzz: $target for ${SECONDS_EACH}s"
  log="$BUILD_DIR/fuzz/$target.log"
  # shellcheck disable=SC2086
  xvfb-run -a -s '-noreset -screen 0 1024x768x24' "$binary" -max_total_time="$SECONDS_EACH" "${parallel[@]}" \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" ${FUZZ_FLAGS:-} "$work" "${seeds[@]}" > "$log" 2>&1 || true
  grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$log" | tail -n 2 || true
  if grep -q "ERROR: \|SUMMARY: \|toolkit assertion\|^==.*deadly" "$log"; then
    echo "fuzz: $target found something: see $log and $findings" >&2
    status=1
  fi
done
exit $status
