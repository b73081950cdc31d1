#!/usr/bin/env bash
# Runs every input once through a fuzz target: fuzz-replay.sh TARGET FILE-OR-FOLDER...
# A replay of seed corpora and regression inputs, not a fuzzing run.
#
# The leak check at the end of the run stops every thread of the process
# from a tracer thread of its own. On a machine loaded beyond its cores that
# can fail (the tracer refused or killed), and the sanitizer then ends the
# run with its own fatal error: no finding, nothing about the inputs. Such a
# run alone is repeated, three runs at most; a replay whose every run ends
# that way fails, as does every run with a finding (a leak report, a
# sanitizer's error, a crash, a timeout).
set -euo pipefail
# Absolute paths: the targets that start the toolkit work in a folder of
# their own.
target="$(realpath "$1")"
shift
files=()
for input in "$@"; do
  if [ -d "$input" ]; then
    while IFS= read -r -d '' f; do files+=("$f"); done \
      < <(find "$(realpath "$input")" -type f ! -name 'README*' -print0 | sort -z)
  elif [ -e "$input" ]; then
    files+=("$(realpath "$input")")
  else
    echo "fuzz-replay: missing input $input" >&2
    exit 1
  fi
done
if [ ${#files[@]} -eq 0 ]; then
  echo "fuzz-replay: no inputs" >&2
  exit 1
fi
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/fuzz-leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# No accessibility bridge: its leaks are not suppressed (see fuzz-leaks.supp).
export NO_AT_BRIDGE=1
attempts=3

# True when a run's output is the leak check's own failure and holds no
# finding: the sanitizer's fatal error line, and no error report of a
# sanitizer or of the fuzzer, no undefined behaviour and no summary.
failed_in_leak_check_only() {
  grep -Eq '^==[0-9]+==LeakSanitizer has encountered a fatal error\.$' "$1" &&
    ! grep -Eq '^==[0-9]+== ?ERROR: |runtime error: |^SUMMARY: ' "$1"
}

output="$(mktemp)"
trap 'rm -f "$output"' EXIT
echo "fuzz-replay: ${#files[@]} inputs through $(basename "$target")"
for ((attempt = 1; ; ++attempt)); do
  status=0
  "$target" -rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=30 "${files[@]}" > "$output" 2>&1 || status=$?
  cat "$output"
  if [ $status -eq 0 ] || ! failed_in_leak_check_only "$output"; then
    exit $status
  fi
  if [ "$attempt" -ge "$attempts" ]; then
    echo "fuzz-replay: the leak check failed in each of $attempts runs" >&2
    exit $status
  fi
  echo "fuzz-replay: the leak check failed (the sanitizer's own error, not a finding): run $((attempt + 1)) of at most $attempts" >&2
done
