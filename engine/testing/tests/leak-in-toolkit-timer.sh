#!/usr/bin/env bash
# leak-in-toolkit-timer.sh PROGRAM SUPPRESSIONS: runs the program that leaks
# inside a toolkit timer handler, with the leak suppressions and whole
# stacks (every library frame below the handler present, where the sanitizer
# runs' fast stacks end at the first of them), and passes when the leak
# check reports that one leak and nothing else.
set -u
program=$1
suppressions=$2
report=$(NO_AT_BRIDGE=1 LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0" "$program" 2>&1)
status=$?
fail() {
  echo "$1" >&2
  echo "$report" >&2
  exit 1
}
[ "$status" -ne 0 ] || fail "the leak went unreported (status 0)"
grep -q "LeakFromTimerHandler" <<<"$report" || fail "the report does not name the leaking handler"
grep -q "SUMMARY: AddressSanitizer: 4711 byte(s) leaked in 1 allocation(s)" <<<"$report" ||
  fail "the report holds other leaks than the handler's"
echo "reported: the handler's leak alone"
