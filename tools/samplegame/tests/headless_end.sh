#!/usr/bin/env bash
# Plays the sample game through tools/run-game.sh with no display, as
# tools/play.sh does once it has built, in a process group of its own as a
# terminal's job. Its first level gets a script that never moves on, so the
# game plays until it is asked to end:
# - SIGINT to the whole group (the terminal's Ctrl+C), SIGHUP to the whole
#   group (the terminal's hang-up), or SIGTERM to the script alone. Each
#   must end the game as closing its window does: status 0, the signal's
#   line in the fault log, "Game.cnf" written again, no line of a lost
#   display, and neither the virtual display nor its files left behind.
# - A second start while the first plays (same HOME) prints the refusal on
#   stderr and waits on its box; SIGINT to its group ends it by SIGINT and
#   stops its display, and the first plays on.
#
# headless_end.sh RUN_GAME PROGRAM GAME_FOLDER PAWN_ASSEMBLER
set -uo pipefail

RUN_GAME=$1
PROGRAM=$2
GAME=$3
ASSEMBLER=$4
SKIP=77
REFUSAL="Another program instance is already running, aborting."

fail() { echo "FAIL ($CASE): $*"; dump; exit 1; }
dump() {
  echo "--- files in $WORK/game"; ls -l "$WORK/game"
  dump_game_logs "$WORK/game"
  for out in first.out second.out; do
    [ -f "$WORK/$out" ] && { echo "--- $out"; tail -n 40 "$WORK/$out"; }
  done
}
# shellcheck source=wait_for.sh
source "$(dirname "$0")/wait_for.sh"
log_has() { [ -f "$WORK/game/$1" ] && tr -d '\000' < "$WORK/game/$1" | grep -q -- "$2"; }
ended() { ! kill -0 "$1" 2>/dev/null; }
# The virtual displays the script started: their command lines name the
# script's temporary folder, which lies under $WORK/tmp.
displays_left() { pgrep -f -- "-auth $WORK/tmp/" ; }

command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit $SKIP; }
[ -x "$PROGRAM" ] || { echo "FAIL: no program at $PROGRAM"; exit 1; }
[ -f "$GAME/Game.cnf" ] || { echo "FAIL: no sample game at $GAME"; exit 1; }

WORK=
FIRST=
SECOND=
CASE=setup
clean_up() {
  for pid in $FIRST $SECOND; do kill -KILL -- "-$pid" 2>/dev/null; done
  if [ -n "$WORK" ]; then
    for pid in $(displays_left); do kill "$pid"; done
    rm -rf "$WORK"
  fi
}
trap clean_up EXIT

# Starts the script in a process group of its own, with SIGINT at its
# default action as in a terminal's job (a background command of a shell
# without job control would ignore it); the group's number is the
# script's process number.
start_game() {
  (trap - INT QUIT; exec setsid env -u DISPLAY -u XAUTHORITY \
    HOME="$WORK" TMPDIR="$WORK/tmp" bash "$RUN_GAME" "$PROGRAM" "$WORK/game") > "$WORK/$1" 2>&1 &
}

for CASE in INT HUP TERM; do
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/headless.XXXXXX")
  mkdir "$WORK/tmp" "$WORK/game"
  cp -r "$GAME"/. "$WORK/game"/
  rm -f "$WORK"/game/*.info_log.txt "$WORK"/game/*.assert_log.txt
  cat > "$WORK/first.pasm" <<'EOF'
; Says that the level runs, and stays.
.stack 256

.public main

main:   proc
        invoke UserLogTrace "level 1 running", 0, 0, 1
        zero.pri
        retn
EOF
  "$ASSEMBLER" "$WORK/first.pasm" "$WORK/game/scripts/level1.amx" > "$WORK/asm.out" 2>&1 ||
    fail "the test script does not assemble: $(cat "$WORK/asm.out")"
  # An old time stamp marks the copied "Game.cnf"; a rewritten file carries
  # the time it was written.
  touch -d '2001-01-01 00:00:00' "$WORK/game/Game.cnf"
  config_before=$(stat -c %Y "$WORK/game/Game.cnf")

  start_game first.out
  FIRST=$!
  wait_for 120 log_has Sample.info_log.txt "level 1 running" || fail "the first level did not start"

  if [ "$CASE" = INT ]; then
    start_game second.out
    SECOND=$!
    wait_for 120 grep -q -- "$REFUSAL" "$WORK/second.out" ||
      fail "the second start did not print the refusal on stderr"
    ! ended "$SECOND" || fail "the second start did not wait on its box"
    kill -INT -- "-$SECOND"
    wait_for 60 ended "$SECOND" || fail "Ctrl+C did not end the second start"
    wait "$SECOND"; status=$?
    SECOND=
    [ $status -eq 130 ] || fail "the second start ended with status $status, not by SIGINT"
    ! ended "$FIRST" || fail "the first game ended with the second start"
  fi

  case $CASE in
    TERM) kill -TERM "$FIRST" ;;
    *) kill -"$CASE" -- "-$FIRST" ;;
  esac
  # The guard only stops a game that hangs.
  wait_for 60 ended "$FIRST" || fail "the game did not end"
  wait "$FIRST"; status=$?
  FIRST=
  [ $status -eq 0 ] || fail "the game ended with status $status"
  log_has Sample.assert_log.txt "Signal \"SIG$CASE\"" || fail "the fault log holds no SIG$CASE line"
  ! grep -q "Lost the connection" "$WORK/first.out" || fail "the game lost its display"
  [ "$(stat -c %Y "$WORK/game/Game.cnf")" != "$config_before" ] || fail "Game.cnf was not written again"
  tr -d '\000' < "$WORK/game/Game.cnf" | grep -q 'levels/level1.lvl' || fail "the written Game.cnf lost its first level"
  [ -z "$(displays_left)" ] || fail "a virtual display was left running"
  [ -z "$(ls -A "$WORK/tmp")" ] || fail "the script left files behind: $(ls -A "$WORK/tmp")"
  rm -rf "$WORK"
  WORK=
  echo "PASS: SIG$CASE ends the headless game as closing its window does"
done
