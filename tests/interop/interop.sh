#!/usr/bin/env bash
# interop.sh CASE: makes an object file with a real tool, converts it with
# kolven, reads the program file back with libtifiles2 (tiread), and runs it
# as the calculator does (calc83), checking what it prints.  The tools come
# from the environment (KOLVEN, TIREAD, CALC83, MAKE, SDASZ80, SDLDZ80, SDCC,
# SREC_CAT, OBJCOPY, PASMO, Z80_UNKNOWN_COFF_AS, _LD and _OBJCOPY) and the
# sources from SOURCES; a case whose tools are missing exits with 77, which
# the test runner reports as skipped.  The cases docs and page-help run
# the recipes of the README, the manual page and the page's help as their
# text gives them; the other cases follow those recipes, with the names of
# the sources here.
set -euo pipefail
# No file a run writes here grows past 64 MiB (in blocks of 512 bytes), so
# a fault that makes the program write without end cannot fill the disk.
ulimit -f 131072
# No wait here lasts longer than the deadline of every wait of the tests.
deadline=${KOLVEN_DEADLINE:?the deadline of every wait of the tests, which CTest gives}

case_=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/kolven-interop.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

need() {
	local missing=
	for tool in "$@"; do
		[ -n "${!tool:-}" ] || missing="$missing ${tool,,}"
	done
	if [ -n "$missing" ]; then
		echo "skipped: not found:$missing"
		exit 77
	fi
}

fail() {
	echo "FAIL: $*" >&2
	exit 1
}

assemble() {  # source.s object.ihx
	"$SDASZ80" -o "${2%.ihx}.rel" "$1"
	"$SDLDZ80" -i "$2" "${2%.ihx}.rel" > /dev/null
}

word() {
	printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))"
}

