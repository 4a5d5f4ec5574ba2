/* count.c: counts from 0 to 9 along the top line of the TI-83's display.
 * Built without a start-up file, so main, the first function here, is what
 * the calculator runs from the program's origin. */

#define CURROW (*(volatile unsigned char *)0x800C)
#define CURCOL (*(volatile unsigned char *)0x800D)

static void putchar_at_cursor(char c);

void main(void)
{
	unsigned char i;

	CURROW = 0;
	for (i = 0; i < 10; i++) {
		CURCOL = i;
		putchar_at_cursor('0' + i);
	}
}

/* The character arrives in A: the ROM prints it at the cursor. */
static void putchar_at_cursor(char c) __naked
{
	(void)c;
	__asm__("jp 0x4705\n");
}
