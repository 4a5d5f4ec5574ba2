; hello.s: prints HELLO, WORLD on the TI-83's home screen.
;
;   sdasz80 -o hello.rel hello.s
;   sdldz80 -i hello.ihx hello.rel
;
; On the calculator the converted program is run with Send(9prgmHELLO).

	.module	hello

; The calculator copies an assembly program to this address and runs it.
progstart	= 0x9327

; TI-83 ROM routines and system RAM, called and used directly.
_clrlcdfull	= 0x4755	; clear the whole display
_puts		= 0x470D	; print the zero-ended text at HL at the cursor
_newline	= 0x473D	; move the cursor to the next line
currow		= 0x800C	; cursor row, followed by the cursor column

	.area	CODE (ABS)
	.org	progstart

	call	_clrlcdfull
	ld	hl, #0
	ld	(currow), hl		; row 0, column 0
	ld	hl, #text
	call	_puts
	call	_newline
	ret

text:	.asciz	"HELLO, WORLD"
