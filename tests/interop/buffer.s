; buffer.s: reads a line of digits typed at the prompt into a buffer kept
; inside the program, then prints it back.  The buffer is reserved with .ds,
; so the linker writes no bytes for it: the object file has a gap there.

	.module	buffer

progstart	= 0x9327	; where the calculator runs an assembly program
_clrlcdfull	= 0x4755	; clear the whole display
_puts		= 0x470D	; print the zero-ended text at HL at the cursor
_getkey		= 0x4CFE	; wait for a key, its code in A
currow		= 0x800C	; cursor row, followed by the cursor column
buflen		= 16

	.area	CODE (ABS)
	.org	progstart

start:	call	_clrlcdfull
	ld	hl, #0
	ld	(currow), hl
	ld	hl, #buf
	ld	b, #buflen
read:	push	hl
	push	bc
	call	_getkey
	pop	bc
	pop	hl
	cp	#0x05			; ENTER ends the line
	jr	z, done
	ld	(hl), a
	inc	hl
	djnz	read
done:	ld	(hl), #0
	ld	hl, #buf
	jp	show

buf:	.ds	buflen + 1

show:	call	_puts
	ret
