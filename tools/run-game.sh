#!/usr/bin/env bash
# Plays a game folder with the engine program: in a window on the desktop,
# or, where there is no display, under a virtual X display of its own that
# shows nothing. tools/play.sh runs it once the build is done.
#
# run-game.sh PROGRAM GAME_FOLDER
#
# Ends as the program ended: with its status (0 to 255), or by the signal
# that ended it.
# The virtual display (Xvfb) and the game run in sessions of their own:
# Ctrl+C in the terminal, or the terminal's hang-up, reaches this script,
# which passes it on to the game, once, and never reaches the display, so
# the game ends as when its window is closed. A SIGTERM or SIGHUP sent to
# this script goes on to the game too (a terminal whose session this
# script leads hangs up this script alone). Before the game runs, any of
# these signals, or Ctrl+\, ends the script at whatever step it is, and no
# game starts. Xvfb gets 60 s to take connections, and 5 s to end once
# asked to before it is killed. The script returns once the game, the
# display and its temporary folder are all gone; killed, it takes the
# display with it (the game then ends as it does on any lost display), and
# its watcher removes the folder.
# shellcheck disable=SC2317  # the traps' functions
set -euo pipefail

WORK=
XVFB_PID=
WATCHER=
WATCHER_INPUT=
# The game's waiter (see below), a signal that came before its number was
# known, and the first signal passed on.
GAME=
PENDING=
RECEIVED=
DISPLAY_SECONDS=60
GRACE_SECONDS=5

# Asks the display to end, and kills it if it is still there after the
# grace.
stop_display() {
  [ -n "$XVFB_PID" ] || return 0
  kill "$XVFB_PID" 2>/dev/null || true
  local deadline=$((SECONDS + GRACE_SECONDS))
  while kill -0 "$XVFB_PID" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
  done
  kill -KILL "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=
}

# Stops the display, then tells the watcher that this script is done and
# waits until it has removed the folder. Signals that come meanwhile are
# dropped: this takes a few seconds at most.
clean_up() {
  trap '' INT QUIT TERM HUP
  trap - EXIT
  stop_display
  if [ -n "$WATCHER" ]; then
    # Its own line, not under a redirection: a redirection on exec would
    # stay for the rest of this script.
    [ -z "$WATCHER_INPUT" ] || exec {WATCHER_INPUT}>&-
    wait "$WATCHER" 2>/dev/null || true
    WATCHER=
  fi
}

# A signal before the game runs ends this script, once it has cleaned up,
# as the signal's default action would have ended it (SIGQUIT's would
# leave a core of this shell: its status stands in). Set before the first
# step: a step under way is a short one, or the wait for the display,
# which the signal cuts short.
end_by() {
  clean_up
  trap - "$1"
  [ "$1" != QUIT ] || exit $((128 + 3))
  kill -s "$1" $$
}
trap clean_up EXIT
for signal in INT QUIT TERM HUP; do
  # shellcheck disable=SC2064  # the signal's name, expanded now
  trap "end_by $signal" "$signal"
done

PROGRAM=$(realpath -m "$1")
cd "$2"
export GDK_BACKEND=x11
[ -z "${DISPLAY:-}" ] || exec "$PROGRAM"

echo "play: no display; playing under a virtual X display (nothing is shown or heard)."
export LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"

# A watcher makes the temporary folder, tells its name, and removes it once
# its input ends: this script closes it when it is done, and it closes
# with this script however the script ended. It ignores the terminal's
# keys, SIGTERM and SIGHUP, and goes on past any failure (this script gone
# before the name is read, say), so the folder never exists without it.
# (The name is empty when mktemp fails; mktemp then says why.) Its input
# is this script's alone: the coprocess's descriptors close as a program
# starts.
coproc FOLDER {
  trap "" INT QUIT TERM HUP PIPE
  set +e
  folder=$(mktemp -d "${TMPDIR:-/tmp}/play.XXXXXX") || folder=
  echo "$folder" 2>/dev/null
  exec >/dev/null 2>&1
  cat
  [ -z "$folder" ] || rm -rf -- "$folder"
}
WATCHER_INPUT=${FOLDER[1]}
WATCHER=$FOLDER_PID
read -r WORK <&"${FOLDER[0]}" || true
[ -n "$WORK" ] || exit 1

# The display's number is known only once Xvfb has picked it, so the
# cookie is filed for any display number: family "wild" (ffff), empty
# address and number, then the protocol's name "MIT-MAGIC-COOKIE-1" and 16
# bytes of cookie, in the hexadecimal lines of xauth's "nlist".
touch "$WORK/auth" "$WORK/display"
echo "ffff 0000 0000 0012 4d49542d4d414749432d434f4f4b49452d31 0010 $(mcookie)" |
  xauth -q -f "$WORK/auth" nmerge -
