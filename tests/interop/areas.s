; areas.s: code and data in two areas, each written in pieces, the usual
; way to keep them apart.  sdldz80 writes each piece as the source gives
; it, so the records do not come in the order of their addresses.
	.module	areas
	.area	_CODE
start:	ld	hl, #msg
	call	0x470d
	.area	_DATA
msg:	.ascii	"HI"
	.db	0
	.area	_CODE
	ld	hl, #count
	inc	(hl)
	ret
	.area	_DATA
count:	.db	7
