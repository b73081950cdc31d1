#!/usr/bin/env bash
# fuzz-replay-retries.sh REPLAY STAND_IN UNDER_TRACER: runs the fuzz replay
# (tools/fuzz-replay.sh) on a stand-in target whose first runs are traced:
# a traced process's leak check cannot stop its threads, and the sanitizer
# ends the run with its own fatal error, as its tracer does when it fails on
# a loaded machine. Such runs alone are repeated, three runs at most; a
# leak fails the replay at once, also after a repeated run.
set -u
replay=$1
standin=$2
tracer=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'nothing to see' > "$work/clean"
printf 'leak' > "$work/leak"
# The target as the replay runs it: counts its runs, and runs the stand-in
# traced in the first TRACED_RUNS of them, there without the fuzzer's
# memory watch thread: the leak check stops the threads it can and looks
# on, and a traced process must have no other than its traced one for the
# check to give up.
cat > "$work/target" <<EOF
#!/usr/bin/env bash
runs=\$((\$(cat "$work/runs") + 1))
echo "\$runs" > "$work/runs"
if [ "\$runs" -le "\$TRACED_RUNS" ]; then exec "$tracer" "$standin" "\$@" -rss_limit_mb=0; fi
exec "$standin" "\$@"
EOF
chmod +x "$work/target"

fatal='LeakSanitizer has encountered a fatal error.'
leak='ERROR: LeakSanitizer: detected memory leaks'
status=0
# case, runs traced, input, replay's status (0 passes, 1 fails), runs made,
# text its output holds
while IFS='|' read -r name traced input expected runs text; do
  echo 0 > "$work/runs"
  output=$(TRACED_RUNS=$traced bash "$replay" "$work/target" "$work/$input" 2>&1)
  code=$?
  made=$(cat "$work/runs")
  problem=""
  if [ "$expected" -eq 0 ] && [ "$code" -ne 0 ]; then
    problem="the replay failed (status $code)"
  elif [ "$expected" -ne 0 ] && [ "$code" -eq 0 ]; then
    problem="the replay passed"
  elif [ "$made" -ne "$runs" ]; then
    problem="$made runs of the target, not $runs"
  elif ! grep -qF -- "$text" <<<"$output"; then
    problem="its output does not hold \"$text\""
  fi
  if [ -z "$problem" ]; then
    echo "$name: as expected"
    continue
  fi
  echo "$name: $problem" >&2
  echo "$output" >&2
  status=1
done <<EOF
no failure|0|clean|0|1|fuzz-replay: 1 inputs
leak check failed once|1|clean|0|2|$fatal
leak check failed in every run|9|clean|1|3|failed in each of 3 runs
a leak|0|leak|1|1|$leak
a leak after a failed leak check|1|leak|1|2|$leak
EOF
exit $status
