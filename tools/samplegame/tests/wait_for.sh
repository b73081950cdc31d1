# Sourced by the end-to-end tests.
# wait_for SECONDS COMMAND...: runs the command every 0.2 s until it
# succeeds (status 0) or SECONDS have passed (status 1).
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
}

# wait_while_runs SECONDS PID COMMAND...: as wait_for, but gives up as soon
# as the process PID has ended (after one last try of the command).
wait_while_runs() {
  local seconds=$1 pid=$2; shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || { "$@"; return; }
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
}

# dump_game_logs FOLDER: the tail of the game's two logs in that folder,
# for a failure's report.
dump_game_logs() {
  local log
  for log in Sample.info_log.txt Sample.assert_log.txt; do
    [ -f "$1/$log" ] && { echo "--- $log"; tr -d '\000' < "$1/$log" | tail -n 40; }
  done
  return 0
}

# without_later_timer SOURCE OUT: the sample's first level's script source
# (scripts/level1.pasm) without the line that starts its timer "later", so
# that the level never goes on by itself; fails when SOURCE has no such
# line.
LATER_TIMER='^[[:space:]]*invoke StartTimer .*"later"'
without_later_timer() {
  grep -q "$LATER_TIMER" "$1" && sed "/$LATER_TIMER/d" "$1" > "$2"
}

# with_box_timer SOURCE OUT: the sample's first level's script source with
# its timer "later" replaced by one that shows a box (a trace with its box
# flag) a second after the level starts; fails when SOURCE has no such
# line.
with_box_timer() {
  grep -q "$LATER_TIMER" "$1" || return 1
  {
    sed -e "s/$LATER_TIMER/        invoke StartTimer 1000, 1, \"showbox\"/" "$1"
    printf '%s\n' '.code' '.public showbox' 'showbox: proc' \
      '        invoke UserLogTrace "box shown", 1, 0, 1' '        zero.pri' '        retn'
  } > "$2"
}

# How long a play's step may take before the game counts as hung: a guard,
# not a timing (a wait ends as soon as what it waits for comes, or the game
# has ended).
HANG_SECONDS=300

# The plays of the tests that close the game or its boxes
# (close_in_each_level.sh, window_gone_and_box_closes.sh), run with
# PROGRAM, GAME (the sample game's folder), SOURCES (its scripts' sources),
# ASSEMBLER and CLOSE_WINDOW as their arguments name them, and a function
# fail that reports and ends the test.

# need_display_and_tools: skips the test without a display or xdotool, and
# fails it without the program, the game or the close tool.
need_display_and_tools() {
  [ -n "${DISPLAY:-}" ] || { echo "SKIP: no X display"; exit 77; }
  command -v xdotool >/dev/null || { echo "SKIP: xdotool is not installed"; exit 77; }
  [ -x "$PROGRAM" ] || fail "no program at $PROGRAM"
  [ -f "$GAME/Game.cnf" ] || fail "no sample game at $GAME"
  [ -x "$CLOSE_WINDOW" ] || fail "no close tool at $CLOSE_WINDOW"
}

