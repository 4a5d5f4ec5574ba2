// Loaded into the built program with LD_PRELOAD: one call of the system
// fails as a disk, a terminal or a file system that does not behave can
// make it fail, with EIO.  KOLVEN_FAUTE chooses it, as CALL[@WHEN][:N]:
// the first such call, or the Nth from 1, from the start of the run or
// from WHEN on; or up to three of them parted by "+".  WHEN names a
// stretch of the run, seen from the calls it makes, so that a fault hits
// the same check however the calls of a stretch are ordered:
//   ouverture  before the output is opened;
//   invite     the output open, before standard input is read;
//   nom        the name being read, before the output is written;
//   ligne      the name's word read, the rest of its line being read to
//              be dropped, as on a terminal;
//   ecriture   the output written to, before it is synced;
//   sync       the output synced, before it is closed;
//   fermee     the output closed.
// The output is a descriptor above 2 open for reading and writing.  CALL
// is one of:
//   bloc       the first read of a block of the object file gives 3 bytes
//              and fails, as a disk that fails part of the way does;
//   ftruncate, fsync, stat, fstatat;
//   fstat      fstat of the output; objet: fstat of another descriptor
//              above 2, the object file's;
//   disparu    a stat reports ENOENT, as a path does once a folder on it
//              is moved away;
//   relecture  a read of the output, by read or pread, fails;
//   courte:N   reads of the output end, with no error, after N bytes in all;
//   interrompue  the output's first read, by read or pread, is
//              interrupted (EINTR), and every read after it finds the end;
//   change     a read of the output gives its first byte with a bit changed;
//   reprise    the object's first read at an offset (it is read again at
//              the prompt) is interrupted (EINTR), and made again;
//   lseek      a seek of the output fails;
//   close      the output's descriptor is closed, and the close reports EIO;
//   zero       every write to the output returns 0, as if nothing was wrong;
//   pwrite     every write at an offset to the output fails, as the
//              cleanup's zeros do on a full disk;
//   nulle      every write at an offset to the output writes nothing and
//              returns 0;
//   suspendue  the first write at an offset to the output is interrupted
//              (EINTR), as by a signal;
//   seule      the first write to the output fails, and any later write,
//              seek or read of it aborts the process: nothing may follow;
//   vain       every ftruncate reports success and does nothing;
//   menteur    the same, and fstat of the output gives as its size the end
//              of what was written to it, as a FUSE file system may;
//   figee      fstat of a file open for reading only gives the times it
//              gave first, as a clock that counts whole seconds does for a
//              rewrite within the second;
//   ajout      the output's sync, once made, finds a byte added at its
//              end, as another process that writes it meanwhile leaves;
//   dossier    fsync of a directory fails; inval: with EINVAL, as a file
//              system that cannot sync one says;
//   poll       a poll is interrupted (EINTR), as by a signal (poll@ligne:
//              the wait for the rest of a terminal's line);
//   creation   opening a file that must be new (O_EXCL) fails;
//   unlinkat   removing a name fails;
//   sansflock  flock of the output fails with ENOLCK, as on NFS without a
//              lock manager or a FUSE file system that refuses it;
//   read:N     reading standard input fails after N bytes;
//   terminal   standard input is taken for a terminal;
//   entree     a read of standard input is interrupted (EINTR), as by a
//              signal whose handler returns (entree@nom: the name's first
//              read; entree@ligne: the first after its word).
// The C library's own calls inside it are out of reach: it is the calls
// the program makes that fail.
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

enum Quand { OUVERTURE, INVITE, NOM, LIGNE, ECRITURE, SYNC, FERMEE };
const char *const quands[] = {"ouverture", "invite", "nom", "ligne", "ecriture", "sync", "fermee"};

// The stretch of the run the calls seen so far say it is in: it only moves on.
Quand etape = OUVERTURE;

void avance(Quand q)
{
	if (q > etape)
		etape = q;
}

// KOLVEN_FAUTE's faults: one, or up to three parted by "+"
// ("zero+ftruncate@ecriture"), each CALL[@WHEN][:N].
struct Faute {
	char nom[32];
	Quand quand;
	long rang;
	long vus;
};

