#!/usr/bin/env bash
# doc.sh CASE BUILD: checks the manual page, the installation and the
# docs' commands and package lists.
#   manpage  the page, as the build makes it, renders with man without a
#            warning, has the sections of a manual page, fits in 290 lines
#            at 80 columns, shows the project's version, hyphenates no
#            word, and its make rule, copied out of it, runs
#   install  cmake --install puts the program, the compressed page (which
#            names the README under that prefix), the copyright, the
#            changelog and the README under a prefix, and the uninstall
#            script removes them all
#   readme   the README's source install and removal, as written, into a
#            prefix of the test's own
#   packages  the second line of HACKING.md's block marked ```sh packages
#            names the packages .ci/run installs, and its first line some
#            of them
#   refusal  each step of HACKING.md's "Adding a refusal" names a file
#            that exists and, in it, a name that it holds
#   hacking  every command of HACKING.md (or of the file named third) in a
#            block marked ```sh test runs as written against this build;
#            of a block marked ```sh configure, the configuration runs in
#            a folder of the test's own, and must use every option given;
#            commands whose tools are missing are skipped with the reason;
#            with a fourth file, only the commands it does not hold run
#   hacking-broken  the same check fails on a copy of HACKING.md with a
#            test name that matches nothing, and on one with an option
#            that no configuration uses, running only what each changed
# Exits with 77, reported as skipped, when man is missing.
set -euo pipefail
# No file a run writes here grows past 64 MiB (in blocks of 512 bytes), so
# a fault that makes the program write without end cannot fill the disk.
ulimit -f 131072
# No wait here lasts longer than the deadline of every wait of the tests.
deadline=${KOLVEN_DEADLINE:?the deadline of every wait of the tests, which CTest gives}

case_=$1
build=$2

