; squares.s: shows 0 to 255 and their squares on the TI-83's home screen, a
; line at a time, looking each square up in a table instead of multiplying.
; About 4 KB: the code and 512 table entries of 8 bytes each.

	.module	squares

progstart	= 0x9327	; where the calculator runs an assembly program
_clrlcdfull	= 0x4755	; clear the whole display
_puts		= 0x470D	; print the zero-ended text at HL at the cursor
_newline	= 0x473D	; move the cursor to the next line
currow		= 0x800C	; cursor row, followed by the cursor column

	.area	CODE (ABS)
	.org	progstart

start:	call	_clrlcdfull
	ld	hl, #0
	ld	(currow), hl
	ld	b, #0			; 256 lines
	ld	hl, #table
next:	push	bc
	push	hl
	call	_puts			; "n", then its square
	call	_newline
	pop	hl
	ld	de, #8
	add	hl, de
	pop	bc
	djnz	next
	ret

; Each entry: the number in decimal, zero-ended, and its square in 32 bits,
; low word first.
n = 0
table:
	.rept	256
	.db	0x30 + n / 100, 0x30 + n / 10 % 10, 0x30 + n % 10, 0
	.dw	n * n, n * n / 65536
n = n + 1
	.endm

; A second table of the same shape for the numbers 256 to 511, kept for a
; later screen.
	.rept	256
	.db	0x30 + n / 100, 0x30 + n / 10 % 10, 0x30 + n % 10, 0
	.dw	n * n, n * n / 65536
n = n + 1
	.endm
