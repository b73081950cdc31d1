#!/usr/bin/env bash
# Plays through tools/run-game.sh with no display, as tools/play.sh does
# once it has built, in a session of its own as a terminal's job.
#
# Stand-in games (small shell scripts, not the engine) look at what the
# script passes on of the game's end:
# - a game that sends SIGINT to its group at once (Ctrl+C at the game's
#   first moment), played many times: each play ends, by SIGINT;
# - a game that ends with a status of 0 to 255, or by a signal: the play
#   ends with that very status (not by a signal), or by that signal
#   (SIGQUIT, which a shell cannot end itself by: with its status, 131),
#   and prints nothing more;
# - a game that counts the SIGINTs it receives: the terminal's Ctrl+C
#   reaches it once.
#
# The sample game, whose first level gets a script that never moves on,
# plays until it is asked to end:
# - SIGINT to the whole group (the terminal's Ctrl+C), SIGHUP to the whole
#   group (the terminal's hang-up), SIGTERM to the script alone, or the
#   close of a terminal whose session the script leads (its hang-up then
#   reaches the script alone). Each must end the game as closing its
#   window does: status 0, the signal's line in the fault log, "Game.cnf"
#   written again, and no line of a lost display.
# - SIGKILL to the script: the display goes with it, and the game ends as
#   on any lost display, with its line and "Game.cnf" written again.
# - A second start while the first plays (same HOME) prints the refusal on
#   stderr and waits on its box; SIGINT to its group ends it by SIGINT and
#   stops its display, and the first plays on.
# Once the script has returned neither its virtual display nor its files
# are left (when it was killed, they go within moments).
#
# Every limit here only stops a play that hangs: a loaded machine takes
# many times the seconds a quiet one does. A wait for a program ends as
# soon as it has ended.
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
  [ -d "$WORK/game" ] || return 0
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
nothing_left() { [ -z "$(displays_left)" ] && [ -z "$(ls -A "$WORK/tmp")" ]; }
# check_nothing_left [SECONDS]: nothing is left of the play, at once, or
# within SECONDS.
check_nothing_left() {
  wait_for "${1:-0}" nothing_left && return
  [ -z "$(displays_left)" ] || fail "a virtual display was left running"
  fail "the script left files behind: $(ls -A "$WORK/tmp")"
}

command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit $SKIP; }
[ -x "$PROGRAM" ] || { echo "FAIL: no program at $PROGRAM"; exit 1; }
[ -f "$GAME/Game.cnf" ] || { echo "FAIL: no sample game at $GAME"; exit 1; }
PROGRAM_PATH=$(realpath "$PROGRAM")

WORK=
FIRST=
SECOND=
# Processes out of the first start's group: the script a terminal runs,
# and the game.
OTHERS=
CASE=setup
clean_up() {
  for pid in $FIRST $SECOND; do kill -KILL -- "-$pid" 2>/dev/null; done
  for pid in $OTHERS; do kill -KILL "$pid" 2>/dev/null; done
  if [ -n "$WORK" ]; then
    for pid in $(displays_left); do kill "$pid"; done
    rm -rf "$WORK"
  fi
}
trap clean_up EXIT

new_work() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/headless.XXXXXX") || fail "no temporary folder"
  mkdir "$WORK/tmp" "$WORK/game"
}
end_work() {
  rm -rf "$WORK"
  WORK=
}

# ended_as SECONDS COMMAND...: runs the command in a session of its own,
# with SIGINT at its default action as in a terminal's job, and prints how
# it ended: "status N", "signal N", or "hung" when it had not ended after
# SECONDS (its process group is then killed). A shell's wait cannot tell
# a status of 128 + N from the signal N.
HANG_SECONDS=300
ended_as() {
  perl -MPOSIX -e '
    my ($seconds, @command) = @ARGV;
    my $pid = fork() // die "fork: $!\n";
    if ($pid == 0) {
      POSIX::setsid();
      $SIG{INT} = $SIG{QUIT} = "DEFAULT";
      exec { $command[0] } @command;
      exit 127;
    }
    $SIG{ALRM} = sub { kill "KILL", -$pid; waitpid $pid, 0; print "hung\n"; exit 0 };
    alarm $seconds;
    waitpid $pid, 0;
    printf "%s %d\n", ($? & 127) ? ("signal", $? & 127) : ("status", $? >> 8);
  ' "$@"
}
# play_stand_in [NAME=VALUE...]: how a play of the stand-in game ended.
play_stand_in() {
  ended_as $HANG_SECONDS env -u DISPLAY -u XAUTHORITY TMPDIR="$WORK/tmp" "$@" \
    bash "$RUN_GAME" "$WORK/stand-in" "$WORK/game" 2>&1 | grep -v '^play: no display'
}

