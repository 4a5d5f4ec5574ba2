// The system layer on POSIX systems: descriptors, the output's directory,
// and signals.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "etat.h"
#include "plateforme.h"
#include "systeme.h"

// The output is reached through its directory, opened once: every later
// check and removal is made on the name in that directory, so that a
// directory of the path swapped during the run cannot lead them to
// another file.
static int fd = -1;         // the output, a descriptor of the cleanup's own
static int repertoire = -1;  // its directory
static const char *nom;     // its last component

// Whether `nom` in the directory is the regular file `f` itself, not
// through a link.  Async-signal-safe.
static bool lui(const struct stat &f)
{
	struct stat l;
	return fstatat(repertoire, nom, &l, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(l.st_mode) && l.st_dev == f.st_dev &&
	       l.st_ino == f.st_ino;
}

// Async-signal-safe calls only: it also runs from the signal handler.
void nettoie()
{
	struct stat f;
	if ((etat != CREEE && etat != ENTAMEE) || fstat(fd, &f) != 0 || !S_ISREG(f.st_mode))
		return;
	if (ftruncate(fd, 0) != 0) {
		// Nothing more can be done; the name is still removed if it may be.
	}
	if (lui(f))
		unlinkat(repertoire, nom, 0);
}

// Every signal that ends the process and can be caught: each cleans up,
// then has its default action.
constexpr int interruptions[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Every change of the cleanup state is made with the signals held back,
// so that a cleanup never finds one half made.
static sigset_t avant;

void tiens()
{
	sigset_t tenus;
	sigemptyset(&tenus);
	for (int s : interruptions)
		sigaddset(&tenus, s);
	sigprocmask(SIG_BLOCK, &tenus, &avant);
}

void lache()
{
	sigprocmask(SIG_SETMASK, &avant, nullptr);
}

static void interrompu(int sig)
{
	nettoie();
	std::signal(sig, SIG_DFL);
	std::raise(sig);  // delivered as the handler returns, with the default action
}

void PrepareProcessus()
{
	for (int d = 0; d <= 2; d++)
		if (fcntl(d, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != d)
			std::exit(1);

	struct sigaction sa = {};
	sa.sa_handler = interrompu;
	sigemptyset(&sa.sa_mask);
	for (int s : interruptions)
		sigaddset(&sa.sa_mask, s);
	for (int s : interruptions) {
		struct sigaction avant;
		// One ignored from the start (nohup, a background job) stays ignored.
		if (sigaction(s, nullptr, &avant) == 0 && avant.sa_handler != SIG_IGN)
			sigaction(s, &sa, nullptr);
	}
	// A file-size limit becomes a failed write, and a pipe on standard
	// output whose reader has gone does not stop the conversion.
	std::signal(SIGXFSZ, SIG_IGN);
	std::signal(SIGPIPE, SIG_IGN);
}

void AttendInterruption(bool)
{
	// A signal is handled as it comes: nothing is on its way.
}

FILE *OuvreObjet(Chemin objet)
{
	return std::fopen(objet, "rb");
}

#ifdef O_PATH
constexpr int ouvrerepertoire = O_PATH | O_DIRECTORY | O_CLOEXEC;  // no right to read it needed
#else
constexpr int ouvrerepertoire = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The directory of `programme` into `repertoire` and its last component
// into `nom`: the path up to its last "/", or ".".
static bool ouvreRepertoire(const char *programme)
{
	const char *barre = std::strrchr(programme, '/');
	if (!barre) {
		nom = programme;
		repertoire = open(".", ouvrerepertoire);
		return repertoire >= 0;
	}
	nom = barre + 1;
	std::size_t n = barre == programme ? 1 : static_cast<std::size_t>(barre - programme);
	char *chemin = static_cast<char *>(std::malloc(n + 1));
	if (!chemin)
		return false;
	std::memcpy(chemin, programme, n);
	chemin[n] = 0;
	repertoire = open(chemin, ouvrerepertoire);
	std::free(chemin);
	return repertoire >= 0;
}

Ouverture ouvre(Chemin programme, FILE *objet)
{
	if (!ouvreRepertoire(programme))
		return IMPOSSIBLE;
	// A FIFO or a socket is refused unopened: opening a FIFO would wake a
	// process waiting at its other end.
	struct stat avant;
	if (fstatat(repertoire, nom, &avant, 0) == 0 && (S_ISFIFO(avant.st_mode) || S_ISSOCK(avant.st_mode)))
		return IMPOSSIBLE;
	// O_NONBLOCK, so that opening a device never waits.
	constexpr int drapeaux = O_RDWR | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
	Etat e = CREEE;
	int d = openat(repertoire, nom, drapeaux | O_EXCL, 0666);
	if (d < 0 && errno == EEXIST) {
		e = EXISTANTE;
		d = openat(repertoire, nom, drapeaux, 0666);
	}
	if (d < 0)
		return IMPOSSIBLE;

	struct stat so, si;
	Ouverture r = OUVERTE;
	int f = fcntl(d, F_GETFL);
	if (fstat(d, &so) == 0 && fstat(fileno(objet), &si) == 0 && so.st_dev == si.st_dev && so.st_ino == si.st_ino)
		r = OBJET;
	else if (f < 0 || fcntl(d, F_SETFL, f & ~O_NONBLOCK) < 0 || lseek(d, 0, SEEK_CUR) < 0 || isatty(d))
		r = IMPOSSIBLE;
	else if ((fd = dup(d)) < 0 || !(fout = fdopen(d, "w+b")))
		r = IMPOSSIBLE;
	if (r != OUVERTE) {
		if (e == CREEE && fstat(d, &so) == 0 && lui(so))
			unlinkat(repertoire, nom, 0);
		close(d);
		if (fd >= 0)
			close(fd);
		fd = -1;
		return r;
	}
	etat = e;
	return OUVERTE;
}

bool VideSortie()
{
	struct stat f;
	tiens();
	etat = ENTAMEE;
	lache();
	return fstat(fd, &f) == 0 && (!S_ISREG(f.st_mode) || ftruncate(fd, 0) == 0);
}

// Whether the output's name still leads to the file written: removed, or
// replaced by another file, it does not, and the program is lost.
bool present()
{
	struct stat f, l;
	return fstat(fd, &f) == 0 && fstatat(repertoire, nom, &l, 0) == 0 && l.st_dev == f.st_dev && l.st_ino == f.st_ino;
}

void ferme()
{
	etat = RIEN;
	if (fd >= 0)
		close(fd);
	fd = -1;
}

static bool terminal()
{
	return isatty(1);
}

// The length of the valid UTF-8 character at t (1 to 4), or 0; its code
// point in `point`.
static int caractere(const unsigned char *t, unsigned &point)
{
	unsigned c = t[0];
	int n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
	if (n == 0)
		return 0;
	point = n == 1 ? c : c & (0x7Fu >> n);
	for (int i = 1; i < n; i++) {
		if ((t[i] & 0xC0) != 0x80)  // the zero at the end included
			return 0;
		point = point << 6 | (t[i] & 0x3F);
	}
	bool court = (n == 3 && point < 0x800) || (n == 4 && point < 0x10000);
	if (court || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
		return 0;
	return n;
}

// As it is; on a terminal, "?" for a control character (C0, DEL and C1)
// and for each byte that is not part of valid UTF-8, so that a name cannot
// drive the terminal in any of its modes.
char *montre(Chemin chemin)
{
	std::size_t n = std::strlen(chemin) + 1;
	char *vu = static_cast<char *>(std::malloc(n));
	if (!vu || !terminal())
		return vu ? static_cast<char *>(std::memcpy(vu, chemin, n)) : nullptr;
	const unsigned char *t = reinterpret_cast<const unsigned char *>(chemin);
	char *v = vu;
	while (*t) {
		unsigned point = 0;
		int k = caractere(t, point);
		if (k == 0 || point < 0x20 || (point >= 0x7F && point <= 0x9F)) {
			*v++ = '?';
			t += k == 0 ? 1 : k;
		} else {
			std::memcpy(v, t, static_cast<std::size_t>(k));
			v += k;
			t += k;
		}
	}
	*v = 0;
	return vu;
}
