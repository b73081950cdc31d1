#!/usr/bin/env bash
# Plays the sample game with the real program under the X display the tests
# run on: waits for its window, presses the cursor keys and the game keys
# through the display (xdotool), takes screenshots with Shift+F12, goes on
# to the second level with game key 3 and lets the game end there by
# itself. Checks the exit status, the information log, the rewritten
# "Game.cnf", the screenshots' pixels (the scene, and the hero mirrored by
# game key 4) and the scripts' trace lines. The game plays with
# "LogInRelease=2", as a game maker looking for faults in their files
# would: the sample's log names no file that is missing or refused.
#
# The copy played has a first level that never goes on by itself: its
# script is assembled from scripts/level1.pasm without the timer "later".
# So every step waits for the reaction to its own key, and fails when that
# does not come within PLAY_TO_END_WAIT seconds (120 unless set: a guard
# against a lost key, not a timing; a loaded machine is slow to react).
#
# play_to_end.sh PROGRAM GAME_FOLDER SHOTCHECK PAWN_ASSEMBLER
set -uo pipefail

PROGRAM=$1
GAME=$2
SHOTCHECK=$3
ASSEMBLER=$4
LEVEL1_SOURCE="$(dirname "$0")/../scripts/level1.pasm"
WAIT=${PLAY_TO_END_WAIT:-120}
SKIP=77

fail() { echo "FAIL: $*"; [ -n "${WORK:-}" ] && dump; exit 1; }
dump() {
  echo "--- files in $WORK"; ls -l "$WORK"
  if [ -f "$WORK/Sample.info_log.txt" ]; then
    echo "--- information log"; tr -d '\000' < "$WORK/Sample.info_log.txt" | tail -n 60
  fi
  echo "--- program output"; tail -n 40 "$WORK/program.out" 2>/dev/null
}
# shellcheck source=wait_for.sh
source "$(dirname "$0")/wait_for.sh"
log_has() { [ -f "$WORK/Sample.info_log.txt" ] && tr -d '\000' < "$WORK/Sample.info_log.txt" | grep -q -- "$1"; }

[ -n "${DISPLAY:-}" ] || { echo "SKIP: no X display"; exit $SKIP; }
command -v xdotool >/dev/null || { echo "SKIP: xdotool is not installed"; exit $SKIP; }
[ -x "$PROGRAM" ] || fail "no program at $PROGRAM"
[ -f "$GAME/GameEngine.cnf" ] || fail "no sample game at $GAME"

PID=
game_ended() { ! kill -0 "$PID" 2>/dev/null; }
# A check that stops early ends the game, and waits for its window to go:
# a check run after this one must not find it.
stop_game() {
  [ -n "$PID" ] || return 0
  kill "$PID" 2>/dev/null
  wait_for 30 game_ended || echo "note: the game did not end on SIGTERM"
}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/samplegame.XXXXXX")
trap 'stop_game; rm -rf "$WORK"' EXIT
cp -r "$GAME"/. "$WORK"/
cd "$WORK" || fail "cannot enter $WORK"
without_later_timer "$LEVEL1_SOURCE" level1.pasm ||
  fail "$LEVEL1_SOURCE starts no timer \"later\" to take out"
"$ASSEMBLER" level1.pasm scripts/level1.amx > asm.out 2>&1 ||
  fail "the first level's script without its timer does not assemble: $(cat asm.out)"
# What an earlier game played in the folder left behind.
rm -f ./*.info_log.txt ./*.assert_log.txt ./VoCp*.jpg
# An old time stamp marks the copied "Game.cnf"; a rewritten file carries the
# time it was written. (Its inode number proves nothing: the game writes the
# file twice, and the second write may get the inode the first one freed.)
touch -d '2001-01-01 00:00:00' Game.cnf
config_before=$(stat -c %Y Game.cnf)
sed -i 's/^LogInRelease=.*/LogInRelease=2/' GameEngine.cnf
grep -q '^LogInRelease=2' GameEngine.cnf || fail "GameEngine.cnf has no LogInRelease line"

export LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null GDK_BACKEND=x11
# The game lasts some seconds; the guards only stop a program that hangs,
# and the waits for the game's start end as soon as it has ended.
# The single-instance lock lies in HOME: a folder of its own keeps other
# runs of the program on this machine from refusing this one.
HOME="$WORK" timeout 600 "$PROGRAM" > program.out 2>&1 &
PID=$!