# setsid: the display's own session, out of the terminal's reach. (The
# background child is no process group's leader, so setsid starts Xvfb in
# place and $! is Xvfb's.) setpriv: the kernel sends Xvfb a SIGTERM once
# its parent, this process, has ended, however it ended. Xvfb takes the
# first free display number itself and writes it to the file "display"
# once it takes connections; it is read every tenth of a second, so that a
# signal is taken at once.
setsid setpriv --pdeathsig TERM \
  Xvfb -displayfd 3 -nolisten tcp -auth "$WORK/auth" -screen 0 1024x768x24 \
  3>"$WORK/display" </dev/null >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
NUMBER=
deadline=$((SECONDS + DISPLAY_SECONDS))
until read -r NUMBER <"$WORK/display" && [ -n "$NUMBER" ]; do
  if ! kill -0 "$XVFB_PID" 2>/dev/null; then
    echo "play: the virtual X display (Xvfb) ended as it started:" >&2
    cat "$WORK/xvfb.log" >&2
    exit 1
  fi
  if [ $SECONDS -ge $deadline ]; then
    echo "play: the virtual X display (Xvfb) took no connections within $DISPLAY_SECONDS s; its output:" >&2
    cat "$WORK/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
export DISPLAY=":$NUMBER" XAUTHORITY="$WORK/auth"

# The game and its waiter run in sessions of their own, out of the
# terminal's reach: this script passes each SIGINT, SIGQUIT, SIGTERM or
# SIGHUP it receives on to the waiter, which passes it on to the game, so
# that the terminal's Ctrl+C or hang-up reaches the game once (the game
# takes a second request as the player's insistence). The waiter writes
# how the game ended, "status N" or "signal N", to the file "ended" (a
# shell's wait cannot tell a status of 128 + N from the signal N). Until
# the waiter has blocked these signals, one that comes ends it by its
# default action, and no game starts.
# shellcheck disable=SC2016  # Perl's variables
WAITER='
  use POSIX ();
  my ($report, @game) = @ARGV;
  my @names = qw(INT QUIT TERM HUP);
  my $signals = POSIX::SigSet->new(POSIX::SIGINT(), POSIX::SIGQUIT(), POSIX::SIGTERM(), POSIX::SIGHUP());
  POSIX::sigprocmask(POSIX::SIG_BLOCK(), $signals);
  open my $out, ">", $report or die "play: $report: $!\n";
  my $pid = fork() // die "play: $!\n";
  if ($pid == 0) {
    POSIX::setsid();
    $SIG{$_} = "DEFAULT" for @names;
    POSIX::sigprocmask(POSIX::SIG_UNBLOCK(), $signals);
    exec { $game[0] } @game;
    print STDERR "play: cannot run $game[0]: $!\n";
    POSIX::_exit(127);
  }
  $SIG{$_} = sub { kill $_[0], $pid } for @names;
  POSIX::sigprocmask(POSIX::SIG_UNBLOCK(), $signals);
  1 while waitpid($pid, 0) == -1 && $!{EINTR};
  printf $out "%s %d\n", ($? & 127) ? ("signal", $? & 127) : ("status", $? >> 8);
'
pass_on() {
  RECEIVED=${RECEIVED:-$1}
  if [ -n "$GAME" ]; then
    kill -s "$1" "$GAME" 2>/dev/null || true
  else
    PENDING=$1
  fi
}
for signal in INT QUIT TERM HUP; do
  # shellcheck disable=SC2064  # the signal's name, expanded now
  trap "pass_on $signal" "$signal"
done
(trap - INT QUIT TERM HUP; exec setsid perl -e "$WAITER" "$WORK/ended" "$PROGRAM") &
GAME=$!
[ -z "$PENDING" ] || kill -s "$PENDING" "$GAME" 2>/dev/null || true
# A signal cuts the wait short; the waiter's own end, by its status or a
# signal, ends the loop.
while :; do
  status=0
  wait "$GAME" || status=$?
  if [ $status -le 128 ] || ! kill -0 "$GAME" 2>/dev/null; then break; fi
done
ENDED=
read -r ENDED <"$WORK/ended" 2>/dev/null || true

# The game's end stops the display and removes the folder; then this
# script ends as the game did (or, should the waiter have ended before the
# game ran, by the signal it passed on).
clean_up
case $ENDED in
  "status "*) exit "${ENDED#status }" ;;
  "signal "*) SIGNAL=${ENDED#signal } ;;
  *) [ -n "$RECEIVED" ] || exit 1; SIGNAL=$RECEIVED ;;
esac
# The signal's number, whether the waiter wrote it or a name was received.
[[ $SIGNAL =~ ^[0-9]+$ ]] || SIGNAL=$(kill -l "$SIGNAL")
# Bash ignores SIGQUIT, even sent to itself: its status stands in. Any
# other signal ends this script as it ended the game, without a core of
# this shell (the game's own end is what counts); should the signal not
# end it (one this script was started with ignored), its status stands in.
if [ "$SIGNAL" -ne 3 ]; then
  ulimit -c 0
  trap - "$SIGNAL"
  kill -s "$SIGNAL" $$
fi
exit $((128 + SIGNAL))
