#!/usr/bin/env bash
# doc.sh CASE BUILD: checks the manual page and the installation.
#   manpage  the page renders with man without a warning
#   install  cmake --install puts the program and the page under a prefix
# Exits with 77, reported as skipped, when man is missing.
set -euo pipefail

case_=$1
build=$2
sources=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kolven-doc.XXXXXX")
trap 'rm -rf "$work"' EXIT

case $case_ in
manpage)
	command -v man > /dev/null || { echo "skipped: not found: man"; exit 77; }
	MANWIDTH=80 man --warnings -E UTF-8 -l "$sources/doc/kolven.1" > "$work/page" 2> "$work/warnings"
	if [ -s "$work/warnings" ]; then
		cat "$work/warnings"
		exit 1
	fi
	grep -q '^EXIT STATUS' "$work/page"
	;;
install)
	"${CMAKE:-cmake}" --install "$build" --prefix "$work/prefix" > /dev/null
	cmp "$sources/doc/kolven.1" "$work/prefix/share/man/man1/kolven.1"
	status=0
	"$work/prefix/bin/kolven" < /dev/null > "$work/console" || status=$?
	[ $status -eq 1 ] && grep -q '^Syntax: KOLVEN' "$work/console"
	;;
*)
	echo "no such case: $case_" >&2
	exit 1
	;;
esac
