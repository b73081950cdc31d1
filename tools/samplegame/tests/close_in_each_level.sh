#!/usr/bin/env bash
# Closes the sample game's window as a window manager's close button does
# (a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, sent to the
# game's top-level window) at several moments of each level, while busy
# loops, niced below the display and the game, load every core of the
# machine. Each close must be taken: the game ends (the guard against a
# lost close: three minutes, more in a sanitizer build) with status 0, no
# fault in its information log, and
# "Game.cnf" written again; a close in the first level starts no second
# level. One more play closes the window while a box that the first
# level's script shows a second in holds the input: the box ends as if
# cancelled, and the game ends as on any close.
#
# The copy played never moves on or ends by itself: its first level's
# script starts no timer towards the second level (game key 3, W, goes
# there), and the second level's time-out is ten minutes long. A close
# that is lost leaves the game running, and the play fails.
#
# close_in_each_level.sh PROGRAM GAME_FOLDER PAWN_ASSEMBLER SCRIPT_SOURCES CLOSE_WINDOW [END_SECONDS]
# SCRIPT_SOURCES is the folder of the sample's level scripts (level1.pasm,
# level2.pasm); CLOSE_WINDOW sends the close to the window id it is given;
# END_SECONDS (180 unless given) is how long after the close a game that
# still runs has lost it. Every limit only stops a play that hangs; a wait
# for the game ends as soon as it has ended.
set -uo pipefail

PROGRAM=$1
GAME=$2
ASSEMBLER=$3
SOURCES=$4
CLOSE_WINDOW=$5
END_SECONDS=${6:-180}
HANG_SECONDS=300
SKIP=77

# The moments of the closes, one play each: the level, and the seconds
# after its script said it runs.
MOMENTS="1 0
1 1
1 3
1 6
2 0
2 1
2 3
box 0"

CASE=setup
fail() { echo "FAIL ($CASE): $*"; dump; exit 1; }
dump() {
  [ -n "${PLAY:-}" ] && [ -d "$PLAY" ] || return 0
  echo "--- files in $PLAY"; ls -l "$PLAY"
  dump_game_logs "$PLAY"
  echo "--- program output"; tail -n 40 "$PLAY/program.out" 2>/dev/null
  [ -z "$PID" ] || ! ended || echo "--- the program has ended"
}
# shellcheck source=wait_for.sh
source "$(dirname "$0")/wait_for.sh"
log_has() { [ -f "$PLAY/Sample.info_log.txt" ] && tr -d '\000' < "$PLAY/Sample.info_log.txt" | grep -q -- "$1"; }
ended() { ! kill -0 "$PID" 2>/dev/null; }

[ -n "${DISPLAY:-}" ] || { echo "SKIP: no X display"; exit $SKIP; }
command -v xdotool >/dev/null || { echo "SKIP: xdotool is not installed"; exit $SKIP; }
[ -x "$PROGRAM" ] || fail "no program at $PROGRAM"
[ -f "$GAME/Game.cnf" ] || fail "no sample game at $GAME"
[ -x "$CLOSE_WINDOW" ] || fail "no close tool at $CLOSE_WINDOW"
# Each play runs in its own folder.
PROGRAM=$(realpath "$PROGRAM")

WORK=
PLAY=
PID=
LOADS=
clean_up() {
  [ -z "$PID" ] || { kill -KILL "$PID"; wait "$PID"; } 2>/dev/null
  for pid in $LOADS; do kill -KILL "$pid" 2>/dev/null; done
  [ -z "$WORK" ] || rm -rf "$WORK"
}
trap clean_up EXIT
trap 'exit 1' INT TERM HUP

