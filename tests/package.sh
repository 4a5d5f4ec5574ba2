#!/usr/bin/env bash
# package.sh CASE BUILD: checks the packages CPack makes of BUILD.
#   deb      makes the Debian package
#   lint     lintian reports no error in it
#   install  dpkg installs it; the installed kolven converts the example to
#            the bytes the build's own does; man finds the page, which
#            names the installed README; the web page is installed when
#            the build made it; dpkg -r removes it and leaves
#            nothing of it behind.  It changes the system, so it runs only
#            as root, in a build configured with -DKOLVEN_INSTALL_TESTS=ON
#   zip      makes the Windows zip, checks that it holds exactly its files
#            (the web page among them where the build made it),
#            and runs the kolven.exe in it under Wine
# Exits with 77, reported as skipped, when a tool is missing or the case
# may not run here.
set -euo pipefail
# No file a run writes here grows past 64 MiB (in blocks of 512 bytes), so
# a fault that makes the program write without end cannot fill the disk;
# under Wine, which the limit would stop itself, the test's timeout bounds it.
[ "$1" = zip ] || ulimit -f 131072
# No wait here lasts longer than the deadline of every wait of the tests.
deadline=${KOLVEN_DEADLINE:?the deadline of every wait of the tests, which CTest gives}

case_=$1
build=$(cd "$2" && pwd)
sources=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kolven-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

skip() {
	echo "skipped: $*"
	exit 77
}

fail() {
	echo "FAIL: $*" >&2
	exit 1
}

need() {
	for tool in "$@"; do
		command -v "$tool" > /dev/null || skip "not found: $tool"
	done
}

package() {  # pattern: the one package of the build that matches it
	local found=("$build"/$1)
	[ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || fail "no single $1 in $build"
	echo "${found[0]}"
}

make_package() {
	"${CMAKE:-cmake}" --build "$build" --target package > "$work/cpack.log" || { cat "$work/cpack.log"; fail "cpack"; }
}

case $case_ in
deb)
	need dpkg-shlibdeps file
	rm -f "$build"/kolven_*.deb
	make_package
	deb=$(package 'kolven_*_*.deb')
	version=$(dpkg-deb -f "$deb" Version)
	[ "$(basename "$deb")" = "kolven_${version}_$(dpkg --print-architecture).deb" ] || fail "named $(basename "$deb")"
	;;
lint)
	need lintian
	deb=$(package 'kolven_*_*.deb')
	status=0
	lintian --fail-on error "$deb" > "$work/lintian" 2>&1 || status=$?
	grep -v 'running with root privileges' "$work/lintian" || true
	[ $status -eq 0 ] || fail "lintian reports errors"
	;;
install)
	[ "${KOLVEN_INSTALL_TESTS:-0}" = 1 ] && [ "$(id -u)" -eq 0 ] ||
		skip "installs into the system: runs only as root, configured with -DKOLVEN_INSTALL_TESTS=ON"
	need dpkg man
	deb=$(package 'kolven_*_*.deb')
	dpkg -i "$deb" > /dev/null
	files=$(dpkg-query -L kolven)
	cmp /usr/share/doc/kolven/examples/hello.ihx "$sources/examples/hello.ihx" || fail "the example is not installed"
	(cd "$work" && echo HELLO | timeout "$deadline" /usr/bin/kolven /usr/share/doc/kolven/examples/hello.ihx installed.83p > /dev/null)
	echo HELLO | timeout "$deadline" "$build/kolven" "$sources/examples/hello.ihx" "$work/built.83p" > /dev/null
	cmp "$work/installed.83p" "$work/built.83p" || fail "the installed kolven converts differently"
	[ "$(man -w kolven)" = /usr/share/man/man1/kolven.1.gz ] || fail "man -w kolven: $(man -w kolven 2>&1)"
	zcat /usr/share/man/man1/kolven.1.gz | grep -qxF '.IR /usr/share/doc/kolven/README.md .' ||
		fail "the manual page does not name the installed README"
	if [ -f "$build/web/kolven.html" ]; then
		cmp /usr/share/kolven/kolven.html "$build/web/kolven.html" || fail "the web page is not installed"
	fi
	dpkg -r kolven > /dev/null
	status=$(dpkg-query -W -f '${db:Status-Status}' kolven 2>/dev/null || true)
	[ -z "$status" ] || [ "$status" = not-installed ] || fail "still known to dpkg as $status"
	while IFS= read -r f; do
		[ -d "$f" ] && [[ $f != *kolven* ]] && continue  # a folder others share
		[ ! -e "$f" ] || fail "left behind: $f"
	done <<< "$files"
	;;
zip)
	need wine
	rm -f "$build"/kolven-*-win64.zip
	make_package
	zip=$(package 'kolven-*-win64.zip')
	top=$(basename "$zip" .zip)
	"${CMAKE:-cmake}" -E tar tf "$zip" | sort > "$work/listed"
	web=
	[ -f "$build/web/kolven.html" ] && web=kolven.html  # where the build made it
	printf "$top/%s\\n" LICENSE README.md examples/Makefile examples/crt0.s examples/greet.c examples/hello.ihx \
		examples/hello.s kolven.exe kolven.txt $web | sort > "$work/expected"
	diff "$work/expected" <(grep -v '/$' "$work/listed") || fail "the zip does not hold exactly its files"
	(cd "$work" && "${CMAKE:-cmake}" -E tar xf "$zip")
	cd "$work/$top"
	echo HELLO | timeout "$deadline" wine kolven.exe examples/hello.ihx hello.83p > console
	echo HELLO | timeout "$deadline" wine "$build/kolven.exe" examples/hello.ihx built.83p > /dev/null
	cmp hello.83p built.83p || fail "the kolven.exe of the zip converts differently"
	[ -z "$web" ] || cmp kolven.html "$build/web/kolven.html" || fail "the zip's web page is not the build's"
	{ grep -q '^SYNOPSIS' kolven.txt && grep -q 'kolven OBJECT PROGRAM\|kolven object program' kolven.txt &&
		! grep -q $'\b' kolven.txt; } || fail "the zip's manual is not the page as plain text"
	grep -q 'ł\.83p  *stays  *ł\.83p' kolven.txt || fail "the zip's manual does not keep ł.83p"
	# Every text file but the Makefile with CR LF line ends, each line.
	for f in README.md LICENSE kolven.txt examples/crt0.s examples/greet.c examples/hello.ihx examples/hello.s; do
		[ "$(grep -c $'\r$' "$f")" -eq "$(wc -l < "$f")" ] || fail "$f has lines that do not end in CR LF"
	done
	cmp examples/Makefile "$sources/examples/Makefile" || fail "the zip's Makefile is not the sources'"
	grep -q '^KOLVEN converter v' console || fail "no banner: $(cat console)"
	;;
*)
	fail "no such case: $case_"
	;;
esac
echo "ok: $case_"
