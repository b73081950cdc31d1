#!/usr/bin/env bash
# Plays a game folder with the engine program: in a window on the desktop,
# or, where there is no display, under a virtual X display of its own that
# shows nothing. tools/play.sh runs it once the build is done.
#
# run-game.sh PROGRAM GAME_FOLDER
#
# Ends with the program's status, or by the signal that ended the program.
# The virtual display (Xvfb) runs in a session of its own: Ctrl+C in the
# terminal, or the terminal's hang-up, reaches the game but never the
# display, so the game ends as when its window is closed, and the display
# is stopped once the game has ended. A SIGTERM sent to this script goes on
# to the game.
set -euo pipefail

PROGRAM=$(realpath -m "$1")
cd "$2"
export GDK_BACKEND=x11
[ -z "${DISPLAY:-}" ] || exec "$PROGRAM"

echo "play: no display; playing under a virtual X display (nothing is shown or heard)."
export LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/play.XXXXXX")
XVFB_PID=
GAME_PID=
# start: the display is being started; game: the game plays; end: it ended.
PHASE=start
TERM_PENDING=

stop_display() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
  rm -rf "$WORK"
}

# Stops the display, then ends this script by the signal, as the signal's
# default action would have ended it (SIGQUIT's would leave a core of this
# shell: its status stands in).
end_by() {
  trap - EXIT "$1"
  stop_display || true
  [ "$1" != QUIT ] || exit $((128 + 3))
  kill -s "$1" $$
}

# Before the game runs a signal ends the start. While it plays, SIGINT,
# SIGQUIT and SIGHUP are the game's (the terminal sends them to it as
# well), and SIGTERM is passed on to it.
on_signal() {
  case $PHASE in
    start) end_by "$1" ;;
    game) if [ "$1" = TERM ]; then
            TERM_PENDING=1
            [ -z "$GAME_PID" ] || kill -TERM "$GAME_PID" 2>/dev/null || true
          fi ;;
  esac
}
trap stop_display EXIT
for signal in INT QUIT TERM HUP; do
  trap "on_signal $signal" "$signal"
done

# The display's number is known only once Xvfb has picked it, so the
# cookie is filed for any display number: family "wild" (ffff), empty
# address and number, then the protocol's name "MIT-MAGIC-COOKIE-1" and 16
# bytes of cookie, in the hexadecimal lines of xauth's "nlist".
touch "$WORK/auth"
echo "ffff 0000 0000 0012 4d49542d4d414749432d434f4f4b49452d31 0010 $(mcookie)" |
  xauth -q -f "$WORK/auth" nmerge -
mkfifo "$WORK/display"
# setsid: the display's own session, out of the terminal's reach. (The
# background child is no process group's leader, so setsid starts Xvfb in
# place and $! is Xvfb's.) Xvfb takes the first free display number itself
# and writes it to the pipe once it takes connections.
setsid Xvfb -displayfd 3 -nolisten tcp -auth "$WORK/auth" -screen 0 1024x768x24 \
  3>"$WORK/display" </dev/null >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
if ! read -r -t 60 NUMBER <"$WORK/display" || [ -z "$NUMBER" ]; then
  echo "play: the virtual X display did not start:" >&2
  cat "$WORK/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$NUMBER" XAUTHORITY="$WORK/auth"

# The game runs in the background so that a SIGTERM can be passed on, with
# SIGINT and SIGQUIT at their default actions as in a foreground command.
PHASE=game
(trap - INT QUIT; exec "$PROGRAM") &
GAME_PID=$!
[ -z "$TERM_PENDING" ] || kill -TERM "$GAME_PID" 2>/dev/null || true
# The wait (bash 5.1 or later) names the process it waited for, and leaves
# the name unset when a signal cut it short.
while :; do
  ENDED=
  status=0
  wait -n -p ENDED "$GAME_PID" || status=$?
  [ -z "${ENDED:-}" ] || break
done
PHASE=end

if [ "$status" -gt 128 ]; then
  signal=$(kill -l "$status")
  case $signal in INT|QUIT|TERM|HUP) end_by "$signal" ;; esac
fi
exit "$status"
