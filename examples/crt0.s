; crt0.s: the start-up of a C program for the TI-83, linked in front of it.
;
; The calculator copies a program to 9327h and runs it from there: this
; file's header, which gives the initialised variables their values and
; then jumps to main, whose return goes back to the calculator.  The code
; follows at 9330h (sdcc --code-loc 0x9330), and with --data-loc 0 the
; variables and their initial values come after it, inside the program.
; See the Makefile.

	.module	crt0
	.globl	_main
	.globl	l__INITIALIZER, s__INITIALIZER, s__INITIALIZED

	.area	_HEADER (ABS)
	.org	0x9327

	call	gsinit
	jp	_main

; The order of the areas in memory.
	.area	_HOME
	.area	_CODE
	.area	_INITIALIZER
	.area	_GSINIT
	.area	_GSFINAL
	.area	_DATA
	.area	_INITIALIZED
	.area	_BSEG
	.area	_BSS
	.area	_HEAP

; The initial values, kept in _INITIALIZER, are copied to the variables.
	.area	_GSINIT
gsinit:
	ld	bc, #l__INITIALIZER
	ld	a, b
	or	a, c
	jr	z, gsinit_next
	ld	de, #s__INITIALIZED
	ld	hl, #s__INITIALIZER
	ldir
gsinit_next:

	.area	_GSFINAL
	ret