Quand quand(const char *f, std::size_t l)
{
	for (int q = OUVERTURE; q <= FERMEE; q++)
		if (std::strlen(quands[q]) == l && std::strncmp(f, quands[q], l) == 0)
			return static_cast<Quand>(q);
	std::fprintf(stderr, "readfail: no stretch of the run is called %.*s\n", static_cast<int>(l), f);
	std::abort();
}

Faute *fautes(int &n)
{
	static Faute t[3];
	static int k = -1;
	if (k < 0) {
		k = 0;
		const char *f = std::getenv("KOLVEN_FAUTE");
		for (; f && *f && k < 3; k++) {
			std::size_t l = std::strcspn(f, "@:+");
			std::size_t c = l < sizeof t[k].nom ? l : sizeof t[k].nom - 1;
			std::memcpy(t[k].nom, f, c);
			t[k].nom[c] = 0;
			t[k].quand = OUVERTURE;
			if (f[l] == '@') {
				std::size_t q = std::strcspn(f + l + 1, ":+");
				t[k].quand = quand(f + l + 1, q);
				l += 1 + q;
			}
			t[k].rang = f[l] == ':' ? std::atol(f + l + 1) : 1;
			f += l + std::strcspn(f + l, "+");
			if (*f == '+')
				f++;
		}
	}
	n = k;
	return t;
}

Faute *faute(const char *nom)
{
	int n;
	Faute *t = fautes(n);
	for (int i = 0; i < n; i++)
		if (std::strcmp(t[i].nom, nom) == 0)
			return &t[i];
	return nullptr;
}

bool choisi(const char *nom)
{
	return faute(nom) != nullptr;
}

long rang(const char *nom)
{
	Faute *f = faute(nom);
	return f ? f->rang : 1;
}

// Whether this call is the one that fails: the Nth of its kind from the
// stretch of the run its fault names on.
bool echoue(const char *nom)
{
	int n;
	Faute *t = fautes(n);
	for (int i = 0; i < n; i++) {
		Faute &f = t[i];
		if (std::strcmp(f.nom, nom) == 0 && f.quand <= etape && ++f.vus == f.rang) {
			errno = EIO;
			return true;
		}
	}
	return false;
}

template <typename F> F suivant(const char *nom)
{
	return reinterpret_cast<F>(dlsym(RTLD_NEXT, nom));
}

// The output is the descriptor above 2 open for reading and writing.
bool sortie(int d)
{
	int mode = d > 2 ? fcntl(d, F_GETFL) : -1;
	return mode >= 0 && (mode & O_ACCMODE) == O_RDWR;
}

// Whether `interrompue` answers this read of the output: with -1 and
// EINTR the first time, with 0 after it, errno left as it was.
bool interrompue(int d, ssize_t &r)
{
	static bool vu;
	if (!choisi("interrompue") || !sortie(d))
		return false;
	r = vu ? 0 : -1;
	if (!vu)
		errno = EINTR;
	vu = true;
	return true;
}

// A blank read from standard input after a byte of the word ends the
// word: the rest of the line follows.
void finDuMot(const char *lu, std::size_t n)
{
	static bool mot;
	for (std::size_t i = 0; i < n; i++) {
		bool blanc = std::strchr(" \t\n\r\v\f", lu[i]) != nullptr && lu[i] != 0;
		if (blanc && mot)
			avance(LIGNE);
		mot = mot || !blanc;
	}
}

bool repertoire(int d)
{
	static auto fstat_ = suivant<int (*)(int, struct stat *)>("fstat");
	struct stat s;
	return fstat_(d, &s) == 0 && S_ISDIR(s.st_mode);
}

}  // namespace

