// The help line under each refusal a student meets, the console's line
// above it unchanged; keyed by the module's failure numbers (E, as
// numeros() gives them), not by the lines' text.
function aides(E) {
	return {
		[E.PASOBJET]: 'The file must be the assembler\'s Intel HEX output (.ihx, .hex), not its source. ' +
			'A byte order mark or UTF-16, as some editors save text, is not one either.',
		[E.LECTURE]: 'It changed or went away since it was chosen: choose it again.',
		[E.TROPLONG]: 'A program runs from 9327h, and the Z80 ends at FFFFh: it holds at most 27,865 bytes, ' +
			'the space between its records included.',
		[E.CHEVAUCHE]: 'Two records give the same byte: two areas placed at one address, ' +
			'or two object files that both start at 9327h joined into one.',
		[E.DESSOUS]: 'Part of the program lies below 9327h, where the calculator cannot load it: ' +
			'variables placed at 8000h, for one (with sdcc, give --data-loc 0).',
		[E.ORIGINE]: 'A TI-83 program starts with .org 9327h. 9D95h is the TI-83 Plus\'s origin, ' +
			'another calculator\'s; a raw binary at 0 is taken too.',
		[E.INCONNU]: 'A record has a type Intel HEX does not define (06 to FF): ' +
			'the file is not the assembler\'s Intel HEX, or it was damaged.',
	};
}

// Under `can't read` for a file the page cannot hold.
const aideTaille = 'The page reads object files of up to 256 MiB; the console program, kolven, reads files of any size.';
