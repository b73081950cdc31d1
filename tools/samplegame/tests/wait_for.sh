# Sourced by the end-to-end tests.
# wait_for SECONDS COMMAND...: runs the command every 0.2 s until it
# succeeds (status 0) or SECONDS have passed (status 1).
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
}