# Checks what link software reads of program.83p (NAME.83p unless given),
# made from object.ihx: the
# program-length word, the closing sequence, and as the program text the
# digits of the image objcopy makes of the object file, gaps filled with
# zeros.
verify() {  # object.ihx NAME [program.83p]
	local object=$1 name=$2 program=${3:-$2.83p}
	"$OBJCOPY" -I ihex -O binary "$object" code.bin
	local digits
	digits=$(od -An -v -tx1 code.bin | tr -d ' \n' | tr a-f A-F)
	[ -n "$digits" ] || fail "$object holds no code"
	{ word $((${#digits} + 9)); printf '%s' "$digits"; printf '\077\324\0770000\077\324'; } > expected
	"$TIREAD" "$program" "$name" data || fail "$program was not read back"
	cmp expected data || fail "the program read back is not the code of $object"
	echo "ok: $object, ${#digits} digits, read back as $name"
}

# Runs program.83p as the calculator does, and checks what it prints.  A C
# program's runs set inside=-i: a write past the program, where none of
# its variables may lie, fails them.
inside=
runs() {  # program.83p screen
	local status=0
	timeout "$deadline" "$CALC83" $inside "$1" > screen 2> bench || status=$?
	[ $status -eq 0 ] || { cat bench >&2; fail "$1 does not run to its end (status $status)"; }
	printf '%s' "$2" > expected-screen
	cmp screen expected-screen || fail "$1 prints '$(cat -v screen)', not '$2'"
	echo "ok: $1 runs and prints what it should"
}

# Converts object.ihx as NAME, checks it, and runs it, when its screen is
# given.
check() {  # object.ihx NAME [screen]
	local status=0
	echo "$2" | timeout "$deadline" "$KOLVEN" "$1" "$2.83p" > console || status=$?
	[ $status -eq 0 ] || { cat console; fail "kolven exited with $status"; }
	verify "$1" "$2"
	[ $# -lt 3 ] || runs "$2.83p" "$3"
}

# Converts object.ihx as NAME and checks the refusal's line and status.
refused() {  # object.ihx NAME line
	local status=0
	echo "$2" | timeout "$deadline" "$KOLVEN" "$1" "$2.83p" > console || status=$?
	[ $status -eq 1 ] || fail "kolven exited with $status, not 1, on $1"
	grep -q -x -F "program name (max.8 chars): $3" console || { cat console; fail "$1 is not refused with $3"; }
	[ ! -e "$2.83p" ] || fail "a refusal of $1 leaves $2.83p"
	echo "ok: $1 is refused with $3"
}

# Runs each recipe of a doc, as the doc gives it (recipes.N: a command a
# line), in a folder of its own that holds the small sources the docs
# name: it must make an object file, or a program file, and the program
# must run and print what its source says.  The object converted is the
# last one the recipe names; the expected screen is its source's.
recipes() {  # doc recipes.1 ...
	local doc=$1 recipe dir name object status
	shift
	[ $# -gt 0 ] || fail "$doc marks no recipe"
	mkdir -p bin
	for tool in KOLVEN SDASZ80 SDLDZ80 SDCC PASMO OBJCOPY SREC_CAT Z80_UNKNOWN_COFF_AS Z80_UNKNOWN_COFF_LD \
		Z80_UNKNOWN_COFF_OBJCOPY; do
		name=${tool,,}
		ln -sf "${!tool}" "bin/${name//_/-}"
	done
	ln -sf "$SREC_CAT" bin/srec_cat
	[ -e prog.bin ] || "$PASMO" --bin "$SOURCES/tests/interop/pasmo.asm" prog.bin
	for recipe in "$@"; do
		dir=$recipe.d
		mkdir "$dir"
		cp "$SOURCES"/examples/{hello.s,crt0.s} "$SOURCES"/tests/interop/{values.c,main.c,next.c} prog.bin "$dir"
		cp "$SOURCES/tests/interop/pasmo.asm" "$dir/prog.asm"
		cp "$SOURCES/tests/interop/data.s" "$dir/prog.s"
		mv "$dir/values.c" "$dir/prog.c"
		status=0
		(cd "$dir" && PATH="$work/bin:$PATH" timeout "$deadline" bash -e -o pipefail "$work/$recipe") > log 2>&1 < /dev/null ||
			status=$?
		[ $status -eq 0 ] || { cat "$recipe" log; fail "$doc: the recipe above exits with $status"; }
		inside=
		case $(tr -s ' \n' '  ' < "$recipe") in
		*' main.c'*) screen='<5,6' inside=-i ;;
		*' prog.c'*) screen='INIT!1234IP71 c5ab7S9 d6bc8T10 ' inside=-i ;;
		*' prog.s'*) screen='RUN 1' ;;
		*' hello.s'*) screen=$'HELLO, WORLD\n' ;;
		*' prog.asm'* | *' prog.bin'*) screen='FROM PASMO' ;;
		*) cat "$recipe"; fail "$doc: the recipe above names no source of the test's" ;;
		esac
		object=$(grep -o -E '[A-Za-z0-9_.-]+\.(ihx|hex)' "$recipe" | tail -n 1)
		[ -n "$object" ] && [ -f "$dir/$object" ] || { cat "$recipe"; fail "$doc: the recipe above makes no object file"; }
		(cd "$dir" && check "$object" PROG "$screen" &&
			for program in $(grep -o -E '[A-Za-z0-9_.-]+\.83p' "$work/$recipe"); do
				runs "$program" "$screen"
			done) > log 2>&1 || { cat "$recipe" log; fail "$doc: the recipe above"; }
		echo "ok: $doc: $(tr '\n' ';' < "$recipe" | sed 's/;$//; s/;/; /g')"
	done
}

# The screen of squares.s: the numbers 0 to 255, a line each.
squares=$(printf '%03d\n' $(seq 0 255))$'\n'

# The same code as srec_cat or objcopy rewrites it must give the same file.
check_same() {  # object.ihx reference.ihx NAME
	check "$1" "$3"
	mv "$3.83p" rewritten.83p
	echo "$3" | timeout "$deadline" "$KOLVEN" "$2" "$3.83p" > /dev/null
	cmp "$3.83p" rewritten.83p || fail "$1 and $2 give different program files"
}

