#!/usr/bin/env bash
# The real program plays the sample game with two faults of a game maker's
# scripts, at "LogInRelease=0": the first level's script file is missing,
# and the hero's script calls "SetTxt" (a misspelt "SetText"), a native the
# engine does not have. Each is named on standard error and in the fault
# log, once, naming the script's file; the game plays on until SIGTERM ends
# it as closing its window does (status 0).
#
# script_faults_said.sh PROGRAM GAME_FOLDER PAWN_ASSEMBLER SCRIPT_SOURCES
set -uo pipefail

PROGRAM=$1
GAME=$2
ASSEMBLER=$3
SOURCES=$4
SKIP=77
MISSING="The script scripts/level1.amx cannot be loaded: not found in the resource pack or below the game folder"
UNBOUND="The script scripts/hero.amx calls the native SetTxt, which the engine does not have; none of the script's functions run."

fail() { echo "FAIL: $*"; dump; exit 1; }
dump() {
  [ -n "${WORK:-}" ] && [ -d "$WORK" ] || return 0
  echo "--- files in $WORK"; ls -l "$WORK"
  dump_game_logs "$WORK"
  for out in program.out program.err; do
    echo "--- $out"; tail -n 40 "$WORK/$out" 2>/dev/null
  done
}
# shellcheck source=wait_for.sh
source "$(dirname "$0")/wait_for.sh"
# count_in FILE LINE: how many lines of FILE (UTF-16 logs read as bytes
# without their zeros) are exactly LINE.
count_in() { [ -f "$1" ] && tr -d '\000\r' < "$1" | grep -cxF -- "$2"; }
faults_count() { tr -d '\000\r' < "$WORK/Sample.assert_log.txt" 2>/dev/null | grep -cF -- "Error \"$1\""; }
said_both() { [ "$(count_in "$WORK/program.err" "$MISSING")" -ge 1 ] && [ "$(count_in "$WORK/program.err" "$UNBOUND")" -ge 1 ]; }

[ -n "${DISPLAY:-}" ] || { echo "SKIP: no X display"; exit $SKIP; }
[ -x "$PROGRAM" ] || fail "no program at $PROGRAM"
[ -f "$GAME/Game.cnf" ] || fail "no sample game at $GAME"

WORK=
PID=
trap '[ -n "$PID" ] && kill -KILL "$PID" 2>/dev/null; [ -n "$WORK" ] && rm -rf "$WORK"' EXIT
WORK=$(mktemp -d "${TMPDIR:-/tmp}/scriptfaults.XXXXXX") || fail "no temporary folder"
cp -r "$GAME"/. "$WORK"/
rm -f "$WORK"/*.info_log.txt "$WORK"/*.assert_log.txt "$WORK/scripts/level1.amx"
sed -i 's/^LogInRelease=.*/LogInRelease=0/' "$WORK/GameEngine.cnf"
grep -qx 'LogInRelease=0' "$WORK/GameEngine.cnf" || fail "GameEngine.cnf has no LogInRelease line"
grep -q 'invoke SetText ' "$SOURCES/hero.pasm" || fail "hero.pasm calls no SetText"
sed 's/invoke SetText /invoke SetTxt /' "$SOURCES/hero.pasm" > "$WORK/hero.pasm"
"$ASSEMBLER" "$WORK/hero.pasm" "$WORK/scripts/hero.amx" > "$WORK/asm.out" 2>&1 ||
  fail "the misspelt hero.pasm does not assemble: $(cat "$WORK/asm.out")"

# The single-instance lock lies in HOME: a folder of its own keeps other
# runs of the program on this machine from refusing this one.
(cd "$WORK" && exec env HOME="$WORK" LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null GDK_BACKEND=x11 "$PROGRAM") \
  > "$WORK/program.out" 2> "$WORK/program.err" &
PID=$!
# The guard only stops a program that hangs: the wait ends as soon as both
# lines are said, or the program has ended.
wait_while_runs 300 "$PID" said_both || fail "the two faults were not said on standard error"
kill -TERM "$PID"
wait_for 300 eval '! kill -0 "$PID" 2>/dev/null' || fail "the program did not end"
wait "$PID"; status=$?
PID=
[ $status -eq 0 ] || fail "the program ended with status $status"

for line in "$MISSING" "$UNBOUND"; do
  [ "$(count_in "$WORK/program.err" "$line")" -eq 1 ] || fail "standard error does not hold once: $line"
  [ "$(faults_count "$line")" -eq 1 ] || fail "the fault log does not hold once: $line"
done
# Nothing else is said of the scripts.
others=$(grep -F 'The script ' "$WORK/program.err" | grep -vxF -e "$MISSING" -e "$UNBOUND")
[ -z "$others" ] || fail "more said of the scripts: $others"
echo "PASS: the missing level script and the hero's unknown native are each said once"
