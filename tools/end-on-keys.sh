# Sourced first thing by tools/play.sh, setup.sh, test.sh and fuzz.sh:
# Ctrl+C or Ctrl+\ ends the command once the step it reached has ended,
# even a step that ignored the key or ended well despite it (bash itself
# would go on): as SIGINT's default action would, or with status 131 (that
# of SIGQUIT's, which would leave a core of this shell). SIGTERM and SIGHUP
# end it at once.
# shellcheck shell=bash disable=SC2317  # run by the traps
end_by() { trap - "$1"; [ "$1" != QUIT ] || exit $((128 + 3)); kill -s "$1" $$; }
trap 'end_by INT' INT
trap 'end_by QUIT' QUIT