# The stand-in ends with END_STATUS, or by END_SIGNAL, or else sends SIGINT
# to its group.
new_work
cat > "$WORK/stand-in" <<'EOF'
#!/bin/sh
[ -z "${END_STATUS:-}" ] || exit "$END_STATUS"
[ -z "${END_SIGNAL:-}" ] || kill -s "$END_SIGNAL" $$
kill -INT 0
sleep 10
EOF
chmod +x "$WORK/stand-in"
CASE="SIGINT at the game's first moment"
for run in $(seq 20); do
  ended=$(play_stand_in)
  # Now and then the SIGINT overtakes the game's start in the waiter the
  # script becomes, which then ends with status 130: to a calling shell
  # that too is Ctrl+C's end.
  [ "$ended" = "signal 2" ] || [ "$ended" = "status 130" ] ||
    fail "play $run ended as \"$ended\", not by SIGINT"
  check_nothing_left
done
echo "PASS: $CASE ends the play by SIGINT, 20 times in 20"
for status in 0 1 130 200 255; do
  CASE="status $status"
  ended=$(play_stand_in END_STATUS="$status")
  [ "$ended" = "status $status" ] || fail "the play ended as \"$ended\""
  check_nothing_left
done
echo "PASS: the game's status is passed on as it is, 0 to 255"
# The signal that ended the game, and how the play must end: by that
# signal, or, for SIGQUIT (Ctrl+\ in play), which a shell cannot end
# itself by, with its status 128 + 3. Any line the play printed besides
# its first would show in what it ended as. No core files of the game.
for row in "SEGV|signal 11" "KILL|signal 9" "TERM|signal 15" "QUIT|status 131"; do
  IFS='|' read -r signal end <<<"$row"
  CASE="killed by SIG$signal"
  ended=$( (ulimit -c 0; play_stand_in END_SIGNAL="$signal") )
  [ "$ended" = "$end" ] || fail "the play ended as \"$ended\", not as \"$end\""
  check_nothing_left
done
echo "PASS: the signal that ended the game ends the play"

# A stand-in that counts the SIGINTs it receives and ends with the count,
# 3 s after the first (or after five minutes without one): the terminal's
# Ctrl+C (SIGINT to the play's group) must reach the game once, since the
# game takes a second request as the player's insistence.
cat > "$WORK/counting-stand-in" <<'EOF'
#!/usr/bin/perl
my $count = 0;
$SIG{INT} = sub { $count++ };
open my $ready, '>', "$ENV{TMPDIR}/../ready" or die "ready: $!";
close $ready;
my $until = time + 300;
select undef, undef, undef, 0.05 while time < $until && !$count;
$until = time + 3;
select undef, undef, undef, 0.05 while time < $until;
exit $count;
EOF
chmod +x "$WORK/counting-stand-in"
CASE="Ctrl+C reaches the game once"
for run in 1 2 3; do
  rm -f "$WORK/ready"
  (trap - INT QUIT; exec setsid env -u DISPLAY -u XAUTHORITY TMPDIR="$WORK/tmp" \
    bash "$RUN_GAME" "$WORK/counting-stand-in" "$WORK/game") > /dev/null 2>&1 &
  FIRST=$!
  wait_while_runs $HANG_SECONDS "$FIRST" test -f "$WORK/ready" || fail "the stand-in did not start"
  kill -INT -- "-$FIRST"
  wait "$FIRST"; status=$?
  FIRST=
  [ $status -eq 1 ] || fail "play $run: the game received $status SIGINTs, not 1"
  check_nothing_left
done
end_work
echo "PASS: $CASE"

