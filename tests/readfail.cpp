// Loaded into the built program with LD_PRELOAD: one call of the system
// fails as a disk or a terminal can make it fail, with EIO.  KOLVEN_FAUTE
// chooses it, as CALL or CALL:N (the Nth such call, from 1):
//   bloc       the first read of a block of the object file gives 3 bytes
//              and fails, as a disk that fails part of the way does;
//   ftruncate, fsync, stat, fstatat, and fstat (on a descriptor above 2);
//   relecture  a read of the output's stream (open for update) fails;
//   courte:N   reads of the output's stream end, with no error, after N
//              bytes in all;
//   fseek      a seek of the output's stream fails;
//   fclose     the output's stream is closed, and the close reports EIO;
//   read:N     reading standard input fails after N bytes.
// The C library's own calls inside it are out of reach: it is the calls
// the program makes that fail.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const char *appel()
{
	static const char *faute = std::getenv("KOLVEN_FAUTE");
	return faute ? faute : "";
}

long rang()
{
	const char *deux = std::strchr(appel(), ':');
	return deux ? std::atol(deux + 1) : 1;
}

bool choisi(const char *nom)
{
	std::size_t n = std::strlen(nom);
	return std::strncmp(appel(), nom, n) == 0 && (appel()[n] == 0 || appel()[n] == ':');
}

// Whether this call is the one that fails: the Nth of its kind.
bool echoue(const char *nom)
{
	static long vus;
	if (!choisi(nom) || ++vus != rang())
		return false;
	errno = EIO;
	return true;
}

template <typename F> F suivant(const char *nom)
{
	return reinterpret_cast<F>(dlsym(RTLD_NEXT, nom));
}

// The output's stream is the one open for reading and writing.
bool sortie(FILE *f)
{
	int d = fileno(f);
	int mode = d >= 0 ? fcntl(d, F_GETFL) : -1;
	return mode >= 0 && (mode & O_ACCMODE) == O_RDWR;
}

}  // namespace

extern "C" {

std::size_t fread(void *p, std::size_t size, std::size_t n, FILE *f)
{
	static auto fread_ = suivant<std::size_t (*)(void *, std::size_t, std::size_t, FILE *)>("fread");
	static bool fait;
	if (choisi("bloc") && !fait && size == 1 && n >= 16 && !sortie(f)) {
		fait = true;
		std::size_t lu = fread_(p, 1, 3, f);
		// A write to a stream open for reading only fails, and leaves the
		// stream's error indicator set, as a failed read would.
		std::fwrite("", 1, 1, f);
		return lu;
	}
	if (sortie(f) && echoue("relecture")) {
		f->_flags |= _IO_ERR_SEEN;
		return 0;
	}
	static long reste = choisi("courte") ? rang() : -1;
	if (reste >= 0 && sortie(f) && size == 1) {
		std::size_t lu = fread_(p, 1, n < static_cast<std::size_t>(reste) ? n : static_cast<std::size_t>(reste), f);
		reste -= static_cast<long>(lu);
		return lu;
	}
	return fread_(p, size, n, f);
}

int fseek(FILE *f, long offset, int origine)
{
	static auto fseek_ = suivant<int (*)(FILE *, long, int)>("fseek");
	return sortie(f) && echoue("fseek") ? -1 : fseek_(f, offset, origine);
}

int fclose(FILE *f)
{
	static auto fclose_ = suivant<int (*)(FILE *)>("fclose");
	bool faute = sortie(f) && echoue("fclose");
	int r = fclose_(f);
	if (faute) {
		errno = EIO;
		return EOF;
	}
	return r;
}

int ftruncate(int d, off_t n)
{
	static auto ftruncate_ = suivant<int (*)(int, off_t)>("ftruncate");
	return echoue("ftruncate") ? -1 : ftruncate_(d, n);
}

int fsync(int d)
{
	static auto fsync_ = suivant<int (*)(int)>("fsync");
	return echoue("fsync") ? -1 : fsync_(d);
}

int fstat(int d, struct stat *s)
{
	static auto fstat_ = suivant<int (*)(int, struct stat *)>("fstat");
	return d > 2 && echoue("fstat") ? -1 : fstat_(d, s);
}

int stat(const char *chemin, struct stat *s)
{
	static auto stat_ = suivant<int (*)(const char *, struct stat *)>("stat");
	return echoue("stat") ? -1 : stat_(chemin, s);
}

int fstatat(int d, const char *chemin, struct stat *s, int drapeaux)
{
	static auto fstatat_ = suivant<int (*)(int, const char *, struct stat *, int)>("fstatat");
	return echoue("fstatat") ? -1 : fstatat_(d, chemin, s, drapeaux);
}

ssize_t read(int d, void *p, std::size_t n)
{
	static auto read_ = suivant<ssize_t (*)(int, void *, std::size_t)>("read");
	static long reste = choisi("read") ? rang() : -1;
	if (d == 0 && reste == 0) {
		errno = EIO;
		return -1;
	}
	ssize_t lu = read_(d, p, n);
	if (d == 0 && reste > 0 && lu > 0)
		reste -= lu;
	return lu;
}
}
