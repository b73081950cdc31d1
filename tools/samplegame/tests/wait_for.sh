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
