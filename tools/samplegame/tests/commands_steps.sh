#!/usr/bin/env bash
# Which steps tools/play.sh, tools/test.sh, tools/fuzz.sh and
# tools/setup.sh run, with stand-ins for every step put first in PATH
# (dpkg, apt-get, sudo, cmake, xvfb-run and the game) that note each call:
# - a count of jobs (JOBS; FUZZ_BUILD_JOBS for test.sh and fuzz.sh,
#   FUZZ_JOBS for fuzz.sh) that is not a whole number from 1 to 4096 ends
#   the command at once: status 2, one line on standard error naming the
#   variable and the bound, and no step run. Empty counts as unset (one
#   job per core); leading zeros are dropped. Each build and test run gets
#   the count.
# - play.sh configures the build folder the first time, and again when it
#   was configured otherwise (another build type, another checkout) or
#   packages were installed or removed since (the package database is newer
#   than its cache); a later play with the folder as play.sh left it goes
#   straight to the build.
# - setup.sh installs exactly the packages missing, and none when all are
#   present.
#
# commands_steps.sh TOOLS_FOLDER
set -uo pipefail

TOOLS=$(realpath "$1")
SOURCE=$(cd "$TOOLS/.." && pwd)
CORES=$(nproc)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/commands-steps.XXXXXX") || { echo "FAIL: no temporary folder"; exit 1; }
trap 'rm -rf "$WORK"' EXIT
CASE=setup
CASE_DIR=$WORK/case
FAILED=0
fail() {
  echo "FAIL ($CASE): $*"
  echo "--- steps run"; cat "$CASE_DIR/steps" 2>/dev/null
  echo "--- output"; cat "$CASE_DIR/out" 2>/dev/null
  FAILED=1
}

