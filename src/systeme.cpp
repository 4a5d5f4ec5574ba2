#include "systeme.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "etat.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// What a cleanup does with the output.  Read by the handler of a signal or
// of the console, so lock-free; every change of it is made with both held
// back (see tiens).
enum Etat : int {
	RIEN,       // none open, or complete: nothing
	CREEE,      // created by this run and not yet written: removed
	EXISTANTE,  // there before and not yet emptied: left as it was
	ENTAMEE,    // emptied by this run: emptied again and removed
};
static std::atomic<int> etat{RIEN};
static_assert(std::atomic<int>::is_always_lock_free, "the handlers read the state without a lock");

#ifdef _WIN32

static Chemin chemin;  // the output's path, as given
constexpr DWORD partage = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
static HANDLE hsortie = INVALID_HANDLE_VALUE;  // the output, a handle of the cleanup's own
static HANDLE hchemin = INVALID_HANDLE_VALUE;  // the path's own file, when it is the output
static HANDLE principal;                       // the thread that converts

static bool identite(HANDLE h, BY_HANDLE_FILE_INFORMATION *info)
{
	return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, info) != 0;
}

static bool meme(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
	return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
	       a.nFileIndexLow == b.nFileIndexLow;
}

// System calls on handles opened in advance only: it also runs from the
// console handler, with the converting thread stopped wherever it was.
static void nettoie()
{
	if ((etat != CREEE && etat != ENTAMEE) || GetFileType(hsortie) != FILE_TYPE_DISK)
		return;
	FILE_END_OF_FILE_INFO vide = {};
	SetFileInformationByHandle(hsortie, FileEndOfFileInfo, &vide, sizeof vide);
	if (hchemin != INVALID_HANDLE_VALUE) {
		FILE_DISPOSITION_INFO supprime = {TRUE};
		SetFileInformationByHandle(hchemin, FileDispositionInfo, &supprime, sizeof supprime);
	}
}

// The console's handler runs on a thread of its own while the converting
// thread goes on.  It first records the interruption, then takes the lock
// that every change of the cleanup state takes, so that it never sees one
// half made, and stops the converting thread for good before it cleans up.
static SRWLOCK verrou = SRWLOCK_INIT;
static HANDLE arrivee;  // set once an interruption came

static void tiens()
{
	AcquireSRWLockExclusive(&verrou);
}

static void lache()
{
	ReleaseSRWLockExclusive(&verrou);
}

static BOOL WINAPI interrompu(DWORD evenement)
{
	if (evenement != CTRL_C_EVENT && evenement != CTRL_BREAK_EVENT && evenement != CTRL_CLOSE_EVENT)
		return FALSE;
	SetEvent(arrivee);
	tiens();
	// SuspendThread returns before the thread has stopped; asking for its
	// context waits until it has.
	CONTEXT contexte = {};
	contexte.ContextFlags = CONTEXT_CONTROL;
	if (SuspendThread(principal) != static_cast<DWORD>(-1))
		GetThreadContext(principal, &contexte);
	nettoie();
	TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
	return TRUE;
}

void PrepareProcessus()
{
	// A standard handle missing at start is the null device, and so is the
	// C library's descriptor on it, so that no file opened later takes its
	// place.  A stream the library left without a descriptor then reads as
	// empty and writes nowhere.
	constexpr DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
	for (DWORD quel : standard) {
		HANDLE h = GetStdHandle(quel);
		if (h == nullptr || h == INVALID_HANDLE_VALUE)
			SetStdHandle(quel, CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
			                               nullptr, OPEN_EXISTING, 0, nullptr));
	}
	for (int d = 0; d <= 2; d++) {
		intptr_t h = _get_osfhandle(d);
		if (h == -1 || h == -2 || h == 0) {
			int n = _wopen(L"NUL", _O_RDWR | _O_BINARY);
			if (n >= 0 && n != d) {
				_dup2(n, d);
				_close(n);
			}
		}
	}

	arrivee = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &principal,
	                THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0);
	SetConsoleCtrlHandler(interrompu, TRUE);
}

#ifdef KOLVEN_ESSAI_CTRLC
// A test build: the name is read as Ctrl-C at a console leaves it, with no
// name, and the console's handler runs a moment later on a thread of its
// own.
static DWORD WINAPI ctrlc(void *)
{
	Sleep(20);
	interrompu(CTRL_C_EVENT);
	return 0;
}
#endif

