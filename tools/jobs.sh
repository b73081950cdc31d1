# Sourced by tools/play.sh, test.sh and fuzz.sh before their first step.
# check_jobs COMMAND NAME...: each variable named, a count of jobs, is a
# positive whole number (leading zeros are dropped), or empty or unset
# (the command then takes one job per core). Anything else ends the
# command at once with one line that names the variable, status 2.
# shellcheck shell=bash
check_jobs() {
  local command=$1 name value
  shift
  for name in "$@"; do
    value=${!name:-}
    [ -n "$value" ] || continue
    if [[ $value =~ ^0*([1-9][0-9]*)$ ]]; then
      printf -v "$name" '%s' "${BASH_REMATCH[1]}"
      continue
    fi
    echo "$command: $name must be a positive whole number of jobs, not \"$value\"" >&2
    exit 2
  done
}