# Fails unless the data records of object.ihx leave a gap in its image.
gap() {  # object.ihx
	local line bytes=0
	while IFS= read -r line; do
		line=${line%$'\r'}
		[ "${line:7:2}" != 00 ] || bytes=$((bytes + 16#${line:1:2}))
	done < "$1"
	"$OBJCOPY" -I ihex -O binary "$1" image.bin
	[ "$(stat -c %s image.bin)" -gt $bytes ] || fail "$1 has no gap between its records"
}

# Fails unless a data record of object.ihx starts below the end of the one
# before it.
goes_back() {  # object.ihx
	local line end=0 start
	while IFS= read -r line; do
		line=${line%$'\r'}
		[ "${line:7:2}" = 00 ] || continue
		start=$((16#${line:3:4}))
		[ $start -lt $end ] && return 0
		end=$((start + 16#${line:1:2}))
	done < "$1"
	fail "the records of $1 all come in the order of their addresses"
}

has() {  # file pattern what
	grep -q -a -E "$2" "$1" || fail "$1 has no $3"
}

case $case_ in
examples)
	need MAKE SDASZ80 SDLDZ80 SDCC OBJCOPY KOLVEN TIREAD CALC83
	cp "$SOURCES"/examples/{Makefile,hello.s,crt0.s,greet.c} .
	timeout "$deadline" "$MAKE" KOLVEN="$KOLVEN" SDAS="$SDASZ80" SDLD="$SDLDZ80" SDCC="$SDCC" > /dev/null
	cmp hello.ihx "$SOURCES/examples/hello.ihx" ||
		fail "examples/hello.ihx is not what examples/hello.s assembles to"
	verify hello.ihx HELLO hello.83p
	runs hello.83p $'HELLO, WORLD\n'
	goes_back greet.ihx
	verify greet.ihx GREET greet.83p
	inside=-i
	runs greet.83p 'HELLO FROM C!'
	;;
areas)
	need SDASZ80 SDLDZ80 OBJCOPY KOLVEN TIREAD CALC83
	"$SDASZ80" -o areas.rel "$SOURCES/tests/interop/areas.s"
	"$SDLDZ80" -i -b _CODE=0x9327 areas.ihx areas.rel > /dev/null
	goes_back areas.ihx
	check areas.ihx AREAS HI
	;;
asm)
	need SDASZ80 SDLDZ80 OBJCOPY KOLVEN TIREAD CALC83
	assemble "$SOURCES/tests/interop/squares.s" squares.ihx
	check squares.ihx SQUARES "$squares"
	[ "$(stat -c %s code.bin)" -gt 4000 ] || fail "squares.s is not a few kilobytes"
	;;
c)
	need SDCC OBJCOPY KOLVEN TIREAD CALC83
	"$SDCC" -mz80 --no-std-crt0 --code-loc 0x9327 --data-loc 0x8265 "$SOURCES/tests/interop/count.c" -o count.ihx
	inside=-i
	check count.ihx COUNT 0123456789
	;;
sdcc)
	# The recipe for C: the start-up file at 9327h, which runs every
	# file's start-up code and copies the initial values; the code past its
	# bytes; the variables inside the program.  sdcc links the file it
	# compiles before the start-up file, and the files it is given in
	# their order: each order gives every variable its value.
	need SDASZ80 SDCC OBJCOPY KOLVEN TIREAD CALC83
	cp "$SOURCES/examples/crt0.s" "$SOURCES"/tests/interop/{values,main,next}.c .
	inside=-i
	values='INIT!1234IP71 c5ab7S9 d6bc8T10 '
	"$SDASZ80" -o crt0.rel crt0.s
	"$SDCC" -mz80 --no-std-crt0 --code-loc 0x9330 --data-loc 0 -o values.ihx crt0.rel values.c
	check values.ihx VALUES "$values"
	for c in values main next; do
		"$SDCC" -mz80 -c $c.c
	done
	"$SDCC" -mz80 --no-std-crt0 --code-loc 0x9330 --data-loc 0 -o first.ihx crt0.rel values.rel
	check first.ihx FIRST "$values"
	"$SDCC" -mz80 --no-std-crt0 --code-loc 0x9330 --data-loc 0 -o two.ihx crt0.rel main.rel next.rel
	check two.ihx TWO '<5,6'
	"$SDCC" -mz80 --no-std-crt0 --code-loc 0x9330 --data-loc 0 -o last.ihx main.rel next.rel crt0.rel
	check last.ihx LAST '<5,6'
	;;
sdcc-default)
	# sdcc's own start-up code at 0, its restart vectors apart: linked for
	# 0, it cannot run at 9327h; with the code placed there, the start-up
	# code stays at 0.
	need SDCC KOLVEN
	"$SDCC" -mz80 "$SOURCES/tests/interop/count.c" -o count.ihx
	refused count.ihx COUNT "error:program starts at 0000h, not 9327h, in count.ihx"
	"$SDCC" -mz80 --code-loc 0x9327 "$SOURCES/tests/interop/count.c" -o placed.ihx
	refused placed.ihx PLACED "error:records below 9327h, from 0000h, in placed.ihx"
	;;