# Starts the script in a process group of its own, with SIGINT at its
# default action as in a terminal's job (a background command of a shell
# without job control would ignore it); the group's number is the
# script's process number.
start_game() {
  (trap - INT QUIT; exec setsid env -u DISPLAY -u XAUTHORITY \
    HOME="$WORK" TMPDIR="$WORK/tmp" bash "$RUN_GAME" "$PROGRAM" "$WORK/game") > "$WORK/$1" 2>&1 &
}
# Starts the script as the leader of a terminal's session: script(1) runs
# it on a pseudo-terminal of its own, and script(1)'s end closes that
# terminal. $! is script(1)'s process number.
start_in_terminal() {
  local command
  command=$(printf 'exec bash %q %q %q' "$RUN_GAME" "$PROGRAM" "$WORK/game")
  (exec setsid env -u DISPLAY -u XAUTHORITY HOME="$WORK" TMPDIR="$WORK/tmp" \
    SHELL="$(command -v bash)" script -q -c "$command" "$WORK/$1" < /dev/null > /dev/null 2>&1) &
}
# The game the script with that process number plays: its child's child
# (the script's waiter's) that runs the program.
game_of() {
  local pid
  for pid in $(pgrep -P "$1" | xargs -r -n 1 pgrep -P); do
    [ "$(readlink "/proc/$pid/exe")" != "$PROGRAM_PATH" ] || echo "$pid"
  done
}

for CASE in INT HUP TERM terminal KILL; do
  new_work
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

  if [ "$CASE" = terminal ]; then
    start_in_terminal first.out
  else
    start_game first.out
  fi
  FIRST=$!
  wait_while_runs $HANG_SECONDS "$FIRST" log_has Sample.info_log.txt "level 1 running" ||
    fail "the first level did not start"

  if [ "$CASE" = INT ]; then
    start_game second.out
    SECOND=$!
    wait_while_runs $HANG_SECONDS "$SECOND" grep -q -- "$REFUSAL" "$WORK/second.out" ||
      fail "the second start did not print the refusal on stderr"
    ! ended "$SECOND" || fail "the second start did not wait on its box"
    kill -INT -- "-$SECOND"
    wait_for $HANG_SECONDS ended "$SECOND" || fail "Ctrl+C did not end the second start"
    wait "$SECOND"; status=$?
    SECOND=
    [ $status -eq 130 ] || fail "the second start ended with status $status, not by SIGINT"
    ! ended "$FIRST" || fail "the first game ended with the second start"
  fi

  # In a terminal the script is script(1)'s child.
  SCRIPT=$FIRST
  [ "$CASE" != terminal ] || SCRIPT=$(pgrep -P "$FIRST")
  GAME_PID=$(game_of "$SCRIPT")
  [ -n "$GAME_PID" ] || fail "no game runs under the script"
  OTHERS="$SCRIPT $GAME_PID"
  case $CASE in
    TERM) kill -TERM "$FIRST" ;;
    # The terminal closes: the program that holds it ends at once.
    terminal|KILL) kill -KILL "$FIRST" ;;
    *) kill -"$CASE" -- "-$FIRST" ;;
  esac
  wait_for $HANG_SECONDS ended "$GAME_PID" || fail "the game did not end"
  wait_for $HANG_SECONDS ended "$SCRIPT" || fail "the script did not end"
  wait "$FIRST"; status=$?
  FIRST=
  OTHERS=
  case $CASE in
    KILL)
      grep -q "Lost the connection" "$WORK/first.out" || fail "the game did not end as on a lost display" ;;
    *)
      signal=$CASE
      [ "$CASE" != terminal ] || signal=HUP
      [ "$CASE" = terminal ] || [ $status -eq 0 ] || fail "the game ended with status $status"
      log_has Sample.assert_log.txt "Signal \"SIG$signal\"" || fail "the fault log holds no SIG$signal line"
      ! grep -q "Lost the connection" "$WORK/first.out" || fail "the game lost its display" ;;
  esac
  [ "$(stat -c %Y "$WORK/game/Game.cnf")" != "$config_before" ] || fail "Game.cnf was not written again"
  tr -d '\000' < "$WORK/game/Game.cnf" | grep -q 'levels/level1.lvl' || fail "the written Game.cnf lost its first level"
  if [ "$CASE" = KILL ]; then check_nothing_left 60; else check_nothing_left; fi
  end_work
  echo "PASS: $CASE ends the headless game"
done
