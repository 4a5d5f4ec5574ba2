/* values.c: prints variables that hold initial values, which the start-up
 * file (examples/crt0.s) gives them before main runs, and one that holds
 * none, set by main. */

static char mark = '!';
static unsigned number = 1234;
static char word[] = "INIT";
static char *where = word + 2;
static char counted;

/* The ROM prints the character in A at the cursor. */
static void putc_at_cursor(char c) __naked
{
	(void)c;
	__asm__("jp 0x4705\n");
}

void main(void)
{
	char *p;
	unsigned d;

	for (p = word; *p; p++)
		putc_at_cursor(*p);
	putc_at_cursor(mark);
	for (d = 1000; d; d /= 10)
		putc_at_cursor('0' + number / d % 10);
	putc_at_cursor(*where);
	counted++;
	putc_at_cursor('0' + counted);
}
