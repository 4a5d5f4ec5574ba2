; data.s: prints a text kept in .data and the number of times the program
; has run, kept there too, for GNU as for the Z80.  Linked with .data placed
; apart from .text, the object file objcopy writes has a gap between them.

	.text
	.globl	_start
_start:	ld	hl, text
	call	0x470D		; print the zero-ended text at HL at the cursor
	ld	a, (runs)
	inc	a
	ld	(runs), a
	call	0x4705		; print the character in A at the cursor
	ret

	.data
text:	.asciz	"RUN "
runs:	.byte	'0'
