#!/usr/bin/env bash
# The commands tools/play.sh, tools/setup.sh, tools/test.sh (with
# tools/fuzz.sh) and tools/run-game.sh (without a display) end on the
# terminal's Ctrl+C or Ctrl+\, a SIGTERM or a hang-up whatever step they
# are at, even when the step survives the signal and ends well.
#
# Each case runs a command as the foreground job of a terminal of its own (a
# pseudo-terminal that script(1) holds, and a small job runner in the place
# of the user's shell), and types the key there, or sends the signal to the
# command alone, or to its job's process group as a shell passes on its
# terminal's hang-up. The command's steps are stand-ins put first in PATH
# (dpkg, apt-get, sudo, cmake, xvfb-run, mktemp, xauth, Xvfb and the game)
# that note each call; the case's step catches the signal (or, when it goes
# to the command alone, waits until it is sent) and ends with status 0, or,
# when the step is the game, ends by that signal. The command must then end
# as by that signal (killed by it, or with status 128 + its number: a shell
# shows both alike), and run no further step.
#
# run-game.sh's display may be a stand-in Xvfb that never takes connections
# and ignores SIGTERM, as a server stuck in its start-up: a signal (which
# the display, in a session of its own, must not get) still ends the script
# at once, and so does the end of its wait for the display, with a line
# naming Xvfb. Played with no signal, on a display that takes connections
# at once or only after a while, the script ends with the game's status.
#
# At the moment the command has ended nothing it started may be left: no
# file in its TMPDIR, and no process (its processes carry the case's folder
# in their environment).
#
# commands_end.sh TOOLS_FOLDER
set -uo pipefail

TOOLS=$(realpath "$1")
SKIP=77

# shellcheck source=wait_for.sh
source "$(dirname "$0")/wait_for.sh"

