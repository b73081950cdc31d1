#!/usr/bin/env bash
# Closes the sample game's window as a window manager's close button does (a
# WM_PROTOCOLS client message carrying WM_DELETE_WINDOW) at many moments
# around the start-up's passage into the first level: every 20 ms from a
# quarter of a second before the line "StartingLevel" (the start-up's
# second tick, which loads and starts the first level) to a quarter of a
# second after the first frame's line, measured on two plays of each
# round, several rounds. Each close must end the game as a close does: the game
# ends soon after (the guard against a lost close: END_SECONDS), with
# status 0, no fault in its information log, "Game.cnf" written again, no
# second level, and a first level whose script ran is left (its level-exit
# listener runs). At its end the test says how many closes went before,
# as and after the first level started.
#
# The copy played never moves on or ends by itself (see make_template in
# wait_for.sh), logs its start-up's steps ("LogInRelease" 3), and its first
# level's script says in the information log that the level was left.
# Plays run a few at a time, each in its own folder.
#
# close_as_the_first_level_starts.sh PROGRAM GAME_FOLDER PAWN_ASSEMBLER SCRIPT_SOURCES CLOSE_WINDOW [END_SECONDS [ROUNDS]]
set -uo pipefail

PROGRAM=$1
GAME=$2
ASSEMBLER=$3
SOURCES=$4
CLOSE_WINDOW=$5
END_SECONDS=${6:-180}
ROUNDS=${7:-3}
# Plays at a time, and plays that measure the passage first.
AT_ONCE=4
MEASURES=2
# Steps and reach of the closes around the passage, in milliseconds.
STEP_MS=20
REACH_MS=240

CASE=setup
fail() { echo "FAIL ($CASE): $*"; dump_play; exit 1; }
# shellcheck source=wait_for.sh
source "$(dirname "$0")/wait_for.sh"

need_display_and_tools
PROGRAM=$(realpath "$PROGRAM")