mkdir "$WORK/bin"
cat > "$WORK/bin/stand-in" <<'EOF'
#!/usr/bin/env bash
name=${0##*/}
# sudo, for setup.sh run by a user other than root, only passes the call on.
[ "$name" != sudo ] || exec "$@"
echo "$name $*" >> "$CASE_DIR/steps"
if [ "$name" = dpkg ]; then
  for package in "$@"; do [ "$package" != "$MISSING" ] || exit 1; done
fi
exit 0
EOF
chmod +x "$WORK/bin/stand-in"
for name in dpkg apt-get sudo cmake xvfb-run; do ln -s stand-in "$WORK/bin/$name"; done

# run_command "COMMAND [ARGUMENT...]" [NAME=VALUE...]: runs the command in
# a fresh case folder, its output in "out" and "err"; prints its status.
run_command() {
  local command
  read -ra command <<<"$1"
  shift
  rm -rf "$CASE_DIR"
  mkdir -p "$CASE_DIR"/{build/program,build-asan,build-fuzz}
  cp "$WORK/bin/stand-in" "$CASE_DIR/build/program/voengine"
  prepare_build
  env -u JOBS -u FUZZ_JOBS -u FUZZ_BUILD_JOBS PATH="$WORK/bin:$PATH" CASE_DIR="$CASE_DIR" \
    MISSING=- DISPLAY=:stand-in BUILD_DIR="$CASE_DIR/build" SANITIZE_BUILD_DIR="$CASE_DIR/build-asan" \
    FUZZ_BUILD_DIR="$CASE_DIR/build-fuzz" GAME_DIR="$CASE_DIR" "$@" \
    bash "$TOOLS/${command[0]}" "${command[@]:1}" > "$CASE_DIR/out" 2> "$CASE_DIR/err" < /dev/null
  echo $?
}
prepare_build() { :; }
ran() { grep -qF -- "$1" "$CASE_DIR/steps" 2>/dev/null; }

# Counts that are not a whole number from 1 to 4096, each for every
# variable of each command that takes it; the last ones are past the bound,
# one of them past what the shell's arithmetic holds.
BAD_COUNTS=(0 00 -1 abc 1.5 " 2" "2 " +3 2x 1e3 4097 04097 100000 99999999999999999999)
CHECKED=(
  "play.sh JOBS"
  "test.sh JOBS"
  "test.sh FUZZ_BUILD_JOBS"
  "fuzz.sh JOBS"
  "fuzz.sh FUZZ_JOBS"
  "fuzz.sh FUZZ_BUILD_JOBS"
)
for row in "${CHECKED[@]}"; do
  read -r command variable <<<"$row"
  for value in "${BAD_COUNTS[@]}"; do
    CASE="$command, $variable=\"$value\""
    status=$(run_command "$command" "$variable=$value")
    [ "$status" = 2 ] || fail "ended with status $status, not 2"
    [ ! -e "$CASE_DIR/steps" ] || fail "steps ran"
    [ ! -s "$CASE_DIR/out" ] || fail "printed on standard output"
    if [ "$(wc -l < "$CASE_DIR/err")" != 1 ] || ! grep -q "$variable.* 4096" "$CASE_DIR/err"; then
      fail "standard error is not one line naming $variable and the bound: $(cat "$CASE_DIR/err")"
    fi
  done
done
[ $FAILED = 1 ] || echo "PASS: a count of jobs that is not a whole number from 1 to 4096 ends each command before any step"

# Counts taken: the value, and the jobs every build and test run must get.
GOOD_COUNTS=(
  "unset|$CORES"
  "|$CORES"
  "3|3"
  "007|7"
  "4096|4096"
)
for command in play.sh test.sh "fuzz.sh replay"; do
  for row in "${GOOD_COUNTS[@]}"; do
    IFS='|' read -r value jobs <<<"$row"
    CASE="$command, JOBS=\"$value\""
    setting=(JOBS="$value")
    [ "$value" != unset ] || setting=()
    status=$(run_command "$command" "${setting[@]}")
    [ "$status" = 0 ] || fail "ended with status $status: $(cat "$CASE_DIR/err")"
    ran "cmake --build" || fail "nothing was built"
    counts=$(grep -o -- ' -j[^ ]*' "$CASE_DIR/steps" | sort -u | tr -d ' ')
    [ "$counts" = "-j$jobs" ] || fail "the jobs asked for were $counts, not -j$jobs"
  done
done
CASE="fuzz.sh, FUZZ_BUILD_JOBS=02"
run_command "fuzz.sh replay" JOBS=3 FUZZ_BUILD_JOBS=02 > /dev/null
ran "cmake --build $CASE_DIR/build-fuzz -j2" || fail "the fuzz build did not get its own count"
ran "ctest -L fuzz -j3" || fail "the replay did not get JOBS"
[ $FAILED = 1 ] || echo "PASS: a count taken reaches every build and test run; unset or empty, one job per core"

# play.sh's build folder before the play: what it holds, and whether the
# play must configure it.
CACHE_LINES="CMAKE_BUILD_TYPE:STRING=RelWithDebInfo
CMAKE_HOME_DIRECTORY:INTERNAL=$SOURCE"
FOLDERS=(
  "empty|configure"
  "as play.sh left it|skip"
  "packages installed since|configure"
  "configured as Debug|configure"
  "of another checkout|configure"
  "without build.ninja|configure"
)
for row in "${FOLDERS[@]}"; do
  IFS='|' read -r FOLDER expected <<<"$row"
  CASE="play.sh, a build folder $FOLDER"
  prepare_build() {
    local build=$CASE_DIR/build cache=$CASE_DIR/build/CMakeCache.txt
    [ "$FOLDER" != empty ] || return 0
    [ "$FOLDER" = "without build.ninja" ] || touch "$build/build.ninja"
    case $FOLDER in
      "configured as Debug") echo "${CACHE_LINES/RelWithDebInfo/Debug}" ;;
      "of another checkout") echo "${CACHE_LINES/$SOURCE/$WORK}" ;;
      *) echo "$CACHE_LINES" ;;
    esac > "$cache"
    [ "$FOLDER" != "packages installed since" ] || touch -d '2001-01-01 00:00:00' "$cache"
  }
  status=$(run_command play.sh)
  prepare_build() { :; }
  [ "$status" = 0 ] || fail "ended with status $status: $(cat "$CASE_DIR/err")"
  ran "cmake --build" || fail "nothing was built"
  grep -qx "voengine " "$CASE_DIR/steps" || fail "the game did not start"
  if [ "$expected" = skip ]; then
    ! ran "cmake -S" || fail "the folder was configured again"
  else
    ran "cmake -S . -B $CASE_DIR/build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo" ||
      fail "the folder was not configured"
  fi
done
[ $FAILED = 1 ] || echo "PASS: play.sh configures only a build folder it did not configure as it is"

# setup.sh: the package missing, if any, and what it must install.
for MISSING_PACKAGE in - xvfb libgl1-mesa-dri; do
  CASE="setup.sh, missing: $MISSING_PACKAGE"
  status=$(run_command setup.sh MISSING="$MISSING_PACKAGE")
  [ "$status" = 0 ] || fail "ended with status $status: $(cat "$CASE_DIR/err")"
  installed=$(sed -n 's/^apt-get install .*--no-install-recommends //p' "$CASE_DIR/steps")
  if [ "$MISSING_PACKAGE" = - ]; then
    ! ran apt-get || fail "apt-get ran with every package present"
    grep -q "all packages present" "$CASE_DIR/out" || fail "no line says that all are present"
  else
    [ "$installed" = "$MISSING_PACKAGE" ] || fail "installed \"$installed\", not $MISSING_PACKAGE"
  fi
done
[ $FAILED = 1 ] || echo "PASS: setup.sh installs what is missing, and nothing when all is present"
exit $FAILED
