#!/usr/bin/env bash
# Asks the real program to end while its start-up waits on the "Sound Engine
# Error!" box (no sound device), once for each of SIGTERM, SIGINT and
# SIGHUP. The sample game's first level gets a script that changes the
# saved game state as soon as it runs. The program must end with status 0
# without starting that level: no script ran and "Game.cnf" holds the very
# bytes it held before.
#
# end_during_startup.sh PROGRAM GAME_FOLDER PAWN_ASSEMBLER
set -uo pipefail

PROGRAM=$1
GAME=$2
ASSEMBLER=$3
SKIP=77

fail() { echo "FAIL ($SIGNAL): $*"; dump; exit 1; }
dump() {
  echo "--- files in $WORK"; ls -l "$WORK"
  dump_game_logs "$WORK"
  echo "--- program output"; tail -n 40 "$WORK/program.out" 2>/dev/null
}
# shellcheck source=wait_for.sh
source "$(dirname "$0")/wait_for.sh"
log_has() { [ -f "$WORK/$1" ] && tr -d '\000' < "$WORK/$1" | grep -q -- "$2"; }

[ -n "${DISPLAY:-}" ] || { echo "SKIP: no X display"; exit $SKIP; }
[ -x "$PROGRAM" ] || { echo "FAIL: no program at $PROGRAM"; exit 1; }
[ -f "$GAME/Game.cnf" ] || { echo "FAIL: no sample game at $GAME"; exit 1; }

WORK=
PID=
trap '[ -n "$PID" ] && kill -KILL "$PID" 2>/dev/null; [ -n "$WORK" ] && rm -rf "$WORK"' EXIT

for SIGNAL in TERM INT HUP; do
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/endstart.XXXXXX")
  cp -r "$GAME"/. "$WORK"/
  rm -f "$WORK"/*.info_log.txt "$WORK"/*.assert_log.txt
  cat > "$WORK/first.pasm" <<'EOF'
; Marks the game as visited (a saved game property) and says so.
.stack 256

.public main

main:   proc
        invoke SetGamePropertyInt "Visited", 1, 0
        invoke UserLogTrace "first level script ran", 0, 0, 1
        zero.pri
        retn
EOF
  "$ASSEMBLER" "$WORK/first.pasm" "$WORK/scripts/level1.amx" > "$WORK/asm.out" 2>&1 ||
    fail "the test script does not assemble: $(cat "$WORK/asm.out")"
  cp "$WORK/Game.cnf" "$WORK/Game.cnf.before"

  # No sound device: the start-up's second tick shows its box and waits.
  cd "$WORK" || fail "cannot enter $WORK"
  HOME="$WORK" ALSOFT_DRIVERS=none LIBGL_ALWAYS_SOFTWARE=1 GDK_BACKEND=x11 "$PROGRAM" > program.out 2>&1 &
  PID=$!
  # The guards only stop a program that hangs; the first wait ends as soon
  # as the program has ended.
  wait_while_runs 300 "$PID" log_has Sample.info_log.txt "InitSoundEngine Error!" ||
    fail "the start-up did not reach the sound engine's failure"
  kill -"$SIGNAL" "$PID"
  wait_for 300 eval '! kill -0 "$PID" 2>/dev/null' || fail "the program did not end"
  wait "$PID"; status=$?
  PID=
  [ $status -eq 0 ] || fail "the program ended with status $status"
  log_has Sample.assert_log.txt "Signal \"SIG$SIGNAL\"" || fail "the fault log holds no SIG$SIGNAL line"
  ! log_has Sample.info_log.txt "StartingLevel" || fail "the first level was started"
  ! log_has Sample.info_log.txt "first level script ran" || fail "the first level's script ran"
  cmp -s "$WORK/Game.cnf" "$WORK/Game.cnf.before" || fail "Game.cnf changed"
  cd / && rm -rf "$WORK"
  WORK=
  echo "PASS: SIG$SIGNAL during the start-up ends it where it stands"
done
