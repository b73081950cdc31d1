#!/usr/bin/env bash
# leak-in-library-callback.sh PROGRAM SUPPRESSIONS: runs the program that
# leaks inside a handler a system library calls, once per handler and once
# per kind of stack (fast, as the sanitizer runs record them, and whole,
# with every library frame below the handler), with the leak suppressions,
# and passes when every run reports that one leak and nothing else.
set -u
program=$1
suppressions=$2
status=0
for handler in timer xerror; do
  for fast in 1 0; do
    report=$(NO_AT_BRIDGE=1 LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0" \
      ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=$fast" "$program" "$handler" 2>&1)
    code=$?
    case="$handler handler, fast_unwind_on_malloc=$fast"
    if [ "$code" -eq 0 ]; then
      problem="the leak went unreported (status 0)"
    elif ! grep -q "LeakFromHandler" <<<"$report"; then
      problem="the report does not name the leaking handler"
    elif ! grep -q "SUMMARY: AddressSanitizer: 4711 byte(s) leaked in 1 allocation(s)" <<<"$report"; then
      problem="the report holds other leaks than the handler's"
    else
      echo "$case: the handler's leak alone is reported"
      continue
    fi
    echo "$case: $problem" >&2
    echo "$report" >&2
    status=1
  done
done
exit $status
