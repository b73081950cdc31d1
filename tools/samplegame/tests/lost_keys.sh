#!/usr/bin/env bash
# The sample game's end-to-end check (play_to_end.sh) must fail when a key
# it presses does nothing. It runs here once under each stand-in xdotool
# below, put first in PATH: the stand-in hands "search" and "windowfocus"
# on to the real xdotool, and changes or drops the key events it is given.
# Each run must fail (a status other than 0 and the skip code) with the
# line of the step whose key went astray:
# - every key event dropped: the right cursor key's walk;
# - the cursor keys' releases dropped: the right cursor key's release;
# - F12 turned into Shift: the first screenshot;
# - game key 3 (W) dropped: the change to the second level.
# The check waits 10 s for each reaction here, as the game answers a key
# at once when it gets it.
#
# lost_keys.sh PROGRAM GAME_FOLDER SHOTCHECK PAWN_ASSEMBLER
set -uo pipefail

SKIP=77
PLAY_TO_END="$(dirname "$0")/play_to_end.sh"
CHECK_ARGS=("$@")

[ -n "${DISPLAY:-}" ] || { echo "SKIP: no X display"; exit $SKIP; }
REAL_XDOTOOL=$(command -v xdotool) || { echo "SKIP: xdotool is not installed"; exit $SKIP; }
export REAL_XDOTOOL

WORK=$(mktemp -d "${TMPDIR:-/tmp}/lostkeys.XXXXXX")
trap 'let_keys_go; rm -rf "$WORK"' EXIT
# A key whose release was dropped stays down on the display, for the runs
# and tests after this one: let the cursor keys and Shift go.
let_keys_go() { "$REAL_XDOTOOL" keyup Left Right Up Down shift; }
mkdir "$WORK/bin"
# The stand-in passes each key event ("keydown F12") through the sed
# script STAND_IN_RULE: what comes out is sent, an empty line drops it.
# "sleep" and the rest of the command line go on as they are. What it sent
# is written to STAND_IN_LOG.
cat > "$WORK/bin/xdotool" <<'EOF'
#!/usr/bin/env bash
case ${1:-} in
  key|keydown|keyup) ;;
  *) exec "$REAL_XDOTOOL" "$@" ;;
esac
sent=()
while [ $# -gt 0 ]; do
  case $1 in
    key|keydown|keyup)
      event=$(printf '%s %s\n' "$1" "${2:-}" | sed "$STAND_IN_RULE")
      # An event is two words.
      # shellcheck disable=SC2206
      [ -z "$event" ] || sent+=($event)
      shift 2 ;;
    *) sent+=("$1"); shift ;;
  esac
done
echo "${sent[*]}" >> "$STAND_IN_LOG"
[ ${#sent[@]} -eq 0 ] || exec "$REAL_XDOTOOL" "${sent[@]}"
EOF
chmod +x "$WORK/bin/xdotool"

failed=0
# lost_key CASE RULE FAIL_LINE: play_to_end.sh under the stand-in with that
# rule ends with that FAIL line.
lost_key() {
  local case=$1 rule=$2 expected="FAIL: $3" status
  : > "$WORK/sent"
  PATH="$WORK/bin:$PATH" STAND_IN_RULE="$rule" STAND_IN_LOG="$WORK/sent" PLAY_TO_END_WAIT=10 \
    bash "$PLAY_TO_END" "${CHECK_ARGS[@]}" > "$WORK/out" 2>&1 < /dev/null
  status=$?
  let_keys_go
  if [ $status -ne 0 ] && [ $status -ne $SKIP ] && grep -qxF -- "$expected" "$WORK/out"; then
    echo "PASS ($case): the check failed at that key's step"
    return
  fi
  echo "FAIL ($case): the check ended with status $status, not with \"$expected\""
  echo "--- the check's output"; cat "$WORK/out"
  echo "--- the events the stand-in sent"; cat "$WORK/sent"
  failed=1
}
lost_key "every key event dropped" 'd' \
  "the right cursor key did not reach the hero's script"
lost_key "the cursor keys' releases dropped" '/^keyup \(Left\|Right\|Up\|Down\)$/d' \
  "releasing the right cursor key did not reach the hero's script"
lost_key "F12 turned into Shift" 's/ F12$/ shift/' \
  "Shift+F12 wrote no screenshot VoCp0.jpg"
lost_key "game key 3 (W) dropped" '/^key w$/d' \
  "game key 3 did not change to the second level"
exit $failed