# make_template NAME: WORK, a new temporary folder (named after NAME), and
# TEMPLATE in it, a copy of the game without logs whose scripts are
# changed so that only a close ends it: its first level starts no timer
# towards the second (game key 3, W, goes there), and the second level's
# time-out is ten minutes long. WORK/level1_box.amx is the first level's
# script that shows a box a second in instead.
make_template() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX") || fail "no temporary folder"
  TEMPLATE=$WORK/game
  cp -r "$GAME"/. "$TEMPLATE"/
  rm -f "$TEMPLATE"/*.info_log.txt "$TEMPLATE"/*.assert_log.txt
  local time_out='^([[:space:]]*invoke SetTimeOutTime) [0-9]+$'
  without_later_timer "$SOURCES/level1.pasm" "$WORK/level1.pasm" &&
    with_box_timer "$SOURCES/level1.pasm" "$WORK/level1_box.pasm" ||
    fail "level1.pasm starts no \"later\" timer"
  grep -Eq "$time_out" "$SOURCES/level2.pasm" || fail "level2.pasm sets no time-out"
  sed -E "s/$time_out/\\1 600000/" "$SOURCES/level2.pasm" > "$WORK/level2.pasm"
  local script
  for script in level1:"$TEMPLATE/scripts/level1.amx" level1_box:"$WORK/level1_box.amx" \
                level2:"$TEMPLATE/scripts/level2.amx"; do
    "$ASSEMBLER" "$WORK/${script%%:*}.pasm" "${script#*:}" > "$WORK/asm.out" 2>&1 ||
      fail "the changed ${script%%:*}.pasm does not assemble: $(cat "$WORK/asm.out")"
  done
}

# start_play [box]: PLAY, a fresh copy of TEMPLATE (with the first level's
# script that shows a box, given box), and the game started in it: PID,
# its standard output and error in PLAY/program.out and program.err. The
# copied "Game.cnf" bears an old time (CONFIG_BEFORE): a rewritten file
# carries the time it was written. Returns once the first level's script
# runs.
start_play() {
  PLAY=$WORK/play
  rm -rf "$PLAY"
  cp -r "$TEMPLATE" "$PLAY"
  [ "${1:-}" != box ] || cp "$WORK/level1_box.amx" "$PLAY/scripts/level1.amx"
  touch -d '2001-01-01 00:00:00' "$PLAY/Game.cnf"
  CONFIG_BEFORE=$(stat -c %Y "$PLAY/Game.cnf")
  # The single-instance lock lies in HOME: a folder of its own keeps other
  # runs of the program on this machine from refusing this one.
  (cd "$PLAY" && exec env HOME="$PLAY" LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null GDK_BACKEND=x11 "$PROGRAM") \
    > "$PLAY/program.out" 2> "$PLAY/program.err" &
  PID=$!
  wait_while_runs $HANG_SECONDS "$PID" program_runs || fail "the program did not start"
  wait_while_runs $HANG_SECONDS "$PID" log_has "level 1 running" || fail "the first level's script did not run"
}

# dump_play: what a failed play left in PLAY, for the report.
dump_play() {
  [ -n "${PLAY:-}" ] && [ -d "$PLAY" ] || return 0
  echo "--- files in $PLAY"; ls -l "$PLAY"
  dump_game_logs "$PLAY"
  local out
  for out in program.out program.err; do
    echo "--- $out"; tail -n 40 "$PLAY/$out" 2>/dev/null
  done
  [ -z "${PID:-}" ] || ! ended || echo "--- the program has ended"
  return 0
}

# The game of the play: its process PID, running PROGRAM, in the folder
# PLAY.
program_runs() { [ "$(readlink "/proc/$PID/exe")" = "$PROGRAM" ]; }
ended() { ! kill -0 "$PID" 2>/dev/null; }
log_has() { [ -f "$PLAY/Sample.info_log.txt" ] && tr -d '\000' < "$PLAY/Sample.info_log.txt" | grep -q -- "$1"; }
# game_windows [TITLE]: the ids of the game's shown top-level windows
# titled TITLE ("Sample", the game's own, unless given): other programs on
# the display may have windows of that title too, and the game's hidden
# leader window carries its process number. --all: every condition must
# hold.
game_windows() { xdotool search --all --onlyvisible --pid "$PID" --name "^${1:-Sample}\$" 2>/dev/null; }
window_shown() { [ -n "$(game_windows)" ]; }
# find_window: WINDOW, the game's own window; fails the test when there is
# none, or more than one.
find_window() {
  wait_while_runs $HANG_SECONDS "$PID" window_shown || fail "the game's window was not found"
  WINDOW=$(game_windows)
  [ -n "$WINDOW" ] || fail "the game's window went"
  [ "$(wc -l <<< "$WINDOW")" -eq 1 ] || fail "the game shows more than one window titled Sample: $(echo "$WINDOW" | tr '\n' ' ')"
}
