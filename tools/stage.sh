#!/usr/bin/env bash
# One stage of a longer run (make test, make run): tools/stage.sh NAME COMMAND...
# Prints a line when it starts and one with its time when it ends; with QUORVEL_STAGES set, the
# stage, its seconds and its outcome are added to that file for the closing summary.
name=${1:?usage: stage.sh NAME COMMAND...}
shift
source "$(dirname "$0")/stage-lib.sh"
started=$SECONDS
echo "==== $name"
"$@"
rc=$?
took=$(duration $((SECONDS - started)))
if ((rc == 0)); then outcome=done; else outcome=FAILED; fi
echo "==== $name: $outcome in $took"
if [[ -n ${QUORVEL_STAGES:-} ]]; then printf '%s\t%s\t%s\n' "$name" $((SECONDS - started)) "$outcome" >>"$QUORVEL_STAGES"; fi
exit $rc
