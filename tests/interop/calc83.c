// calc83 PROGRAM.83p: runs a TI-83 program file as the calculator's
// Send(9prgmNAME) runs it, on the Z80 emulator of libz80ex, and writes what
// it printed to standard output.
//
// The program is read from the file apart from the converter's writer: the
// variable's program text, its digit tokens up to its first newline token,
// two by two, become bytes from 9327h, and the code runs from there with a
// return address on the stack.  The ROM routines the tests' programs call
// are trapped: each adds to a transcript of the screen and returns.  Any
// other address below 8000h, where the ROM lies, ends the run with
// "calls the ROM at XXXXh", as does a HALT or a run past a bound of
// instructions: exit status 1, the reason on standard error, the
// transcript so far on standard output.  A file it cannot take as a
// program exits with 2.
#include <z80ex.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
	origine = 0x9327,   // where Send( copies the program and runs it
	rom = 0x8000,       // the ROM lies below, RAM from here to FFFFh
	retour = 0x4000,    // where the program returns to: a ROM address no routine uses
	pile = 0xFF00,      // the stack grows down from the top; a program stays below it
	maxinstructions = 50000000,  // far more than any test's program runs
	offvar = 55,        // the variable entry, after the file's head
	offprg = 72,        // the program's length word, then its text
	tokfin = 0x3F,      // the newline token that ends the digits
};

static unsigned char memoire[0x10000];
static char ecran[1 << 16];  // the transcript
static size_t vu;

static Z80EX_BYTE lit(Z80EX_CONTEXT *cpu, Z80EX_WORD a, int m1, void *u)
{
	(void)cpu, (void)m1, (void)u;
	return memoire[a];
}

static void ecrit(Z80EX_CONTEXT *cpu, Z80EX_WORD a, Z80EX_BYTE v, void *u)
{
	(void)cpu, (void)u;
	if (a >= rom)
		memoire[a] = v;
}

static Z80EX_BYTE port(Z80EX_CONTEXT *cpu, Z80EX_WORD p, void *u)
{
	(void)cpu, (void)p, (void)u;
	return 0xFF;
}

static void versport(Z80EX_CONTEXT *cpu, Z80EX_WORD p, Z80EX_BYTE v, void *u)
{
	(void)cpu, (void)p, (void)v, (void)u;
}

static Z80EX_BYTE interruption(Z80EX_CONTEXT *cpu, void *u)
{
	(void)cpu, (void)u;
	return 0xFF;
}

static void montre(char c)
{
	if (vu < sizeof ecran)
		ecran[vu++] = c;
}

static int fin(int statut, const char *fichier, const char *pourquoi, unsigned a)
{
	fwrite(ecran, 1, vu, stdout);
	if (pourquoi) {
		fprintf(stderr, "calc83: %s: ", fichier);
		fprintf(stderr, pourquoi, a);
		fputc('\n', stderr);
	}
	return statut;
}

static int chiffre(int t)
{
	if (t >= '0' && t <= '9')
		return t - '0';
	if (t >= 'A' && t <= 'F')
		return t - 'A' + 10;
	return -1;
}

// The program's bytes into memory from the origin; their count, or -1.
static long charge(const char *fichier)
{
	static unsigned char f[offprg + 0x10000 + 4];
	FILE *in = fopen(fichier, "rb");
	if (!in)
		return -1;
	size_t n = fread(f, 1, sizeof f, in);
	int mauvais = ferror(in);
	fclose(in);
	if (mauvais || n < offprg || memcmp(f, "**TI83**", 8) != 0 || f[offvar + 4] != 0x05)
		return -1;
	size_t longueur = f[offprg - 2] | f[offprg - 1] << 8;
	if (offprg + longueur > n)
		return -1;
	long octets = 0;
	for (size_t i = 0; i < longueur && f[offprg + i] != tokfin; i += 2) {
		int haut = chiffre(f[offprg + i]);
		int bas = i + 1 < longueur ? chiffre(f[offprg + i + 1]) : -1;
		if (haut < 0 || bas < 0 || origine + octets >= pile)
			return -1;
		memoire[origine + octets++] = (unsigned char)(haut << 4 | bas);
	}
	return octets;
}

int main(int argc, char *argv[])
{
	if (argc != 2) {
		fprintf(stderr, "usage: calc83 PROGRAM.83p\n");
		return 2;
	}
	const char *fichier = argv[1];
	if (charge(fichier) < 0) {
		fprintf(stderr, "calc83: %s: no program of digits up to its first newline\n", fichier);
		return 2;
	}
	Z80EX_CONTEXT *cpu = z80ex_create(lit, NULL, ecrit, NULL, port, NULL, versport, NULL, interruption, NULL);
	if (!cpu)
		return 2;
	// Send( calls the program: its return address on the stack.
	unsigned sp = 0xFFFE;
	memoire[sp] = retour & 0xFF;
	memoire[sp + 1] = retour >> 8;
	z80ex_set_reg(cpu, regSP, sp);
	z80ex_set_reg(cpu, regPC, origine);
	// Between whole instructions (z80ex steps a prefix at a time), and
	// after each routine trapped, which may return into another.
	for (long n = 0;;) {
		unsigned pc = z80ex_get_reg(cpu, regPC);
		if (pc >= rom) {
			if (n++ == maxinstructions)
				return fin(1, fichier, "runs past %u instructions", maxinstructions);
			do
				z80ex_step(cpu);
			while (z80ex_last_op_type(cpu) != 0);
			if (z80ex_doing_halt(cpu))
				return fin(1, fichier, "halts at %04Xh", pc);
			continue;
		}
		unsigned a = z80ex_get_reg(cpu, regAF) >> 8, hl = z80ex_get_reg(cpu, regHL);
		switch (pc) {
		case retour:
			if (z80ex_get_reg(cpu, regSP) == ((sp + 2) & 0xFFFF))
				return fin(0, fichier, NULL, 0);
			return fin(1, fichier, "returns with its stack moved, at %04Xh", z80ex_get_reg(cpu, regSP));
		case 0x470D:  // _puts: the zero-ended text at HL
			for (unsigned k = 0; k < 0x10000 && memoire[(hl + k) & 0xFFFF]; k++)
				montre((char)memoire[(hl + k) & 0xFFFF]);
			break;
		case 0x4705:  // _putc: the character in A
			montre((char)a);
			break;
		case 0x473D:  // _newline
			montre('\n');
			break;
		case 0x4755:  // _clrlcdfull: nothing to add
			break;
		case 0x4CFE:  // _getkey: the Enter key
			z80ex_set_reg(cpu, regAF, 0x05 << 8 | (z80ex_get_reg(cpu, regAF) & 0xFF));
			break;
		default:
			return fin(1, fichier, "calls the ROM at %04Xh", pc);
		}
		// The routine returns to its caller.
		unsigned s = z80ex_get_reg(cpu, regSP);
		z80ex_set_reg(cpu, regPC, memoire[s] | memoire[(s + 1) & 0xFFFF] << 8);
		z80ex_set_reg(cpu, regSP, (s + 2) & 0xFFFF);
	}
}
