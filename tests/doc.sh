#!/usr/bin/env bash
# doc.sh CASE BUILD: checks the manual page and the installation.
#   manpage  the page, as the build makes it, renders with man without a
#            warning and shows the project's version
#   install  cmake --install puts the program, the compressed page (which
#            names the README under that prefix), the copyright, the
#            changelog and the README under a prefix
# Exits with 77, reported as skipped, when man is missing.
set -euo pipefail
# No file a run writes here grows past 64 MiB (in blocks of 512 bytes), so
# a fault that makes the program write without end cannot fill the disk.
ulimit -f 131072

case_=$1
build=$2
sources=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kolven-doc.XXXXXX")
trap 'rm -rf "$work"' EXIT

case $case_ in
manpage)
	command -v man > /dev/null || { echo "skipped: not found: man"; exit 77; }
	MANWIDTH=80 man --warnings -E UTF-8 -l "$build/kolven.1" > "$work/page" 2> "$work/warnings"
	if [ -s "$work/warnings" ]; then
		cat "$work/warnings"
		exit 1
	fi
	grep -q '^EXIT STATUS' "$work/page"
	grep -q "^kolven $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt") " "$work/page"
	;;
install)
	# cmake --install writes its manifest into the build: keep the one that
	# an install of the user's own left there.
	manifest=$build/install_manifest.txt
	if [ -e "$manifest" ]; then
		cp -p "$manifest" "$work/manifest"
		trap 'mv -f "$work/manifest" "$manifest"; rm -rf "$work"' EXIT
	else
		trap 'rm -f "$manifest"; rm -rf "$work"' EXIT
	fi
	"${CMAKE:-cmake}" --install "$build" --prefix "$work/prefix" > /dev/null
	# The installed page is the build's, but that it names the README and
	# the web page where this installation put them.
	readme="$work/prefix/share/doc/kolven/README.md"
	gzip -dc "$work/prefix/share/man/man1/kolven.1.gz" > "$work/page"
	grep -qxF ".IR $readme ." "$work/page"
	grep -qxF ".IR $work/prefix/share/kolven/kolven.html ," "$work/page"
	installed='/README\.md \.$|/kolven\.html ,$'
	cmp <(grep -Ev "$installed" "$work/page") <(grep -Ev "$installed" "$build/kolven.1")
	cmp "$sources/packaging/copyright" "$work/prefix/share/doc/kolven/copyright"
	cmp "$sources/README.md" "$work/prefix/share/doc/kolven/README.md"
	gzip -dc "$work/prefix/share/doc/kolven/changelog.gz" | cmp - "$sources/packaging/changelog"
	status=0
	"$work/prefix/bin/kolven" < /dev/null > "$work/console" || status=$?
	[ $status -eq 1 ] && grep -q '^Syntax: KOLVEN' "$work/console"
	;;
*)
	echo "no such case: $case_" >&2
	exit 1
	;;
esac