WORK=
PLAY=
PLAYS=
clean_up() {
  local pid games
  for pid in $PLAYS; do kill -KILL "$pid" 2>/dev/null; done
  # The games the plays started.
  [ -z "$WORK" ] || for games in "$WORK"/*.pid; do
    pid=$(cat "$games" 2>/dev/null)
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" != "$PROGRAM" ] || kill -KILL "$pid"
  done
  wait 2>/dev/null
  [ -z "$WORK" ] || rm -rf "$WORK"
}
trap clean_up EXIT
trap 'exit 1' INT TERM HUP

make_template firststart
LEVEL_EXIT_EVENT=8
# The first level's script also says when the level is left.
{
  sed "/invoke AddCommandEvent 12,/a\\        invoke AddCommandEvent $LEVEL_EXIT_EVENT, \"onexit\", 0, 0" "$WORK/level1.pasm"
  printf '%s\n' '.code' '.public onexit' 'onexit: proc' \
    '        invoke UserLogTrace "level 1 left", 0, 0, 1' '        zero.pri' '        retn'
} > "$WORK/level1_exit.pasm"
grep -q '"onexit", 0, 0' "$WORK/level1_exit.pasm" || fail "level1.pasm has no game-key listener (event 12) to add the exit listener after"
"$ASSEMBLER" "$WORK/level1_exit.pasm" "$TEMPLATE/scripts/level1.amx" > "$WORK/asm.out" 2>&1 ||
  fail "the first level's script with its exit listener does not assemble: $(cat "$WORK/asm.out")"
grep -q '^LogInRelease=' "$TEMPLATE/GameEngine.cnf" || fail "GameEngine.cnf sets no LogInRelease"
sed -i 's/^LogInRelease=.*/LogInRelease=3/' "$TEMPLATE/GameEngine.cnf"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
info_log() { tr -d '\000' < "$1/Sample.info_log.txt" 2>/dev/null; }

# play NAME OFFSET_MS [keep]: plays a fresh copy of the template in WORK/NAME and
# closes its window OFFSET_MS after the start-up's last step ("App Init
# End"), then checks the end. Writes NAME.result: "ok MOMENT" (where the
# start-up stood as the close went: before, as or after the first level
# started), or "FAIL reason"; and NAME.times: the milliseconds from "App
# Init End" to "StartingLevel" and to the first frame, as seen. The folder
# of a play that passed goes, unless kept.
play() {
  local name=$1 offset=$2 keep=${3:-}
  local dir=$WORK/$name
  local result=$WORK/$name.result
  cp -r "$TEMPLATE" "$dir"
  touch -d '2001-01-01 00:00:00' "$dir/Game.cnf"
  local before
  before=$(stat -c %Y "$dir/Game.cnf")
  (cd "$dir" && exec env HOME="$dir" LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null GDK_BACKEND=x11 "$PROGRAM") \
    > "$dir/program.out" 2> "$dir/program.err" &
  local pid=$!
  echo "$pid" > "$dir.pid"
  local says=() window= anchor= sent= deadline=$((SECONDS + HANG_SECONDS))
  runs() { kill -0 "$pid" 2>/dev/null; }
  has() { info_log "$dir" | grep -q -- "$1"; }
  shown() { xdotool search --all --onlyvisible --pid "$pid" --name '^Sample$' 2>/dev/null; }
  until window=$(shown) && [ -n "$window" ]; do
    runs && [ $SECONDS -lt $deadline ] || { echo "FAIL the game's window was not found" > "$result"; kill -KILL "$pid"; wait "$pid"; return; }
    sleep 0.02
  done
  [ "$(wc -l <<< "$window")" -eq 1 ] || { echo "FAIL more than one window titled Sample" > "$result"; kill -KILL "$pid"; wait "$pid"; return; }
  until has "App Init End"; do
    runs && [ $SECONDS -lt $deadline ] || { echo "FAIL the start-up did not end" > "$result"; kill -KILL "$pid"; wait "$pid"; return; }
    sleep 0.01
  done
  anchor=$(now_ms)
  local due=$((anchor + offset)) left
  left=$((due - $(now_ms)))
  [ $left -le 0 ] || sleep "$(printf '%d.%03d' $((left / 1000)) $((left % 1000)))"
  # Where the start-up stands as the close goes.
  local moment=before
  has StartingLevel && moment=as
  has "Level.Notify" && moment=after
  "$CLOSE_WINDOW" "$window" || { echo "FAIL the close could not be sent to window $window" > "$result"; kill -KILL "$pid"; wait "$pid"; return; }
  sent=$SECONDS
  until ! runs; do
    [ $((SECONDS - sent)) -lt "$END_SECONDS" ] || { echo "FAIL the close (${offset} ms after App Init End, $moment the first level's start) was lost: the game still runs $END_SECONDS s after it" > "$result"; kill -KILL "$pid"; wait "$pid"; return; }
    sleep 0.05
  done
  wait "$pid"; local status=$?
  local log
  log=$(info_log "$dir")
  if [ $status -ne 0 ]; then says+=("the game ended with status $status"); fi
  if grep -q "Fatal Error" <<< "$log"; then says+=("the information log reports a fault"); fi
  if [ "$(stat -c %Y "$dir/Game.cnf")" = "$before" ]; then says+=("Game.cnf was not written again"); fi
  if grep -q "level 2 running" <<< "$log"; then says+=("the second level started"); fi
  if grep -q "level 1 running" <<< "$log" && ! grep -q "level 1 left" <<< "$log"; then
    says+=("the first level ran its script but was not left")
  fi
  if [ ${#says[@]} -gt 0 ]; then
    echo "FAIL close ${offset} ms after App Init End, $moment the first level's start: $(IFS=';'; echo "${says[*]}")" > "$result"
  else
    echo "ok $moment" > "$result"
    [ -n "$keep" ] || rm -rf "$dir"
  fi
}

# times NAME: the milliseconds from "App Init End" to "StartingLevel" and to
# the first frame in the play's log (its lines carry the time of day).
times() {
  info_log "$WORK/$1" | awk '
    function ms(line) { split(substr(line, 1, 12), t, ":"); return ((t[1] * 60 + t[2]) * 60 + t[3]) * 1000 + t[4] }
    /"App Init End"/ && !a { a = ms($0) }
    /"StartingLevel"/ && !s { s = ms($0) }
    /"Level.Notify / && !f { f = ms($0) }
    END { if (a && s && f) print s - a, f - a }'
}

started=$SECONDS
declare -A seen=([before]=0 [as]=0 [after]=0)
plays=0
for round in $(seq "$ROUNDS"); do
  # Plays closed well into their first frames, one at a time (starts side
  # by side slow each other down more than the closes' plays do), show
  # where the passage lies on this machine now: on average, from the first
  # level's start to the first frame.
  CASE="round $round, the measuring plays"
  starting=0 first=0
  for measure in $(seq $MEASURES); do
    PLAY=$WORK/m${round}_$measure
    play "m${round}_$measure" 3000 keep
    read -r result moment < "$PLAY.result"
    [ "$result" = ok ] || fail "$(sed "s/^FAIL //" "$PLAY.result")"
    read -r s f < <(times "m${round}_$measure")
    [ -n "${f:-}" ] || fail "the information log lacks App Init End, StartingLevel or the first frame's line"
    starting=$((starting + s / MEASURES))
    first=$((first + f / MEASURES))
    rm -rf "$PLAY"
  done
  from=$((starting - REACH_MS)); [ $from -ge 0 ] || from=$((round * STEP_MS / ROUNDS))
  to=$((first + REACH_MS))
  # (A machine so loaded that the passage takes seconds gets no more plays
  # than a quiet one's widest.)
  [ $((to - from)) -le $((2 * REACH_MS + 500)) ] || to=$((from + 2 * REACH_MS + 500))
  echo "round $round: StartingLevel $starting ms, the first frame $first ms after App Init End; closes from $from to $to ms"

  CASE="round $round"
  PLAYS=
  for offset in $(seq "$from" "$STEP_MS" "$to"); do
    while [ "$(jobs -rp | wc -l)" -ge $AT_ONCE ]; do wait -n; done
    play "r${round}_$offset" "$offset" &
    PLAYS="$PLAYS $!"
  done
  wait
  PLAYS=
  for offset in $(seq "$from" "$STEP_MS" "$to"); do
    PLAY=$WORK/r${round}_$offset
    read -r result moment < "$PLAY.result" || fail "the play closed $offset ms after App Init End left no result"
    [ "$result" = ok ] || fail "$(sed "s/^FAIL //" "$PLAY.result")"
    seen[$moment]=$((seen[$moment] + 1))
    plays=$((plays + 1))
  done
done
echo "PASS: $plays closes ended the game as a close does: ${seen[before]} before the first level's start, ${seen[as]} as it started, ${seen[after]} in its first frames"
echo "all plays took $((SECONDS - started)) s"
