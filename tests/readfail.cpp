// Loaded into the built program with LD_PRELOAD: the first read of a block
// gives a few bytes of it and then fails, as a disk that fails part of the
// way through a block does.
#include <cstddef>
#include <cstdio>

#include <dlfcn.h>

extern "C" std::size_t fread(void *p, std::size_t size, std::size_t n, FILE *f)
{
	using Fread = std::size_t (*)(void *, std::size_t, std::size_t, FILE *);
	static Fread suivant = reinterpret_cast<Fread>(dlsym(RTLD_NEXT, "fread"));
	static bool echoue;
	if (echoue || size != 1 || n < 16)
		return suivant(p, size, n, f);
	echoue = true;
	std::size_t lu = suivant(p, 1, 3, f);
	// A write to a stream open for reading only fails, and leaves the
	// stream's error indicator set, as a failed read would.
	std::fwrite("", 1, 1, f);
	return lu;
}