WORK=$(mktemp -d "${TMPDIR:-/tmp}/closes.XXXXXX") || fail "no temporary folder"
TEMPLATE=$WORK/game
cp -r "$GAME"/. "$TEMPLATE"/
rm -f "$TEMPLATE"/*.info_log.txt "$TEMPLATE"/*.assert_log.txt

# The sample's own scripts, changed so that only a close ends the game.
assemble() {
  "$ASSEMBLER" "$WORK/$1.pasm" "${2:-$TEMPLATE/scripts/$1.amx}" > "$WORK/asm.out" 2>&1 ||
    fail "the changed $1.pasm does not assemble: $(cat "$WORK/asm.out")"
}
without_later_timer "$SOURCES/level1.pasm" "$WORK/level1.pasm" ||
  fail "level1.pasm starts no \"later\" timer"
assemble level1
# The box's play: the timer shows a box (a trace with its box flag) instead.
{
  sed -e "s/$LATER_TIMER/        invoke StartTimer 1000, 1, \"showbox\"/" "$SOURCES/level1.pasm"
  printf '%s\n' '.code' '.public showbox' 'showbox: proc' \
    '        invoke UserLogTrace "box shown", 1, 0, 1' '        zero.pri' '        retn'
} > "$WORK/level1_box.pasm"
assemble level1_box "$WORK/level1_box.amx"
TIME_OUT='^([[:space:]]*invoke SetTimeOutTime) [0-9]+$'
grep -Eq "$TIME_OUT" "$SOURCES/level2.pasm" || fail "level2.pasm sets no time-out"
sed -E "s/$TIME_OUT/\\1 600000/" "$SOURCES/level2.pasm" > "$WORK/level2.pasm"
assemble level2

export LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null GDK_BACKEND=x11

# The top-level windows of this play's game: other programs on the display
# may have windows titled "Sample" too, and the game's own hidden leader
# window carries its process number. --all: every condition must hold.
game_windows() { xdotool search --all --onlyvisible --pid "$PID" --name '^Sample$' 2>/dev/null; }
box_shown() { [ -n "$(xdotool search --all --onlyvisible --pid "$PID" --name '^Message$' 2>/dev/null)" ]; }
window_shown() { [ -n "$(game_windows)" ]; }
find_window() {
  wait_while_runs $HANG_SECONDS "$PID" window_shown || fail "the game's window was not found"
  WINDOW=$(game_windows)
  [ -n "$WINDOW" ] || fail "the game's window went"
  [ "$(wc -l <<< "$WINDOW")" -eq 1 ] || fail "the game shows more than one window titled Sample: $(echo "$WINDOW" | tr '\n' ' ')"
}
program_runs() { [ "$(readlink "/proc/$PID/exe")" = "$PROGRAM" ]; }

# Two busy loops per core for as long as the plays last, at the lowest
# priority: they load the machine, and never starve the display or the
# game. Each ends by itself once this script is gone, should the trap never
# run. (Disowned: the shell says nothing of their end.)
for _ in $(seq $((2 * $(nproc)))); do
  nice -n 19 sh -c 'while kill -0 "$0" 2>/dev/null; do :; done' $$ &
  LOADS="$LOADS $!"
  disown $!
done

started=$SECONDS
while read -r level seconds; do
  CASE="a close ${seconds} s into level $level"
  [ "$level" != box ] || CASE="a close under a box in level 1"
  PLAY=$WORK/play
  rm -rf "$PLAY"
  cp -r "$TEMPLATE" "$PLAY"
  [ "$level" != box ] || cp "$WORK/level1_box.amx" "$PLAY/scripts/level1.amx"
  # An old time stamp marks the copied "Game.cnf"; a rewritten file carries
  # the time it was written.
  touch -d '2001-01-01 00:00:00' "$PLAY/Game.cnf"
  config_before=$(stat -c %Y "$PLAY/Game.cnf")

  # The single-instance lock lies in HOME: a folder of its own keeps other
  # runs of the program on this machine from refusing this one.
  (cd "$PLAY" && exec env HOME="$PLAY" "$PROGRAM") > "$PLAY/program.out" 2>&1 &
  PID=$!
  wait_while_runs $HANG_SECONDS "$PID" program_runs || fail "the program did not start"
  wait_while_runs $HANG_SECONDS "$PID" log_has "level 1 running" || fail "the first level's script did not run"
  if [ "$level" = 2 ]; then
    find_window
    # Keys go to the window that has the focus: there is no window manager
    # to give it to the game. One press: any key pressed in the second
    # level would end it.
    timeout $HANG_SECONDS xdotool windowfocus --sync "$WINDOW" 2>/dev/null
    xdotool key w
    wait_while_runs $HANG_SECONDS "$PID" log_has "level 2 running" ||
      fail "game key 3 did not change to the second level"
  fi
  if [ "$level" = box ]; then
    wait_while_runs $HANG_SECONDS "$PID" box_shown || fail "the first level's script showed no box"
  fi
  sleep "$seconds"

  ! ended || fail "the game ended before the close was sent"
  [ "$level" = 2 ] || ! log_has "level 2 running" || fail "the second level started before the close was sent"
  find_window
  "$CLOSE_WINDOW" "$WINDOW" || fail "the close could not be sent to window $WINDOW"
  closed=$SECONDS
  # The guard only stops a game that lost the close (or hangs).
  wait_for "$END_SECONDS" ended || fail "the close was lost: the game still runs $END_SECONDS s after it"
  wait "$PID"; status=$?
  PID=
  [ $status -eq 0 ] || fail "the game ended with status $status"
  ! log_has "Fatal Error" || fail "the information log reports a fault"
  [ "$(stat -c %Y "$PLAY/Game.cnf")" != "$config_before" ] || fail "Game.cnf was not written again"
  [ "$level" = 2 ] || ! log_has "level 2 running" || fail "the second level started after the close"
  echo "PASS: $CASE ends the game ($((SECONDS - closed)) s after the close)"
done <<< "$MOMENTS"
echo "all plays took $((SECONDS - started)) s"
