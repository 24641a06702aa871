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
cat "$out"
rm -f "$out"
exit $status
