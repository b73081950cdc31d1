#!/usr/bin/env bash
# Closes the sample game's window as a window manager's close button does
# (a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, sent to the
# game's top-level window) at several moments of each level, while busy
# loops load every core of the machine. Each close must be taken: the game
# ends soon after (the guard against a lost close: 20 s, more in a
# sanitizer build) with status 0, no fault in its information log, and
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
# still runs has lost it.
set -uo pipefail

PROGRAM=$1
GAME=$2
ASSEMBLER=$3
SOURCES=$4
CLOSE_WINDOW=$5
END_SECONDS=${6:-180}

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
fail() { echo "FAIL ($CASE): $*"; dump_play; exit 1; }
# shellcheck source=wait_for.sh
source "$(dirname "$0")/wait_for.sh"

need_display_and_tools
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

make_template closes
box_shown() { [ -n "$(game_windows Message)" ]; }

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
  start_play "$level"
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
  [ "$(stat -c %Y "$PLAY/Game.cnf")" != "$CONFIG_BEFORE" ] || fail "Game.cnf was not written again"
  [ "$level" = 2 ] || ! log_has "level 2 running" || fail "the second level started after the close"
  echo "PASS: $CASE ends the game ($((SECONDS - closed)) s after the close)"
done <<< "$MOMENTS"
echo "all plays took $((SECONDS - started)) s"