extern "C" {

std::size_t fread(void *p, std::size_t size, std::size_t n, FILE *f)
{
	static auto fread_ = suivant<std::size_t (*)(void *, std::size_t, std::size_t, FILE *)>("fread");
	static bool fait;
	if (choisi("bloc") && !fait && size == 1 && n >= 16) {
		fait = true;
		std::size_t lu = fread_(p, 1, 3, f);
		// A write to a stream open for reading only fails, and leaves the
		// stream's error indicator set, as a failed read would.
		std::fwrite("", 1, 1, f);
		return lu;
	}
	return fread_(p, size, n, f);
}

// Whether `seule` has failed a write to the output: nothing may follow.
static bool tombee;

static void rienApres(int d)
{
	if (tombee && sortie(d))
		std::abort();
}

off_t lseek(int d, off_t offset, int origine)
{
	static auto lseek_ = suivant<off_t (*)(int, off_t, int)>("lseek");
	rienApres(d);
	return sortie(d) && echoue("lseek") ? -1 : lseek_(d, offset, origine);
}

int close(int d)
{
	static auto close_ = suivant<int (*)(int)>("close");
	bool faute = sortie(d) && echoue("close");
	if (sortie(d))
		avance(FERMEE);
	int r = close_(d);
	if (faute) {
		errno = EIO;
		return -1;
	}
	return r;
}

ssize_t pread(int d, void *p, std::size_t n, off_t offset)
{
	static auto pread_ = suivant<ssize_t (*)(int, void *, std::size_t, off_t)>("pread");
	ssize_t r;
	if (interrompue(d, r))
		return r;
	int mode = fcntl(d, F_GETFL);
	if (mode >= 0 && (mode & O_ACCMODE) == O_RDONLY && echoue("reprise")) {
		errno = EINTR;
		return -1;
	}
	return sortie(d) && echoue("relecture") ? -1 : pread_(d, p, n, offset);
}

// The end of what was written to the output, for `menteur`.
static off_t ecrits;

ssize_t pwrite(int d, const void *p, std::size_t n, off_t offset)
{
	static auto pwrite_ = suivant<ssize_t (*)(int, const void *, std::size_t, off_t)>("pwrite");
	if (sortie(d) && choisi("pwrite")) {
		errno = ENOSPC;
		return -1;
	}
	if (sortie(d) && choisi("nulle"))
		return 0;
	if (sortie(d) && echoue("suspendue")) {
		errno = EINTR;
		return -1;
	}
	return pwrite_(d, p, n, offset);
}

ssize_t write(int d, const void *p, std::size_t n)
{
	static auto write_ = suivant<ssize_t (*)(int, const void *, std::size_t)>("write");
	static auto lseek_ = suivant<off_t (*)(int, off_t, int)>("lseek");
	if (sortie(d))
		avance(ECRITURE);
	if (sortie(d) && choisi("zero"))
		return 0;
	rienApres(d);
	if (sortie(d) && choisi("seule")) {
		tombee = true;
		errno = EIO;
		return -1;
	}
	ssize_t r = write_(d, p, n);
	off_t ici = sortie(d) && r > 0 ? lseek_(d, 0, SEEK_CUR) : -1;
	if (ici > ecrits)
		ecrits = ici;
	return r;
}

int flock(int d, int op)
{
	static auto flock_ = suivant<int (*)(int, int)>("flock");
	if (sortie(d) && choisi("sansflock")) {
		errno = ENOLCK;
		return -1;
	}
	return flock_(d, op);
}

int ftruncate(int d, off_t n)
{
	static auto ftruncate_ = suivant<int (*)(int, off_t)>("ftruncate");
	if (choisi("vain") || choisi("menteur"))
		return 0;
	return echoue("ftruncate") ? -1 : ftruncate_(d, n);
}

int fsync(int d)
{
	static auto fsync_ = suivant<int (*)(int)>("fsync");
	if (repertoire(d) && (choisi("dossier") || choisi("inval"))) {
		errno = choisi("inval") ? EINVAL : EIO;
		return -1;
	}
	int r = echoue("fsync") ? -1 : fsync_(d);
	if (sortie(d) && etape < SYNC && choisi("ajout")) {
		static auto fstat_ = suivant<int (*)(int, struct stat *)>("fstat");
		static auto pwrite_ = suivant<ssize_t (*)(int, const void *, std::size_t, off_t)>("pwrite");
		struct stat s;
		if (fstat_(d, &s) != 0 || pwrite_(d, "x", 1, s.st_size) != 1)
			std::abort();
	}
	if (sortie(d))
		avance(SYNC);
	return r;
}

int fstat(int d, struct stat *s)
{
	static auto fstat_ = suivant<int (*)(int, struct stat *)>("fstat");
	if (d > 2 && echoue(sortie(d) ? "fstat" : "objet"))
		return -1;
	int r = fstat_(d, s);
	if (r == 0 && choisi("menteur") && sortie(d))
		s->st_size = ecrits;
	static struct stat premiere;
	static bool vue;
	int mode = fcntl(d, F_GETFL);
	if (r == 0 && choisi("figee") && d > 2 && mode >= 0 && (mode & O_ACCMODE) == O_RDONLY && S_ISREG(s->st_mode)) {
		if (!vue)
			premiere = *s;
		vue = true;
		s->st_mtim = premiere.st_mtim;
		s->st_ctim = premiere.st_ctim;
	}
	return r;
}

int stat(const char *chemin, struct stat *s)
{
	static auto stat_ = suivant<int (*)(const char *, struct stat *)>("stat");
	if (echoue("disparu")) {
		errno = ENOENT;
		return -1;
	}
	return echoue("stat") ? -1 : stat_(chemin, s);
}

int fstatat(int d, const char *chemin, struct stat *s, int drapeaux)
{
	static auto fstatat_ = suivant<int (*)(int, const char *, struct stat *, int)>("fstatat");
	return echoue("fstatat") ? -1 : fstatat_(d, chemin, s, drapeaux);
}

int poll(struct pollfd *p, nfds_t n, int attente)
{
	static auto poll_ = suivant<int (*)(struct pollfd *, nfds_t, int)>("poll");
	if (echoue("poll")) {
		errno = EINTR;
		return -1;
	}
	return poll_(p, n, attente);
}

int openat(int d, const char *chemin, int drapeaux, ...)
{
	static auto openat_ = suivant<int (*)(int, const char *, int, ...)>("openat");
	mode_t mode = 0;
	if (drapeaux & O_CREAT) {
		va_list a;
		va_start(a, drapeaux);
		mode = static_cast<mode_t>(va_arg(a, int));
		va_end(a);
	}
	if ((drapeaux & O_EXCL) && choisi("creation")) {
		errno = EIO;
		return -1;
	}
	int r = openat_(d, chemin, drapeaux, mode);
	if (r >= 0 && (drapeaux & O_ACCMODE) == O_RDWR)
		avance(INVITE);
	return r;
}

int unlinkat(int d, const char *chemin, int drapeaux)
{
	static auto unlinkat_ = suivant<int (*)(int, const char *, int)>("unlinkat");
	return echoue("unlinkat") ? -1 : unlinkat_(d, chemin, drapeaux);
}

int isatty(int d)
{
	static auto isatty_ = suivant<int (*)(int)>("isatty");
	return d == 0 && choisi("terminal") ? 1 : isatty_(d);
}

ssize_t read(int d, void *p, std::size_t n)
{
	static auto read_ = suivant<ssize_t (*)(int, void *, std::size_t)>("read");
	if (d == 0)
		avance(NOM);
	static long reste = choisi("read") ? rang("read") : -1;
	if (d == 0 && reste == 0) {
		errno = EIO;
		return -1;
	}
	if (d == 0 && echoue("entree")) {
		errno = EINTR;
		return -1;
	}
	ssize_t r;
	rienApres(d);
	if (interrompue(d, r))
		return r;
	if (sortie(d) && echoue("relecture"))
		return -1;
	static long court = choisi("courte") ? rang("courte") : -1;
	if (court >= 0 && sortie(d) && n > static_cast<std::size_t>(court))
		n = static_cast<std::size_t>(court);
	ssize_t lu = read_(d, p, n);
	if (d == 0 && reste > 0 && lu > 0)
		reste -= lu;
	if (d == 0 && lu > 0)
		finDuMot(static_cast<const char *>(p), static_cast<std::size_t>(lu));
	if (sortie(d) && lu > 0) {
		if (court > 0)
			court -= lu;
		static bool change = choisi("change");
		if (change) {
			static_cast<unsigned char *>(p)[0] ^= 1;
			change = false;
		}
	}
	return lu;
}
}
