#!/usr/bin/env bash
# interop.sh CASE: makes an object file with a real tool, converts it with
# kolven, and reads the program file back with libtifiles2 (tiread).  The
# tools come from the environment (KOLVEN, TIREAD, MAKE, SDASZ80, SDLDZ80, SDCC,
# SREC_CAT, OBJCOPY, PASMO, Z80_UNKNOWN_COFF_AS, _LD and _OBJCOPY) and the
# sources from SOURCES; a case whose tools are missing exits with 77, which
# the test runner reports as skipped.
set -euo pipefail
# No file a run writes here grows past 64 MiB (in blocks of 512 bytes), so
# a fault that makes the program write without end cannot fill the disk.
ulimit -f 131072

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

# Converts object.ihx as NAME, and checks it.
check() {  # object.ihx NAME
	local status=0
	echo "$2" | "$KOLVEN" "$1" "$2.83p" > console || status=$?
	[ $status -eq 0 ] || { cat console; fail "kolven exited with $status"; }
	verify "$1" "$2"
}

# The same code as srec_cat or objcopy rewrites it must give the same file.
check_same() {  # object.ihx reference.ihx NAME
	check "$1" "$3"
	mv "$3.83p" rewritten.83p
	echo "$3" | "$KOLVEN" "$2" "$3.83p" > /dev/null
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
	need MAKE SDASZ80 SDLDZ80 SDCC OBJCOPY KOLVEN TIREAD
	cp "$SOURCES"/examples/{Makefile,hello.s,crt0.s,greet.c} .
	"$MAKE" KOLVEN="$KOLVEN" SDAS="$SDASZ80" SDLD="$SDLDZ80" SDCC="$SDCC" > /dev/null
	cmp hello.ihx "$SOURCES/examples/hello.ihx" ||
		fail "examples/hello.ihx is not what examples/hello.s assembles to"
	verify hello.ihx HELLO hello.83p
	goes_back greet.ihx
	verify greet.ihx GREET greet.83p
	;;
areas)
	need SDASZ80 SDLDZ80 OBJCOPY KOLVEN TIREAD
	"$SDASZ80" -o areas.rel "$SOURCES/tests/interop/areas.s"
	"$SDLDZ80" -i -b _CODE=0x9327 areas.ihx areas.rel > /dev/null
	goes_back areas.ihx
	check areas.ihx AREAS
	;;
asm)
	need SDASZ80 SDLDZ80 OBJCOPY KOLVEN TIREAD
	assemble "$SOURCES/tests/interop/squares.s" squares.ihx
	check squares.ihx SQUARES
	[ "$(stat -c %s code.bin)" -gt 4000 ] || fail "squares.s is not a few kilobytes"
	;;
c)
	need SDCC OBJCOPY KOLVEN TIREAD
	"$SDCC" -mz80 --no-std-crt0 --code-loc 0x9327 --data-loc 0x8265 "$SOURCES/tests/interop/count.c" -o count.ihx
	check count.ihx COUNT
	;;
srec-255)
	need SDASZ80 SDLDZ80 SREC_CAT OBJCOPY KOLVEN TIREAD
	assemble "$SOURCES/tests/interop/squares.s" squares.ihx
	"$SREC_CAT" squares.ihx -intel -o long.ihx -intel -obs 255
	has long.ihx '^:FF' "record of 255 bytes"
	check_same long.ihx squares.ihx LONG
	;;
srec-crlf)
	need SDASZ80 SDLDZ80 SREC_CAT OBJCOPY KOLVEN TIREAD
	assemble "$SOURCES/tests/interop/squares.s" squares.ihx
	"$SREC_CAT" squares.ihx -intel -o crlf.ihx -intel -crlf
	has crlf.ihx $'\r$' "CR LF line end"
	check_same crlf.ihx squares.ihx CRLF
	;;
srec-default)
	need SDASZ80 SDLDZ80 SREC_CAT OBJCOPY KOLVEN TIREAD
	assemble "$SOURCES/tests/interop/squares.s" squares.ihx
	"$SREC_CAT" squares.ihx -intel -o linear.ihx -intel
	has linear.ihx '^:02000004' "extended linear address record"
	check_same linear.ihx squares.ihx LINEAR
	;;
objcopy)
	need SDASZ80 SDLDZ80 OBJCOPY KOLVEN TIREAD
	assemble "$SOURCES/tests/interop/squares.s" squares.ihx
	"$OBJCOPY" -I ihex -O binary squares.ihx squares.bin
	"$OBJCOPY" -I binary -O ihex --change-addresses 0x9327 squares.bin raw.ihx
	has raw.ihx '^:04000003' "start address record"
	check_same raw.ihx squares.ihx RAW
	;;
ds)
	need SDASZ80 SDLDZ80 OBJCOPY KOLVEN TIREAD
	assemble "$SOURCES/tests/interop/buffer.s" buffer.ihx
	gap buffer.ihx
	check buffer.ihx BUFFER
	;;
pasmo)
	need PASMO OBJCOPY KOLVEN TIREAD
	"$PASMO" --hex "$SOURCES/tests/interop/pasmo.asm" pasmo.ihx
	check pasmo.ihx PASMO
	;;
binutils-z80)
	need Z80_UNKNOWN_COFF_AS Z80_UNKNOWN_COFF_LD Z80_UNKNOWN_COFF_OBJCOPY OBJCOPY KOLVEN TIREAD
	"$Z80_UNKNOWN_COFF_AS" -o data.o "$SOURCES/tests/interop/data.s"
	"$Z80_UNKNOWN_COFF_LD" -Ttext 0x9327 -Tdata 0x9340 -o data.out data.o
	"$Z80_UNKNOWN_COFF_OBJCOPY" -O ihex data.out data.ihx
	gap data.ihx
	has data.ihx '^:04000003' "start address record"
	check data.ihx DATA
	;;
*)
	fail "no such case: $case_"
	;;
esac
