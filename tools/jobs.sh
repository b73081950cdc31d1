# Sourced by tools/play.sh, test.sh and fuzz.sh before their first step.
# check_jobs COMMAND NAME...: each variable named, a count of jobs, is a
# whole number from 1 to MAX_JOBS (leading zeros are dropped), or empty or
# unset (the command then takes one job per core). Anything else ends the
# command at once with one line that names the variable and the bound,
# status 2. The bound is far above any machine's cores, and every tool the
# counts reach (ninja, cmake, ctest, libFuzzer's fork mode) takes it.
# shellcheck shell=bash
MAX_JOBS=4096
check_jobs() {
  local command=$1 name value
  shift
  for name in "$@"; do
    value=${!name:-}
    [ -n "$value" ] || continue
    # Five digits at most before the comparison: a longer number would
    # overflow the shell's arithmetic.
    if [[ $value =~ ^0*([1-9][0-9]{0,4})$ ]] && [ "${BASH_REMATCH[1]}" -le $MAX_JOBS ]; then
      printf -v "$name" '%s' "${BASH_REMATCH[1]}"
      continue
    fi
    echo "$command: $name must be a whole number of jobs from 1 to $MAX_JOBS, not \"$value\"" >&2
    exit 2
  done
}