void AttendInterruption(bool nom)
{
	DWORD mode;
	bool console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#ifdef KOLVEN_ESSAI_CTRLC
	console = true;
	CreateThread(nullptr, 0, ctrlc, nullptr, 0, nullptr);
#endif
	// Ctrl-C ends the console's read before its handler runs: a read that
	// ended without a name may be an interruption on its way.
	if (console && !nom && WaitForSingleObject(arrivee, 200) == WAIT_OBJECT_0)
		Sleep(INFINITE);  // the handler ends the run
}

// The path as Windows resolves it names a device of its own ("COM1",
// "aux.83p"): `nul` when it is the null device.
static bool peripherique(const wchar_t *programme, bool &nul)
{
	wchar_t complet[16];
	DWORD n = GetFullPathNameW(programme, sizeof complet / sizeof *complet, complet, nullptr);
	nul = false;
	if (n == 0 || n >= sizeof complet / sizeof *complet || std::wcsncmp(complet, L"\\\\.\\", 4) != 0 ||
	    std::wcschr(complet + 4, L'\\'))
		return false;
	nul = _wcsicmp(complet + 4, L"NUL") == 0;
	return true;
}

FILE *OuvreObjet(Chemin objet)
{
	return _wfopen(objet, L"rb");
}

static Ouverture ouvre(Chemin programme)
{
	chemin = programme;
	// A port or the console is refused, unopened; the null device is not.
	bool nul;
	if (peripherique(programme, nul) && !nul)
		return IMPOSSIBLE;
	Etat e = CREEE;
	HANDLE h = CreateFileW(programme, GENERIC_READ | GENERIC_WRITE | DELETE, partage, nullptr, CREATE_NEW,
	                       FILE_ATTRIBUTE_NORMAL, nullptr);
	if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
		e = EXISTANTE;
		h = CreateFileW(programme, GENERIC_READ | GENERIC_WRITE, partage, nullptr, OPEN_ALWAYS,
		                FILE_ATTRIBUTE_NORMAL, nullptr);
	}
	if (h == INVALID_HANDLE_VALUE)
		return IMPOSSIBLE;

	BY_HANDLE_FILE_INFORMATION io, ii;
	DWORD mode, type = GetFileType(h);
	int d = -1;
	Ouverture r = OUVERTE;
	if (identite(h, &io) && identite(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fin))), &ii) && meme(io, ii))
		r = OBJET;
	else if (type == FILE_TYPE_PIPE || (type == FILE_TYPE_CHAR && !nul) || GetConsoleMode(h, &mode))
		r = IMPOSSIBLE;
	else if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &hsortie, 0, FALSE,
	                          DUPLICATE_SAME_ACCESS) ||
	         (d = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY)) < 0 ||
	         !(fout = _fdopen(d, "w+b")))
		r = IMPOSSIBLE;
	if (r != OUVERTE) {
		// Removed through the handle that created it, never by its name.
		FILE_DISPOSITION_INFO supprime = {TRUE};
		if (e == CREEE)
			SetFileInformationByHandle(h, FileDispositionInfo, &supprime, sizeof supprime);
		if (d >= 0)
			_close(d);
		else
			CloseHandle(h);
		if (hsortie != INVALID_HANDLE_VALUE)
			CloseHandle(hsortie);
		hsortie = INVALID_HANDLE_VALUE;
		return r;
	}

	// The file the path names itself, not through a link, is the one a
	// cleanup may remove.
	BY_HANDLE_FILE_INFORMATION ic;
	hchemin = CreateFileW(programme, DELETE, partage, nullptr, OPEN_EXISTING,
	                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (hchemin != INVALID_HANDLE_VALUE &&
	    !(identite(hchemin, &ic) && meme(ic, io) && !(ic.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
		CloseHandle(hchemin);
		hchemin = INVALID_HANDLE_VALUE;
	}
	etat = e;
	return OUVERTE;
}

Ouverture OuvreSortie(Chemin programme)
{
	tiens();
	Ouverture r = ouvre(programme);
	lache();
	return r;
}

bool VideSortie()
{
	tiens();
	if (WaitForSingleObject(arrivee, 0) == WAIT_OBJECT_0) {  // an interruption came: left as it is
		lache();
		Sleep(INFINITE);
	}
	etat = ENTAMEE;
	FILE_END_OF_FILE_INFO vide = {};
	bool r = GetFileType(hsortie) != FILE_TYPE_DISK ||
	         SetFileInformationByHandle(hsortie, FileEndOfFileInfo, &vide, sizeof vide);
	lache();
	return r;
}

// Whether the output's path still leads to the file written: removed, or
// replaced by another file, it does not, and the program is lost.  A
// device is always there.
static bool present()
{
	if (GetFileType(hsortie) != FILE_TYPE_DISK)
		return true;
	BY_HANDLE_FILE_INFORMATION io, ic;
	HANDLE h = CreateFileW(chemin, 0, partage, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	bool la = identite(hsortie, &io) && identite(h, &ic) && meme(io, ic);
	if (h != INVALID_HANDLE_VALUE)
		CloseHandle(h);
	return la;
}

static void ferme()
{
	etat = RIEN;
	if (hsortie != INVALID_HANDLE_VALUE)
		CloseHandle(hsortie);
	if (hchemin != INVALID_HANDLE_VALUE)
		CloseHandle(hchemin);
	hsortie = hchemin = INVALID_HANDLE_VALUE;
}

static bool terminal()
{
	DWORD mode;
	return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

static bool controle(unsigned c)
{
	return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// In the console's output code page, with no "best fit" look-alike: a
// character the page cannot show becomes its default character, "?", and
// so does a control character.  In UTF-8 as it is when not a console.
static char *montre(const wchar_t *chemin)
{
	bool console = terminal();
	std::size_t longueur = std::wcslen(chemin) + 1;
	wchar_t *texte = static_cast<wchar_t *>(std::malloc(longueur * sizeof *texte));
	if (!texte)
		return nullptr;
	for (std::size_t i = 0; i < longueur; i++)
		texte[i] = console && chemin[i] != 0 && controle(chemin[i]) ? L'?' : chemin[i];
	UINT page = console ? GetConsoleOutputCP() : CP_UTF8;
	DWORD drapeaux = WC_NO_BEST_FIT_CHARS;
	int n = WideCharToMultiByte(page, drapeaux, texte, -1, nullptr, 0, nullptr, nullptr);
	if (n == 0 && GetLastError() == ERROR_INVALID_FLAGS) {  // UTF-8 and a few others take none
		drapeaux = 0;
		n = WideCharToMultiByte(page, drapeaux, texte, -1, nullptr, 0, nullptr, nullptr);
	}
	char *vu = n > 0 ? static_cast<char *>(std::malloc(static_cast<std::size_t>(n))) : nullptr;
	if (vu && WideCharToMultiByte(page, drapeaux, texte, -1, vu, n, nullptr, nullptr) != n) {
		std::free(vu);
		vu = nullptr;
	}
	std::free(texte);
	return vu;
}

#else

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
static void nettoie()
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

static void tiens()
{
	sigset_t tenus;
	sigemptyset(&tenus);
	for (int s : interruptions)
		sigaddset(&tenus, s);
	sigprocmask(SIG_BLOCK, &tenus, &avant);
}

static void lache()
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

static Ouverture ouvre(const char *programme)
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
	if (fstat(d, &so) == 0 && fstat(fileno(fin), &si) == 0 && so.st_dev == si.st_dev && so.st_ino == si.st_ino)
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

Ouverture OuvreSortie(Chemin programme)
{
	tiens();
	Ouverture r = ouvre(programme);
	lache();
	return r;
}

bool VideSortie()
{
	struct stat f;
	etat = ENTAMEE;
	return fstat(fd, &f) == 0 && (!S_ISREG(f.st_mode) || ftruncate(fd, 0) == 0);
}

// Whether the output's name still leads to the file written: removed, or
// replaced by another file, it does not, and the program is lost.
static bool present()
{
	struct stat f, l;
	return fstat(fd, &f) == 0 && fstatat(repertoire, nom, &l, 0) == 0 && l.st_dev == f.st_dev && l.st_ino == f.st_ino;
}

static void ferme()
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
static char *montre(const char *chemin)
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

#endif

bool FermeSortie()
{
	int r = std::fclose(fout);
	fout = nullptr;
	if (r != 0)
		return false;
	// Whatever the name leads to now is not this run's to clean up.
	bool la = present();
	tiens();
	ferme();
	lache();
	return la;
}

// The stream is closed first, so that nothing it held back is written
// after the file was emptied.
void NettoieSortie()
{
	if (fout)
		std::fclose(fout);
	fout = nullptr;
	tiens();
	nettoie();
	ferme();
	lache();
}

const char *Montre(Chemin chemin)
{
	const char *vu = montre(chemin);
	return vu ? vu : "?";
}