window_shown() { WINDOW=$(xdotool search --onlyvisible --name '^Sample$' 2>/dev/null | head -n 1); [ -n "$WINDOW" ]; }
wait_while_runs 300 "$PID" window_shown || fail "the game's window did not appear"
wait_while_runs 300 "$PID" log_has "StartingLevel" || fail "the first level did not start"
wait_while_runs 300 "$PID" log_has "level 1 running" || fail "the first level's script did not run"
# Keys go to the window that has the focus: give it to the game before
# every press (there is no window manager to keep it there). One xdotool
# run sends a press's whole sequence, so that a loaded machine does not
# stretch the time a key is held.
press() { timeout 120 xdotool windowfocus --sync "$WINDOW" 2>/dev/null; xdotool "$@"; }

# A whole JPEG file ends with its end-of-image marker.
jpeg_written() { [ "$(tail -c 2 "$1" 2>/dev/null | od -An -tx1 | tr -d ' ')" = ffd9 ]; }
# Shift+F12: a screenshot of the frame shown, taken when F12 is released
# while Shift is held ("xdotool key shift+F12" would let Shift go first).
shot() {
  press keydown shift keydown F12 keyup F12 keyup shift
  wait_for "$WAIT" jpeg_written "$1" || fail "Shift+F12 wrote no screenshot $1"
}

# Each cursor key's release: direction 0.
released_twice() { [ "$(tr -d '\000' < Sample.info_log.txt | grep -c 'hero walks 0')" -ge 2 ]; }

# The cursor keys walk the hero.
press keydown Right sleep 0.5 keyup Right
wait_for "$WAIT" log_has "hero walks 3" || fail "the right cursor key did not reach the hero's script"
wait_for "$WAIT" log_has "hero walks 0" || fail "releasing the right cursor key did not reach the hero's script"
press keydown Up sleep 0.3 keyup Up
wait_for "$WAIT" log_has "hero walks 1" || fail "the up cursor key did not reach the hero's script"
wait_for "$WAIT" released_twice || fail "releasing the up cursor key did not reach the hero's script"

# The hero's script shows the localised hint in the text control four
# seconds in: the level's fade-in is long over by then.
wait_for "$WAIT" log_has "hint shown" || fail "the hero's script did not show the hint"

# The scene, then game key 4 (P) mirrors the hero: his lantern changes
# sides.
shot VoCp0.jpg
"$SHOTCHECK" VoCp0.jpg || fail "the screenshot does not show the scene"
press key p
wait_for "$WAIT" log_has "game key 4" || fail "game key 4 (P) did not reach the hero's script"
shot VoCp1.jpg
"$SHOTCHECK" --mirrored VoCp0.jpg VoCp1.jpg || fail "game key 4 (P) did not mirror the hero"

press key d
wait_for "$WAIT" log_has "game key 1" || fail "game key 1 (D) did not reach the scripts"

# Game key 3 (W) goes on to the second level, whose fade-in, time-out and
# fade-out end the game some seconds later.
press key w
wait_for "$WAIT" log_has "level 2 running" || fail "game key 3 did not change to the second level"
wait_for 300 game_ended || fail "the game did not end in the second level"
wait "$PID"; status=$?
PID=
[ $status -eq 0 ] || fail "the program ended with status $status"
[ -s Sample.info_log.txt ] || fail "no information log"
! log_has "Fatal" || fail "the information log reports a fault"
! tr -d '\000' < Sample.assert_log.txt | grep -q "Signal" || fail "the fault log holds a signal"
# A loader's or a script's fault line names a file, then what is wrong with
# it ("Sound bank sound/effects3d.fsb: not found in the resource pack or
# below the game folder", "Script scripts/hero.amx: public function onkey
# stopped: ...").
faults=$(tr -d '\000' < Sample.info_log.txt | grep -E '"([A-Z][A-Za-z0-9 ]* )?[^ "]+\.[A-Za-z0-9]+: ')
[ -z "$faults" ] || fail "the information log names files of the sample as faulty:
$faults"
[ "$(stat -c %Y Game.cnf)" != "$config_before" ] || fail "Game.cnf was not written again"
tr -d '\000' < Game.cnf | grep -q 'levels/level1.lvl' || fail "the written Game.cnf lost its first level"
echo "PASS: the sample game played to its end"
