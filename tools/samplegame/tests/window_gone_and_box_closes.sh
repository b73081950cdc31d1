#!/usr/bin/env bash
# What other windows' ends do to the sample game.
#
# The game's window destroyed by another program (XDestroyWindow, as
# `xdotool windowclose` does; no close request), while the first level
# plays, under a box that its script shows, and under the engine settings
# dialog (Alt+F9); destroyed together with a close (the close first, in one
# flush), in play and under the script's box; or only the canvas's own
# window inside it destroyed, in play: any box or dialog ends as if
# cancelled and the game ends as on a close (no second level starts,
# "Game.cnf" is written again, no fault), with status 1 and one line on
# standard error that says why, and nothing else there (none of the
# toolkit's X error lines).
#
# The script's box closed by its own close button, and the settings dialog
# by its close box: that window goes, and the game plays on (game key 3, W,
# starts the second level); a close of the game's window then ends it with
# status 0.
#
# The copy played never moves on or ends by itself (see
# close_in_each_level.sh): only the steps above end it.
#
# window_gone_and_box_closes.sh PROGRAM GAME_FOLDER PAWN_ASSEMBLER SCRIPT_SOURCES CLOSE_WINDOW [END_SECONDS]
# CLOSE_WINDOW closes the window id it is given (or with --destroy
# destroys it, with --close-and-destroy does both, with --destroy-inner
# destroys the largest window inside it); END_SECONDS (180 unless given) is how long after the step a game
# that still runs has lost it.
set -uo pipefail

PROGRAM=$1
GAME=$2
ASSEMBLER=$3
SOURCES=$4
CLOSE_WINDOW=$5
END_SECONDS=${6:-180}

# The plays: what is done, and to which window.
PLAYS="destroy play
destroy box
destroy dialog
close-and-destroy play
close-and-destroy box
destroy-inner play
close box
close dialog"

CASE=setup
fail() { echo "FAIL ($CASE): $*"; dump_play; exit 1; }
# shellcheck source=wait_for.sh
source "$(dirname "$0")/wait_for.sh"

need_display_and_tools
PROGRAM=$(realpath "$PROGRAM")

WORK=
PLAY=
PID=
trap '[ -z "$PID" ] || { kill -KILL "$PID"; wait "$PID"; } 2>/dev/null; [ -z "$WORK" ] || rm -rf "$WORK"' EXIT
trap 'exit 1' INT TERM HUP

make_template gone
LINE="The game's window on the X display \"$DISPLAY\" was destroyed by another program."

# The window id of the box (titled "Message") or the dialog ("E").
title_of() { case $1 in box) echo Message ;; dialog) echo E ;; esac; }
shown() { [ -n "$(game_windows "$(title_of "$1")")" ]; }
gone() { ! shown "$1"; }
level2_or_end() { log_has "level 2 running" || ended; }
focus_game() { timeout $HANG_SECONDS xdotool windowfocus --sync "$WINDOW" 2>/dev/null; }

while read -r action target; do
  CASE="$action $target"
  start_play "$target"
  find_window
  case $target in
    box) wait_while_runs $HANG_SECONDS "$PID" shown box || fail "the first level's script showed no box" ;;
    dialog)
      focus_game
      xdotool key alt+F9
      wait_while_runs $HANG_SECONDS "$PID" shown dialog || fail "Alt+F9 showed no settings dialog" ;;
  esac
  ! ended || fail "the game ended before the $action"

  if [ "$action" != close ]; then
    "$CLOSE_WINDOW" "--$action" "$WINDOW" || fail "window $WINDOW could not be destroyed"
    wait_for "$END_SECONDS" ended || fail "the game still runs $END_SECONDS s after its window was destroyed"
    wait "$PID"; status=$?
    PID=
    [ $status -eq 1 ] || fail "the game ended with status $status, not 1"
    [ "$(cat "$PLAY/program.err")" = "$LINE" ] ||
      fail "standard error holds other than the one line \"$LINE\""
  else
    box=$(game_windows "$(title_of "$target")")
    "$CLOSE_WINDOW" "$box" || fail "the close could not be sent to the $target's window $box"
    wait_while_runs $HANG_SECONDS "$PID" gone "$target" || fail "the $target's close button left it on screen"
    ! ended || fail "the close of the $target ended the game"
    # The game plays on: the next level starts on its key.
    focus_game
    xdotool key w
    wait_while_runs $HANG_SECONDS "$PID" level2_or_end || fail "game key 3 did not change to the second level"
    ! ended || fail "the game ended after the close of the $target"
    "$CLOSE_WINDOW" "$WINDOW" || fail "the close could not be sent to the game's window"
    wait_for "$END_SECONDS" ended || fail "the close was lost: the game still runs $END_SECONDS s after it"
    wait "$PID"; status=$?
    PID=
    [ $status -eq 0 ] || fail "the game ended with status $status"
  fi
  ! log_has "Fatal Error" || fail "the information log reports a fault"
  [ "$(stat -c %Y "$PLAY/Game.cnf")" != "$CONFIG_BEFORE" ] || fail "Game.cnf was not written again"
  [ "$action" = close ] || ! log_has "level 2 running" || fail "the second level started"
  echo "PASS: $CASE"
done <<< "$PLAYS"