srec-255)
	need SDASZ80 SDLDZ80 SREC_CAT OBJCOPY KOLVEN TIREAD CALC83
	assemble "$SOURCES/tests/interop/squares.s" squares.ihx
	"$SREC_CAT" squares.ihx -intel -o long.ihx -intel -obs 255
	has long.ihx '^:FF' "record of 255 bytes"
	check_same long.ihx squares.ihx LONG
	runs LONG.83p "$squares"
	;;
srec-crlf)
	need SDASZ80 SDLDZ80 SREC_CAT OBJCOPY KOLVEN TIREAD CALC83
	assemble "$SOURCES/tests/interop/squares.s" squares.ihx
	"$SREC_CAT" squares.ihx -intel -o crlf.ihx -intel -crlf
	has crlf.ihx $'\r$' "CR LF line end"
	check_same crlf.ihx squares.ihx CRLF
	runs CRLF.83p "$squares"
	;;
srec-default)
	need SDASZ80 SDLDZ80 SREC_CAT OBJCOPY KOLVEN TIREAD CALC83
	assemble "$SOURCES/tests/interop/squares.s" squares.ihx
	"$SREC_CAT" squares.ihx -intel -o linear.ihx -intel
	has linear.ihx '^:02000004' "extended linear address record"
	check_same linear.ihx squares.ihx LINEAR
	runs LINEAR.83p "$squares"
	;;
objcopy)
	need SDASZ80 SDLDZ80 OBJCOPY KOLVEN TIREAD CALC83
	assemble "$SOURCES/tests/interop/squares.s" squares.ihx
	"$OBJCOPY" -I ihex -O binary squares.ihx squares.bin
	"$OBJCOPY" -I binary -O ihex --change-addresses 0x9327 squares.bin raw.ihx
	has raw.ihx '^:04000003' "start address record"
	check_same raw.ihx squares.ihx RAW
	runs RAW.83p "$squares"
	;;
binary)
	# A raw binary made Intel HEX: placed at 9327h by objcopy or srec_cat,
	# or left at 0, one run of bytes from there, which converts the same.
	need PASMO SREC_CAT OBJCOPY KOLVEN TIREAD CALC83
	"$PASMO" --bin "$SOURCES/tests/interop/pasmo.asm" prog.bin
	"$OBJCOPY" -I binary -O ihex --change-addresses 0x9327 prog.bin prog.hex
	check prog.hex PLACED 'FROM PASMO'
	"$OBJCOPY" -I binary -O ihex prog.bin zero.hex
	check zero.hex ZERO 'FROM PASMO'
	"$SREC_CAT" prog.bin -binary -offset 0x9327 -o srec.hex -intel
	check srec.hex SREC 'FROM PASMO'
	"$PASMO" --hex "$SOURCES/tests/interop/pasmo.asm" pasmo.hex
	check pasmo.hex PASMO 'FROM PASMO'
	for program in PLACED ZERO SREC; do
		cmp <(tail -c +69 $program.83p | head -c -2) <(tail -c +69 PASMO.83p | head -c -2) ||
			fail "$program.83p holds another program than pasmo's own object file gives"
	done
	;;
ds)
	# The line read is empty: the bench's keys are Enter alone.
	need SDASZ80 SDLDZ80 OBJCOPY KOLVEN TIREAD CALC83
	assemble "$SOURCES/tests/interop/buffer.s" buffer.ihx
	gap buffer.ihx
	check buffer.ihx BUFFER ''
	;;
pasmo)
	need PASMO OBJCOPY KOLVEN TIREAD CALC83
	"$PASMO" --hex "$SOURCES/tests/interop/pasmo.asm" pasmo.ihx
	check pasmo.ihx PASMO 'FROM PASMO'
	;;
