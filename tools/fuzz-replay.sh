#!/usr/bin/env bash
# Runs every input once through a fuzz target: fuzz-replay.sh TARGET FILE-OR-FOLDER...
# A replay of seed corpora and regression inputs, not a fuzzing run.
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
echo "fuzz-replay: ${#files[@]} inputs through $(basename "$target")"
exec "$target" -rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=30 "${files[@]}"
