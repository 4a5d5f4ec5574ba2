; data.s: counts the times the program has run, in a word kept in .data,
; for GNU as for the Z80.  The linker is told to place .data apart from
; .text, so the object file objcopy writes has a gap between them.

	.text
	.globl	_start
_start:	ld	hl, (runs)
	inc	hl
	ld	(runs), hl
	ret

	.data
runs:	.word	0