binutils-z80)
	need Z80_UNKNOWN_COFF_AS Z80_UNKNOWN_COFF_LD Z80_UNKNOWN_COFF_OBJCOPY OBJCOPY KOLVEN TIREAD CALC83
	"$Z80_UNKNOWN_COFF_AS" -o data.o "$SOURCES/tests/interop/data.s"
	# The recipe: the code at 9327h, the data after it.
	"$Z80_UNKNOWN_COFF_LD" -Ttext 0x9327 -o data.out data.o
	"$Z80_UNKNOWN_COFF_OBJCOPY" -O ihex data.out data.ihx
	check data.ihx DATA 'RUN 1'
	# The data placed apart from the code: a gap between them.
	"$Z80_UNKNOWN_COFF_LD" -Ttext 0x9327 -Tdata 0x9340 -o apart.out data.o
	"$Z80_UNKNOWN_COFF_OBJCOPY" -O ihex apart.out apart.ihx
	gap apart.ihx
	has apart.ihx '^:04000003' "start address record"
	check apart.ihx APART 'RUN 1'
	;;
docs)
	# The recipes of the README, in blocks marked ```sh recipe, and of the
	# manual page, in .EX blocks after the comment recipe, its escapes
	# taken out.
	need SDASZ80 SDLDZ80 SDCC PASMO OBJCOPY SREC_CAT Z80_UNKNOWN_COFF_AS Z80_UNKNOWN_COFF_LD Z80_UNKNOWN_COFF_OBJCOPY \
		KOLVEN TIREAD CALC83
	awk '/^```sh recipe$/ { n++; on = 1; next } /^```/ { on = 0 } on { print > ("readme." n) }' "$SOURCES/README.md"
	recipes README.md $(ls readme.* 2> /dev/null)
	awk '/^\.\\" recipe$/ { n++; on = 1; next } on && /^\.EX$/ { next } /^\.EE$/ { on = 0 }
	     on { sub(/^ +/, ""); print > ("manual." n) }' "$SOURCES/doc/kolven.1.in"
	sed -i -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g' manual.* 2> /dev/null || true
	! grep -n '\\.' manual.* 2> /dev/null || fail "an escape is left in the manual's recipes"
	recipes kolven.1 $(ls manual.* 2> /dev/null)
	;;
page-help)
	# The commands of the page's help, as the page makes them.
	need NODE WEB_MODULE SDASZ80 SDCC PASMO OBJCOPY SREC_CAT Z80_UNKNOWN_COFF_AS Z80_UNKNOWN_COFF_LD \
		Z80_UNKNOWN_COFF_OBJCOPY SDLDZ80 KOLVEN TIREAD CALC83
	"$NODE" "$SOURCES/tests/web/recettes.mjs" "$WEB_MODULE" "$SOURCES/web/aides.js" > page
	awk 'BEGIN { n = 1 } /^$/ { n++; next } { print > ("page." n) }' page
	recipes "the page's help" $(ls page.*)
	;;
