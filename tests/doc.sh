#!/usr/bin/env bash
# doc.sh CASE BUILD: checks the manual page and the installation.
#   manpage  the page, as the build makes it, renders with man without a
#            warning and shows the project's version
#   install  cmake --install puts the program, the compressed page (which
#            names the README under that prefix), the copyright, the
#            changelog and the README under a prefix, and the uninstall
#            script removes them all
#   readme   the README's source install and removal, as written, into a
#            prefix of the test's own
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
	# The web page, named where the build made it, and so installed it.
	if [ -f "$build/web/kolven.html" ]; then
		grep -qxF ".IR $work/prefix/share/kolven/kolven.html ." "$work/page"
		cmp "$build/web/kolven.html" "$work/prefix/share/kolven/kolven.html"
	else
		! grep -q 'kolven\.html' "$work/page"
	fi
	installed='/README\.md \.$|/kolven\.html \.$'
	cmp <(grep -Ev "$installed" "$work/page") <(grep -Ev "$installed" "$build/kolven.1")
	cmp "$sources/packaging/copyright" "$work/prefix/share/doc/kolven/copyright"
	cmp "$sources/README.md" "$work/prefix/share/doc/kolven/README.md"
	gzip -dc "$work/prefix/share/doc/kolven/changelog.gz" | cmp - "$sources/packaging/changelog"
	status=0
	"$work/prefix/bin/kolven" < /dev/null > "$work/console" || status=$?
	[ $status -eq 1 ] && grep -q '^Syntax: KOLVEN' "$work/console"
	# The uninstall target's script leaves no file, and no folder of kolven's.
	"${CMAKE:-cmake}" -DMANIFEST="$manifest" -P "$sources/cmake/uninstall.cmake" > /dev/null
	[ -z "$(find "$work/prefix" ! -type d)" ] && [ -z "$(find "$work/prefix" -name '*kolven*')" ]
	;;
readme)
	# The README's commands to install from source and to remove it, as
	# they stand, into a prefix of this test's instead of /usr/local.
	blocks=$(grep -E '^cmake (-S \. -B build-install|--build build-install --target uninstall)' "$sources/README.md")
	[ "$(printf '%s\n' "$blocks" | wc -l)" -eq 2 ] || { echo "the README's install blocks are not found"; exit 1; }
	blocks=${blocks//\/usr\/local/$work/prefix}
	blocks=${blocks//build-install/$work/build-install}
	(cd "$sources" && eval "$blocks") > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
	[ -z "$(find "$work/prefix" ! -type d)" ] && [ -z "$(find "$work/prefix" -name '*kolven*')" ]
	grep -q "Installing: $work/prefix/bin/kolven" "$work/log"
	;;
*)
	echo "no such case: $case_" >&2
	exit 1
	;;
esac
