// A stand-in for the program that writes its output without end, as a
// fault in it can: the tests run it as they run kolven, to show that the
// file-size limit they set bounds what any run can leave on the disk.
#include <cstdio>

int main(int argc, char *argv[])
{
	static const char bloc[1 << 16] = {};
	std::FILE *f = argc > 2 ? std::fopen(argv[2], "wb") : nullptr;
	while (f && std::fwrite(bloc, 1, sizeof bloc, f) == sizeof bloc) {
	}
	return 255;
}