# The commands of a file's blocks marked ```sh test and ```sh configure,
# as lines "test COMMAND" and "configure COMMAND", the continued lines
# joined; of a configure block, its first command alone.
commands() {  # file
	awk '/^```sh (test|configure)$/ { kind = $2; next }
	     /^```/ { kind = ""; next }
	     kind != "" { line = line $0; if (sub(/\\$/, "", line)) next; print kind " " line; line = ""; if (kind == "configure") kind = "skip" }' "$1"
}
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
	# The sections a manual page has, each once.
	for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' DIAGNOSTICS FILES ENVIRONMENT NOTES EXAMPLES \
		'SEE ALSO' BUGS COPYRIGHT; do
		[ "$(grep -cx "$section" "$work/page")" -eq 1 ] || { echo "the section $section is missing"; exit 1; }
	done
	# The size of a manual for a command of two arguments.
	lines=$(wc -l < "$work/page")
	[ "$lines" -le 290 ] || { echo "the page renders to $lines lines at 80 columns, more than 290"; exit 1; }
	grep -q "^kolven $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt") " "$work/page"
	# Copyable: no word hyphenated, a path or a command included.
	! grep -n '‐' "$work/page" || { echo "the page hyphenates the lines above"; exit 1; }
	# The make rule, copied out of the page as a reader copies it, runs.
	rule=$(grep -m 1 -E '^ +%\.83p: %\.ihx ; ' "$work/page" | sed -E 's/^ +//')
	[ -n "$rule" ] || { echo "the page's make rule is not on one line"; exit 1; }
	if command -v make > /dev/null; then
		mkdir "$work/rule" "$work/bin"
		cp "$sources/examples/hello.ihx" "$work/rule/"
		printf '%s\n' "$rule" > "$work/rule/Makefile"
		ln -s "$build/kolven" "$work/bin/kolven"
		(cd "$work/rule" && PATH="$work/bin:$PATH" timeout "$deadline" make -s hello.83p) > "$work/log" 2>&1 ||
			{ cat "$work/log"; echo "the page's make rule fails"; exit 1; }
		echo HELLO | timeout "$deadline" "$build/kolven" "$sources/examples/hello.ihx" "$work/hello.83p" > /dev/null
		cmp "$work/rule/hello.83p" "$work/hello.83p" || { echo "the page's make rule makes another file"; exit 1; }
	fi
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
	# Quoted, as the paths may hold a space.
	blocks=${blocks//\/usr\/local/\"$work/prefix\"}
	blocks=${blocks//build-install/\"$work/build-install\"}
	(cd "$sources" && eval "$blocks") > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
	[ -z "$(find "$work/prefix" ! -type d)" ] && [ -z "$(find "$work/prefix" -name '*kolven*')" ]
	grep -q "Installing: $work/prefix/bin/kolven" "$work/log"
	;;
packages)
	# Each line's packages, one a line, sorted; .ci/run's continued lines
	# joined first.
	list() { sed -e 's/.*apt-get install\( -y --no-install-recommends\)\{0,1\} //' | tr -s ' \t' '\n' | sort -u; }
	awk '/^```sh packages$/ { on = 1; next } /^```/ { on = 0 } on' "$sources/HACKING.md" > "$work/lines"
	[ "$(wc -l < "$work/lines")" -eq 2 ] || { echo "no block of two package lines in HACKING.md"; exit 1; }
	sed -n 1p "$work/lines" | list > "$work/core"
	sed -n 2p "$work/lines" | list > "$work/full"
	sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$sources/.ci/run" | grep 'apt-get install -y' | list > "$work/ci"
	[ -s "$work/ci" ] || { echo ".ci/run installs no package"; exit 1; }
	diff "$work/full" "$work/ci" || { echo "HACKING.md's full line (<) and .ci/run's list (>) differ"; exit 1; }
	[ -z "$(comm -23 "$work/core" "$work/full")" ] || { echo "the core line names a package the full one does not"; exit 1; }
	;;
hacking)
	hacking=${3:-$sources/HACKING.md}
	commands "$hacking" > "$work/commands"
	if [ -n "${4:-}" ]; then
		commands "$4" > "$work/reference"
		grep -vxF -f "$work/reference" "$work/commands" > "$work/changed" || true
		mv "$work/changed" "$work/commands"
	fi
	[ -s "$work/commands" ] || { echo "no marked command in $hacking${4:+ that $4 does not hold}"; exit 1; }
	status=0
	while read -r kind command; do
		case $kind in
		test)
			case $command in
			bench/*)
				# KOLVEN_BENCH_SKIP: why the benchmark is not run here.
				[ -z "${KOLVEN_BENCH_SKIP:-}" ] || { echo "skipped: $command: $KOLVEN_BENCH_SKIP"; continue; }
				command -v valgrind > /dev/null || { echo "skipped: $command: not found: valgrind"; continue; }
				if grep -q '^CMAKE_CXX_FLAGS:.*sanitize' "$build/CMakeCache.txt"; then
					echo "skipped: $command: valgrind does not run a sanitized build"
					continue
				fi
				compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
				if ! "$compiler" --version 2>/dev/null | grep -q 'Free Software Foundation'; then
					echo "skipped: $command: its instruction targets are those of a GCC build"
					continue
				fi
				;;
			*kolven_calc83*)
				[ -x "$build/tests/interop/kolven_calc83" ] ||
					{ echo "skipped: $command: the bench was not built: not found: z80ex (libz80ex-dev)"; continue; }
				;;
			esac
			# The build's path quoted, as it may hold a space.
			run=$(printf '%s' "$command" | sed -E "s#(^| )build(/| |$)#\1'$build'\2#g")
			;;
		configure)
			case $command in
			*clang++*) command -v clang++ > /dev/null || { echo "skipped: $command: not found: clang++"; continue; } ;;
			esac
			run=$(printf '%s' "${command%% && *}" | sed -E "s#-B (build[-a-z]*)#-B '$work'/\1#")
			;;
		*) continue ;;
		esac
		echo "\$ $run"
		if ! (cd "$sources" && eval "$run") > "$work/log" 2>&1 < /dev/null; then
			cat "$work/log"
			echo "FAIL: $command"
			status=1
		elif [ "$kind" = configure ] && grep -q 'Manually-specified variables were not used' "$work/log"; then
			cat "$work/log"
			echo "FAIL: an option no configuration uses: $command"
			status=1
		else
			echo "ok: $command"
		fi
		# A CTest run of this build removes the suite's temporary folder.
		[ -z "${KOLVEN_TEST_TMP:-}" ] || mkdir -p "$KOLVEN_TEST_TMP"
	done < "$work/commands"
	exit $status
	;;
refusal)
	# Each step: "- `FILE`, `NAME`: ...".
	awk '/^## Adding a refusal$/ { on = 1; next } /^## / { on = 0 } on && /^- `/' "$sources/HACKING.md" > "$work/steps"
	[ "$(wc -l < "$work/steps")" -ge 8 ] || { echo "HACKING.md's checklist has fewer than 8 steps"; exit 1; }
	while IFS= read -r step; do
		file=$(printf '%s' "$step" | cut -d '`' -f 2)
		name=$(printf '%s' "$step" | cut -d '`' -f 4)
		[ -f "$sources/$file" ] || { echo "the checklist names $file, which is gone"; exit 1; }
		grep -qF -- "$name" "$sources/$file" || { echo "the checklist names $name in $file, which does not hold it"; exit 1; }
		echo "ok: $file holds $name"
	done < "$work/steps"
	;;
hacking-broken)
	# A test name that matches nothing, and an option no configuration uses.
	sed "s/'^Conversion.WorkedExample\\$'/'^Conversion.NoSuchTest\\$'/" "$sources/HACKING.md" > "$work/name.md"
	sed 's/-B build-sanitize /-B build-sanitize -DKOLVEN_NO_SUCH_OPTION=ON /' "$sources/HACKING.md" > "$work/option.md"
	for broken in name option; do
		cmp -s "$sources/HACKING.md" "$work/$broken.md" && { echo "FAIL: the $broken was not broken"; exit 1; }
		[ -n "$(commands "$work/$broken.md" | grep -vxF -f <(commands "$sources/HACKING.md"))" ] ||
			{ echo "FAIL: the $broken was broken outside the marked commands"; exit 1; }
		if bash "$0" hacking "$build" "$work/$broken.md" "$sources/HACKING.md" > "$work/log" 2>&1; then
			cat "$work/log"
			echo "FAIL: a broken $broken passes"
			exit 1
		fi
		echo "ok: a broken $broken fails"
	done
	;;
*)
	echo "no such case: $case_" >&2
	exit 1
	;;
esac
