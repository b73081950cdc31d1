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
# the game ends as when its window is closed, and the display
# stops once the game has ended. A SIGTERM or SIGHUP sent to this script
# goes on to the game (a terminal whose session this script leads hangs up
# this script alone). Before the game runs, any of these signals, or
# Ctrl+\, ends the script at whatever step it is (once a step under way
# has ended), and no game starts. Neither the display nor the script's
# temporary folder outlives the script: killed, it takes the display with
# it, and the game then ends as it does on any lost display.
set -euo pipefail

WORK=
XVFB_PID=

stop_display() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
  [ -z "$WORK" ] || rm -rf -- "$WORK"
}

# A signal before the game runs stops the display, then ends this script
# as the signal's default action would have ended it (SIGQUIT's would
# leave a core of this shell: its status stands in). Set before the first
# step: a signal that comes while a step runs ends the script once that
# step has ended, even a step that ignored the signal or ended well despite
# it.
end_by() {
  trap - EXIT "$1"
  stop_display || true
  [ "$1" != QUIT ] || exit $((128 + 3))
  kill -s "$1" $$
}
trap stop_display EXIT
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
# this script, the display and the game have all ended, however they ended:
# each holds its input's writing end open, and it reads until the last of
# them is gone. It ignores the terminal's keys, SIGTERM and SIGHUP, and
# goes on past any failure (this script gone before the name is read,
# say), so the folder never exists without it. (The name is empty when
# mktemp fails; mktemp then says why.)
coproc WATCHER {
  trap "" INT QUIT TERM HUP PIPE
  set +e
  folder=$(mktemp -d "${TMPDIR:-/tmp}/play.XXXXXX") || folder=
  echo "$folder" 2>/dev/null
  exec >/dev/null 2>&1
  cat
  [ -z "$folder" ] || rm -rf -- "$folder"
}
# The coprocess's own descriptors close as a program starts: this one, the
# same pipe opened again, stays open in the display and the game.
# shellcheck disable=SC2034  # held open, never written
exec {ALIVE}>"/dev/fd/${WATCHER[1]}"
read -r WORK <&"${WATCHER[0]}" || true
[ -n "$WORK" ] || exit 1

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
# place and $! is Xvfb's.) setpriv: the kernel sends Xvfb a SIGTERM once
# its parent, this process, has ended, however it ended. Xvfb takes the
# first free display number itself and writes it to the pipe once it takes
# connections.
setsid setpriv --pdeathsig TERM \
  Xvfb -displayfd 3 -nolisten tcp -auth "$WORK/auth" -screen 0 1024x768x24 \
  3>"$WORK/display" </dev/null >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
if ! read -r -t 60 NUMBER <"$WORK/display" || [ -z "$NUMBER" ]; then
  echo "play: the virtual X display did not start:" >&2
  cat "$WORK/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$NUMBER" XAUTHORITY="$WORK/auth"

# This process becomes the game's parent, coreutils' timeout with no time
# limit: it passes a SIGTERM, SIGHUP, SIGINT or SIGQUIT it receives on to
# the game, and ends as the game ended, its status as it is or the signal
# that killed it. Its end then stops the display, and the watcher removes
# the folder. The game runs in a session of its own (setsid, in place: the
# child is no group's leader), so a Ctrl+C or hang-up of the terminal
# reaches it once, passed on, and not a second time from the terminal: the
# game takes a second request as the player's insistence.
exec timeout --foreground 0 setsid "$PROGRAM"
