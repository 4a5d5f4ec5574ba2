/* greet.c: prints a greeting from C on the TI-83's home screen, ended by a
 * mark kept in a variable with an initial value, which the start-up file
 * (crt0.s) sets before main runs.  See the Makefile. */

#define CURROW (*(volatile unsigned char *)0x800C)
#define CURCOL (*(volatile unsigned char *)0x800D)

static const char greeting[] = "HELLO FROM C";
static char mark = '!';

/* The ROM prints the zero-ended text at HL, or the character in A, at the
 * cursor. */
static void puts_at_cursor(const char *text) __naked
{
	(void)text;
	__asm__("jp 0x470D\n");
}

static void putc_at_cursor(char c) __naked
{
	(void)c;
	__asm__("jp 0x4705\n");
}

void main(void)
{
	CURROW = 0;
	CURCOL = 0;
	puts_at_cursor(greeting);
	putc_at_cursor(mark);
}
