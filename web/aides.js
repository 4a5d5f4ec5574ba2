// The help line under each refusal a student meets, the console's line
// above it unchanged; keyed by the module's failure numbers (E, as
// numeros() gives them), not by the lines' text, and given where the
// failure lies (`lieu`, as the line shows it).  `n` holds the numbers the
// module gives: its origin, the most bytes a program holds, and the
// largest file the page reads.
function aides(E, n) {
	const org = adresse(n.origine);
	const hex = '0x' + n.origine.toString(16).toUpperCase();
	const lignes = {
		[E.PASOBJET]: 'The file must be the assembler\'s Intel HEX output, not its source or a binary: ' +
			'pasmo writes it with --hex (pasmo --hex prog.asm prog.hex), sdldz80 with -i, and a binary becomes one ' +
			`with objcopy -I binary -O ihex --change-addresses ${hex} prog.bin prog.hex. ` +
			'A byte order mark or UTF-16, as some editors save text, is not one either.',
		[E.LECTURE]: 'It changed or went away since it was chosen: choose it again.',
		[E.TROPLONG]: `A program runs from ${org}, and the Z80 ends at FFFFh: it holds at most ` +
			`${n.maxoctets.toLocaleString('en-US')} bytes, the space between its records included.`,
		[E.CHEVAUCHE]: 'Two records give the same byte: two areas placed at one address, ' +
			`or two object files that both start at ${org} joined into one.`,
		[E.DESSOUS]: `Part of the program lies below ${org}, where the calculator cannot load it: ` +
			'variables placed at 8000h, for one (with sdcc, give --data-loc 0).',
		[E.ORIGINE]: `A TI-83 program starts at ${org}, where the calculator runs it: put org ${org} first in ` +
			`the source for pasmo, .area CODE (ABS) then .org ${hex} for sdasz80, or give sdcc ` +
			`--no-std-crt0 --code-loc ${hex} with main first. A raw binary at 0 is taken too.`,
		[E.INCONNU]: 'A record has a type Intel HEX does not define (06 to FF): ' +
			'the file is not the assembler\'s Intel HEX, or it was damaged.',
	};
	// TI-83 Plus tutorials start at 9D93h, with a two-byte token in front
	// of the code, or at 9D95h: another calculator's origin.
	const plus = 'This program was written for the TI-83 Plus, whose programs start at 9D95h ' +
		'(.org 9D93h with its two-byte token in front): for the TI-83, drop the token and put ' +
		`.org ${org} first in the source.`;
	return (e, lieu) => e === E.ORIGINE && (lieu === '9D93h' || lieu === '9D95h') ? plus : lignes[e];
}

// An address as the module's lines write it: upper-case hexadecimal, at
// least four digits, and an "h".
function adresse(a) {
	const h = a.toString(16).toUpperCase();
	return '0000'.slice(h.length) + h + 'h';
}

// Under `can't read` for a file the page cannot hold.
function aideTaille(n) {
	return `The page reads object files of up to ${n.borne / 1048576} MiB; ` +
		'the console program, kolven, reads files of any size.';
}

// Under the page's own refusal of a file that lacks its last record.
const aideFin = 'It may have changed while it was read: choose it again. ' +
	'Every assembler ends its Intel HEX with :00000001FF.';