bench)
	# The bench itself: a program that leaves the ROM routines it knows,
	# halts or never ends fails its run, with the reason.
	need PASMO KOLVEN CALC83
	while IFS='|' read -r name source reason; do
		printf '\torg 9327h\n%b\n' "$source" > $name.asm
		"$PASMO" --hex $name.asm $name.hex
		echo $name | timeout "$deadline" "$KOLVEN" $name.hex $name.83p > /dev/null
		status=0
		timeout "$deadline" "$CALC83" $name.83p > screen 2> reason || status=$?
		[ $status -eq 1 ] || fail "$name: the bench exits with $status, not 1"
		grep -q -F "$reason" reason || fail "$name: the bench says '$(cat reason)', not '$reason'"
		echo "ok: $name fails its run: $reason"
	done <<-'EOF'
		ROM|\tcall 0100h\n\tret|calls the ROM at 0100h
		JUMP|\tld hl, 470Dh\n\tinc hl\n\tjp (hl)|calls the ROM at 470Eh
		HALT|\tnop\n\thalt|halts at 9328h
		LOOP|loop:\tjr loop|runs past
		STACK|\tpush hl\n\tret|calls the ROM at 0000h
		POPPED|\tpop hl\n\tld hl, 0\n\tpush hl\n\tpush hl\n\tld hl, 4000h\n\tpush hl\n\tret|returns with its stack moved
	EOF
	printf '\torg 9327h\n\tld a, 41h\n\tcall 4705h\n\tcall 473Dh\n\tcall 4CFEh\n\tcall 4705h\n\tret\n' > keys.asm
	"$PASMO" --hex keys.asm keys.hex
	check keys.hex KEYS $'A\n\005'
	# A write past the program's last byte is reported, and fails a run
	# with -i; one below the program, into the calculator's own RAM, is
	# not.
	printf '\torg 9327h\n\tld (800Ch), a\n\tld (9340h), a\n\tld (9341h), hl\n\tld (9350h), a\n\tret\n' > past.asm
	"$PASMO" --hex past.asm past.hex
	check past.hex PAST ''
	printf "calc83: PAST.83p: writes at %s, past the program's last byte at 9333h\n" '9340h to 9342h' 9350h > expected
	cmp bench expected || fail "the bench says '$(cat bench)' of the writes past the program"
	status=0
	timeout "$deadline" "$CALC83" -i PAST.83p > screen 2> /dev/null || status=$?
	[ $status -eq 1 ] || fail "a write past the program with -i: the bench exits with $status, not 1"
	echo "ok: a write past the program is reported, and fails with -i"
	# A C variable placed past the program fails the C cases' runs.
	if [ -n "${SDCC:-}" ]; then
		printf 'static char seen;\nvoid main(void)\n{\n\tseen = 1;\n}\n' > far.c
		"$SDCC" -mz80 --no-std-crt0 --code-loc 0x9327 --data-loc 0xA000 far.c -o far.ihx
		echo FAR | timeout "$deadline" "$KOLVEN" far.ihx FAR.83p > /dev/null
		status=0
		timeout "$deadline" "$CALC83" -i FAR.83p > screen 2> bench || status=$?
		[ $status -eq 1 ] && grep -q -F 'writes at A000h' bench ||
			fail "a C variable at A000h: the bench exits with $status and says '$(cat bench)'"
		echo "ok: a C variable past the program fails the run"
	fi
	# The largest program the console accepts reaches the bench's stack;
	# one that ends below it runs.
	# (pasmo writes nothing at FFFFh: its counter wraps.)
	printf ':01932700C97C\n:01FFFF000001\n:00000001FF\n' > full.hex
	printf ':01932700C97C\n:01FEFF000002\n:00000001FF\n' > below.hex
	for name in full below; do
		echo $name | timeout "$deadline" "$KOLVEN" $name.hex $name.83p > /dev/null
	done
	status=0
	timeout "$deadline" "$CALC83" full.83p > screen 2> bench || status=$?
	[ $status -eq 2 ] && grep -q -x -F "calc83: full.83p: the program, 9327h to FFFFh, overlaps the bench's stack, from FF00h" bench ||
		fail "a program up to FFFFh: the bench exits with $status and says '$(cat bench)'"
	timeout "$deadline" "$CALC83" -i below.83p > screen || fail "a program up to FEFFh does not run"
	echo "ok: a program up to FFFFh is loaded and found to overlap the stack; one up to FEFFh runs"
	# What the bench says of a file that is no program.
	head -c 40 below.83p > short.83p
	{ printf X; tail -c +2 below.83p; } > sign.83p
	{ head -c 59 below.83p; printf '\006'; tail -c +61 below.83p; } > type.83p
	{ head -c 72 below.83p; printf 'G'; tail -c +74 below.83p; } > digit.83p
	{ head -c 72 below.83p; printf '\077'; tail -c +74 below.83p; } > empty.83p
	while IFS='|' read -r file reason; do
		status=0
		timeout "$deadline" "$CALC83" $file > screen 2> bench || status=$?
		[ $status -eq 2 ] && grep -q -x -F "calc83: $file: $reason" bench ||
			fail "$file: the bench exits with $status and says '$(cat bench)', not '$reason'"
		echo "ok: $file is no program: $reason"
	done <<-'EOF'
		missing.83p|cannot open it: No such file or directory
		sign.83p|no **TI83** signature at its start
		short.83p|40 bytes, fewer than the 72 of a program file's head
		type.83p|its variable is of type 06h, not a program (05h)
		digit.83p|47h at byte 0 of its program text, before any newline, where a digit is due
		empty.83p|no digit before its first newline: no program
	EOF
	;;
*)
	fail "no such case: $case_"
	;;
esac
