#!/bin/sh
# Runs a Windows program under Wine for CTest and test discovery:
#   wine-run.sh OUTPUT_FOLDER PROGRAM [ARGUMENTS...]
# The program's output goes through a file in OUTPUT_FOLDER. The first program of a Wine session
# starts Wine's service processes, which inherit its output and outlive it: on a pipe they would
# keep CTest waiting for the end of the output.
folder="$1"
shift
mkdir -p "$folder"
out="$(mktemp "$folder/run.XXXXXXXX")"
wine "$@" >"$out" 2>&1 </dev/null
status=$?
# Now and then Wine fails to start a process at all under parallel load: it ends at once with
# nothing written. A program that did start always prints something, so only then is it run again.
if [ "$status" -ne 0 ] && [ ! -s "$out" ]; then
    echo "wine-run: $1 ended with status $status before printing anything; starting it again" >&2
    wine "$@" >"$out" 2>&1 </dev/null
    status=$?
fi
cat "$out"
rm -f "$out"
exit $status
