#!/bin/sh
# wine-run.sh WINE PROGRAM ARGS...: runs a Windows program under Wine for
# CTest.  Now and then Wine fails to start a process at all: it ends at once
# with a failure and prints nothing.  That says nothing of the program, so
# such a start is tried again, up to three times; a program that printed
# anything keeps its status and its output.
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
tries=0
while :; do
	"$@" > "$out" 2>&1
	status=$?
	tries=$((tries + 1))
	if [ $status -eq 0 ] || [ -s "$out" ] || [ $tries -ge 3 ]; then
		cat "$out"
		exit $status
	fi
	echo "wine-run.sh: no output and status $status: starting again" >&2
done