command -v script >/dev/null || { echo "SKIP: script(1) is not installed"; exit $SKIP; }
command -v perl >/dev/null || { echo "SKIP: perl is not installed"; exit $SKIP; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/commands-end.XXXXXX") || { echo "FAIL: no temporary folder"; exit 1; }
CASE=setup
CASE_DIR=$WORK/case
TERMINAL=
# The processes the case's command started, wherever they went.
started() { grep -lzx -- "CASE_DIR=$CASE_DIR" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3; }
clean_up() {
  [ ! -s "$CASE_DIR/pid" ] || kill -KILL -- "-$(cat "$CASE_DIR/pid")" 2>/dev/null
  for pid in $(started); do kill -KILL "$pid" 2>/dev/null; done
  [ -z "$TERMINAL" ] || kill "$TERMINAL" 2>/dev/null
  rm -rf "$WORK"
}
trap clean_up EXIT
fail() {
  echo "FAIL ($CASE): $*"
  echo "--- steps run"; cat "$CASE_DIR/steps" 2>/dev/null
  echo "--- terminal"; cat -v "$CASE_DIR/terminal.out" 2>/dev/null; echo
  exit 1
}
# A key's stray core dump would land in the source tree.
ulimit -c 0

# The stand-in for every step, named by the link it is called through.
mkdir "$WORK/bin"
cat > "$WORK/bin/stand-in" <<'PERL'
#!/usr/bin/env perl
use strict;
use warnings;
my $name = $0 =~ s{.*/}{}r;
my $call = join ' ', $name, @ARGV;
# Noted apart from the build's calls that name the game's target.
$call = "game $call" if $name eq 'voengine';
my $case = $ENV{CASE_DIR};
sub mark { open my $file, '>>', "$case/$_[0]" or die "$_[0]: $!"; print $file "$_[1]\n"; close $file }
# sudo, for setup.sh run by a user other than root, only passes the call on.
if ($name eq 'sudo') { exec { $ARGV[0] } @ARGV or die "sudo: $!" }
mark 'steps', $call;
# The stuck display: gives no display number, ignores SIGTERM, and notes
# any other signal that reaches it; killed, or gone after five minutes.
if ($name eq 'Xvfb' && $ENV{DISPLAY_MODE} eq 'stuck') {
  $SIG{TERM} = 'IGNORE';
  $SIG{$_} = sub { mark 'got', $_[0] } for qw(INT QUIT HUP);
  mark 'ready', $$ if index($call, $ENV{STEP}) >= 0;
  my $until = time + 300;
  sleep 1 while time < $until;
  exit 0;
}
# The case's step, the first call that holds its words: catches the signal
# and ends well, or ends once the test has sent the signal elsewhere.
my $got = '';
if (index($call, $ENV{STEP}) >= 0 && !-e "$case/ready") {
  $SIG{$_} = sub { $got = $_[0] } for qw(INT QUIT TERM HUP);
  mark 'ready', $$;
  my $until = time + 300;
  select undef, undef, undef, 0.02 until $got || -e "$case/sent" || time > $until;
  mark 'got', $got if $got;
}
if ($name eq 'dpkg') { exit((grep { $_ eq $ENV{MISSING} } @ARGV) ? 1 : 0) }
if ($name eq 'mktemp') { exec { $ENV{REAL_MKTEMP} } 'mktemp', @ARGV or die "mktemp: $!" }
if ($name eq 'xauth') { 1 while <STDIN> }
# The game, as the step, ends by the signal it got, as the engine ends by
# SIGQUIT.
if ($name eq 'voengine') {
  if ($got) { $SIG{$got} = 'DEFAULT'; kill $got, $$; sleep 5 }
  exit $ENV{GAME_STATUS};
}
# The display, started with -displayfd 3, takes connections at once, or
# 3 s late; its parent's end stops it.
if ($name eq 'Xvfb') {
  sleep 3 if $ENV{DISPLAY_MODE} eq 'late';
  open my $fd, '>&=', 3 or die "Xvfb: $!";
  print $fd "99\n";
  close $fd;
  sleep 10;
}
exit 0;
PERL
chmod +x "$WORK/bin/stand-in"
for name in dpkg apt-get sudo cmake xvfb-run mktemp xauth Xvfb; do
  ln -s stand-in "$WORK/bin/$name"
done

# The user's shell: runs the command as the terminal's foreground job in a
# process group of its own (its number, the command's, in the file "pid"),
# notes what was left of it (the file "left") and how it ended (the file
# "ended": "status N" or "signal N") the moment it ended, takes the
# terminal back, and stays until the file "leave" exists, so that the
# terminal hangs up only then.
cat > "$WORK/job.pl" <<'PERL'
use strict;
use warnings;
use POSIX ();
my ($case, @command) = @ARGV;
sub mark { open my $file, '>', "$case/$_[0]" or die "$_[0]: $!"; print $file "$_[1]\n"; close $file }
sub slurp { open my $file, '<', $_[0] or return ''; local $/; return <$file> // '' }
$SIG{INT} = $SIG{QUIT} = $SIG{TTOU} = 'IGNORE';
my $pid = fork() // die "fork: $!";
if ($pid == 0) {
  POSIX::setpgid(0, 0);
  POSIX::tcsetpgrp(0, $$) or die "tcsetpgrp: $!";
  $SIG{INT} = $SIG{QUIT} = $SIG{TTOU} = 'DEFAULT';
  exec { $command[0] } @command or die "exec: $!";
}
POSIX::setpgid($pid, $pid);
mark 'pid', $pid;
waitpid $pid, 0;
my $ended = sprintf '%s %d', ($? & 127) ? ('signal', $? & 127) : ('status', $? >> 8);
opendir my $tmp, "$case/tmp" or die "tmp: $!";
my @left = grep { !/^\.\.?$/ } readdir $tmp;
for my $process (glob '/proc/[0-9]*') {
  next unless grep { $_ eq "CASE_DIR=$case" } split /\0/, slurp("$process/environ");
  push @left, "process " . join ' ', split /\0/, slurp("$process/cmdline");
}
mark 'left', join ', ', @left;
mark 'ended', $ended;
POSIX::tcsetpgrp(0, POSIX::getpgrp());
my $until = time + 60;
select undef, undef, undef, 0.02 until -e "$case/leave" || !-d $case || time > $until;
PERL

# Which command, the step the signal comes at (words of the step's call),
# the signal, how it is sent ("key" typed in the terminal, "alone" to the
# command's process, "group" to the job's process group), and how
# run-game.sh's display answers ("-" at once, "stuck" never).
CASES=(
  "play.sh|dpkg -s|INT|key|-"
  "play.sh|dpkg -s|QUIT|key|-"
  "play.sh|cmake -S|INT|key|-"
  "play.sh|cmake --build|QUIT|key|-"
  "setup.sh|apt-get update|INT|key|-"
  "test.sh|cmake -S|INT|key|-"
  "test.sh|xvfb-run|QUIT|key|-"
  "test.sh|vo_fuzz_targets|INT|key|-"
  "run-game.sh|mktemp|INT|key|-"
  "run-game.sh|mktemp|QUIT|key|-"
  "run-game.sh|mktemp|TERM|alone|-"
  "run-game.sh|mktemp|HUP|group|-"
  "run-game.sh|Xvfb -displayfd|INT|key|stuck"
  "run-game.sh|Xvfb -displayfd|QUIT|key|stuck"
  "run-game.sh|Xvfb -displayfd|TERM|alone|stuck"
  "run-game.sh|Xvfb -displayfd|HUP|group|stuck"
  "run-game.sh|game voengine|QUIT|key|-"
  "play.sh|game voengine|QUIT|key|-"
)
# run-game.sh played with no signal: how its display answers ("late": 3 s
# after its start), and how the script must end (the game ends with status
# 3).
PLAYS=(
  "-|status 3"
  "late|status 3"
  "stuck|status 1"
)
GAME_STATUS=3

# start_case COMMAND STEP DISPLAY_MODE: runs the command as the terminal's
# job; $KEYBOARD types into the terminal.
start_case() {
  local command=$1 step=$2 display=$3 args=() missing=- job
  rm -rf "$CASE_DIR"
  mkdir -p "$CASE_DIR"/{tmp,build/program,build-asan,build-fuzz,game}
  cp "$WORK/bin/stand-in" "$CASE_DIR/build/program/voengine"
  [ "$command" != run-game.sh ] || args=("$CASE_DIR/build/program/voengine" "$CASE_DIR/game")
  # setup.sh finds a package missing and installs it.
  [ "$command" != setup.sh ] || missing=xvfb
  job=$(printf '%q ' perl "$WORK/job.pl" "$CASE_DIR" \
    env -u DISPLAY -u XAUTHORITY PATH="$WORK/bin:$PATH" REAL_MKTEMP="$(command -v mktemp)" \
    CASE_DIR="$CASE_DIR" STEP="$step" MISSING="$missing" TMPDIR="$CASE_DIR/tmp" \
    DISPLAY_MODE="$display" GAME_STATUS=$GAME_STATUS \
    BUILD_DIR="$CASE_DIR/build" SANITIZE_BUILD_DIR="$CASE_DIR/build-asan" \
    FUZZ_BUILD_DIR="$CASE_DIR/build-fuzz" GAME_DIR="$CASE_DIR/game" \
    bash "$TOOLS/$command" "${args[@]}")
  mkfifo "$CASE_DIR/keyboard"
  SHELL=$(command -v bash) timeout -k 5 300 script -q -c "$job" /dev/null \
    < "$CASE_DIR/keyboard" > "$CASE_DIR/terminal.out" 2>&1 &
  TERMINAL=$!
  exec {KEYBOARD}>"$CASE_DIR/keyboard"
}
# end_case: the command ended as $1 ("status N", or by the signal N of a
# "signal N"), leaving nothing; closes its terminal.
end_case() {
  local ended number
  ended=$(cat "$CASE_DIR/ended")
  case $1 in
    signal*)
      number=${1#signal }
      [ "$ended" = "signal $number" ] || [ "$ended" = "status $((128 + number))" ] ||
        fail "the command ended as \"$ended\", not by signal $number" ;;
    *) [ "$ended" = "$1" ] || fail "the command ended as \"$ended\", not with $1" ;;
  esac
  [ -z "$(cat "$CASE_DIR/left")" ] || fail "when the command ended, it left $(cat "$CASE_DIR/left")"
  touch "$CASE_DIR/leave"
  exec {KEYBOARD}>&-
  wait "$TERMINAL"
  TERMINAL=
  echo "PASS: $CASE: ended as \"$ended\""
}
ended() { test -s "$CASE_DIR/ended"; }
step_reached() { test -s "$CASE_DIR/ready" -a -s "$CASE_DIR/pid"; }

# The guards only stop a command that hangs: each wait ends as soon as
# what it waits for has happened or the command has ended.
for row in "${CASES[@]}"; do
  IFS='|' read -r command step signal how display <<<"$row"
  CASE="$command, $signal ($how) at \"$step\""
  [ "$display" = - ] || CASE="$CASE, a $display display"
  start_case "$command" "$step" "$display"

  wait_for 120 eval 'step_reached || ended'
  step_reached || fail "the step never ran"
  case $how in
    key) if [ "$signal" = INT ]; then printf '\003'; else printf '\034'; fi >&"$KEYBOARD" ;;
    alone) kill -s "$signal" "$(cat "$CASE_DIR/pid")" && touch "$CASE_DIR/sent" ;;
    group) kill -s "$signal" -- "-$(cat "$CASE_DIR/pid")" ;;
  esac
  wait_for 120 ended || fail "the command did not end"
  if [ "$how" = alone ] || [ "$display" = stuck ]; then
    [ ! -e "$CASE_DIR/got" ] || fail "the step got SIG$(cat "$CASE_DIR/got"), meant for the command alone"
  else
    [ "$(cat "$CASE_DIR/got" 2>/dev/null)" = "$signal" ] || fail "the step did not get SIG$signal"
  fi
  later=$(awk -v step="$step" 'found; index($0, step) { found = 1 }' "$CASE_DIR/steps")
  [ -z "$later" ] || fail "steps ran after the signal: $later"
  end_case "signal $(kill -l "$signal")"
done

for row in "${PLAYS[@]}"; do
  IFS='|' read -r display end <<<"$row"
  label=${display/-/at once}
  CASE="run-game.sh played to its end, its display answering ${label/stuck/never}"
  start_case run-game.sh "no step" "$display"
  # The stuck display's wait lasts a minute.
  wait_for 240 ended || fail "the command did not end"
  if [ "$display" = stuck ]; then
    ! grep -q voengine "$CASE_DIR/steps" || fail "the game ran without a display"
    grep -q "Xvfb" "$CASE_DIR/terminal.out" || fail "no line names Xvfb"
  else
    grep -q voengine "$CASE_DIR/steps" || fail "the game did not run"
  fi
  end_case "$end"
done
