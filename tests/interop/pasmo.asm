; pasmo.asm: clears the TI-83's display and prints a line of text, in the
; syntax of pasmo, which writes its own Intel HEX (pasmo --hex).  The space
; reserved with defs is written as zero bytes.

progstart	equ	9327h	; where the calculator runs an assembly program
_clrlcdfull	equ	4755h	; clear the whole display
_puts		equ	470Dh	; print the zero-ended text at HL at the cursor
currow		equ	800Ch	; cursor row, followed by the cursor column

		org	progstart
		call	_clrlcdfull
		ld	hl, 0
		ld	(currow), hl
		ld	hl, text
		call	_puts
		ret
scratch:	defs	12
text:		defb	"FROM PASMO", 0
