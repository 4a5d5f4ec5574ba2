#include "systeme.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// What a cleanup does with the output.
enum Etat : int {
	RIEN,       // none open, or complete: nothing
	CREEE,      // created by this run and not yet written: removed
	EXISTANTE,  // there before and not yet emptied: left as it was
	ENTAMEE,    // emptied by this run: emptied again and removed
};
static volatile std::sig_atomic_t etat = RIEN;
static Chemin chemin;  // the output's path, as given

#ifdef _WIN32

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

static BOOL WINAPI interrompu(DWORD evenement)
{
	if (evenement != CTRL_C_EVENT && evenement != CTRL_BREAK_EVENT && evenement != CTRL_CLOSE_EVENT)
		return FALSE;
	SuspendThread(principal);
	nettoie();
	TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
	return TRUE;
}

void PrepareProcessus()
{
	DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &principal,
	                THREAD_SUSPEND_RESUME, FALSE, 0);
	SetConsoleCtrlHandler(interrompu, TRUE);
}

FILE *OuvreObjet(Chemin objet)
{
	return _wfopen(objet, L"rb");
}

Ouverture OuvreSortie(Chemin programme)
{
	chemin = programme;
	Etat e = CREEE;
	HANDLE h = CreateFileW(programme, GENERIC_READ | GENERIC_WRITE, partage, nullptr, CREATE_NEW,
	                       FILE_ATTRIBUTE_NORMAL, nullptr);
	if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
		e = EXISTANTE;
		h = CreateFileW(programme, GENERIC_READ | GENERIC_WRITE, partage, nullptr, OPEN_ALWAYS,
		                FILE_ATTRIBUTE_NORMAL, nullptr);
	}
	if (h == INVALID_HANDLE_VALUE)
		return IMPOSSIBLE;

	BY_HANDLE_FILE_INFORMATION io, ii;
	DWORD mode;
	int d = -1;
	Ouverture r = OUVERTE;
	if (identite(h, &io) && identite(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fin))), &ii) && meme(io, ii))
		r = OBJET;
	else if (GetFileType(h) == FILE_TYPE_PIPE || GetConsoleMode(h, &mode))
		r = IMPOSSIBLE;
	else if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &hsortie, 0, FALSE,
	                          DUPLICATE_SAME_ACCESS) ||
	         (d = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY)) < 0 ||
	         !(fout = _fdopen(d, "w+b")))
		r = IMPOSSIBLE;
	if (r != OUVERTE) {
		if (d >= 0)
			_close(d);
		else
			CloseHandle(h);
		if (hsortie != INVALID_HANDLE_VALUE)
			CloseHandle(hsortie);
		hsortie = INVALID_HANDLE_VALUE;
		if (e == CREEE)
			DeleteFileW(programme);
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

bool VideSortie()
{
	etat = ENTAMEE;
	FILE_END_OF_FILE_INFO vide = {};
	return GetFileType(hsortie) != FILE_TYPE_DISK ||
	       SetFileInformationByHandle(hsortie, FileEndOfFileInfo, &vide, sizeof vide);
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

// In the console's output code page, with no "best fit" look-alike: a
// character the page cannot show becomes its default character, "?".
static char *multioctet(const wchar_t *texte)
{
	UINT page = terminal() ? GetConsoleOutputCP() : CP_UTF8;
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
	return vu;
}

#else

static int fd = -1;  // the output, a descriptor of the cleanup's own

// Async-signal-safe calls only: it also runs from the signal handler.
static void nettoie()
{
	struct stat f, l;
	if ((etat != CREEE && etat != ENTAMEE) || fstat(fd, &f) != 0 || !S_ISREG(f.st_mode))
		return;
	if (ftruncate(fd, 0) != 0) {
		// Nothing more can be done; the path is still removed if it may be.
	}
	if (lstat(chemin, &l) == 0 && S_ISREG(l.st_mode) && l.st_dev == f.st_dev && l.st_ino == f.st_ino)
		unlink(chemin);
}

constexpr int interruptions[] = {SIGINT, SIGTERM, SIGHUP};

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
	// A file-size limit becomes a failed write, and a closed console does
	// not stop the conversion.
	std::signal(SIGXFSZ, SIG_IGN);
	std::signal(SIGPIPE, SIG_IGN);
}

FILE *OuvreObjet(Chemin objet)
{
	return std::fopen(objet, "rb");
}

static Ouverture ouvre(const char *programme)
{
	Etat e = CREEE;
	int d = open(programme, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY, 0666);
	if (d < 0 && errno == EEXIST) {
		e = EXISTANTE;
		d = open(programme, O_RDWR | O_CREAT | O_NOCTTY, 0666);
	}
	if (d < 0)
		return IMPOSSIBLE;

	struct stat so, si;
	Ouverture r = OUVERTE;
	if (fstat(d, &so) == 0 && fstat(fileno(fin), &si) == 0 && so.st_dev == si.st_dev && so.st_ino == si.st_ino)
		r = OBJET;
	else if (lseek(d, 0, SEEK_CUR) < 0 || isatty(d))
		r = IMPOSSIBLE;
	else if ((fd = dup(d)) < 0 || !(fout = fdopen(d, "w+b")))
		r = IMPOSSIBLE;
	if (r != OUVERTE) {
		close(d);
		if (fd >= 0)
			close(fd);
		fd = -1;
		if (e == CREEE)
			unlink(programme);
		return r;
	}
	etat = e;
	return OUVERTE;
}

// With interruptions held back, so that the state always says what a
// cleanup finds.
Ouverture OuvreSortie(Chemin programme)
{
	sigset_t tenus, avant;
	sigemptyset(&tenus);
	for (int s : interruptions)
		sigaddset(&tenus, s);
	sigprocmask(SIG_BLOCK, &tenus, &avant);
	chemin = programme;
	Ouverture r = ouvre(programme);
	sigprocmask(SIG_SETMASK, &avant, nullptr);
	return r;
}

bool VideSortie()
{
	struct stat f;
	etat = ENTAMEE;
	return fstat(fd, &f) == 0 && (!S_ISREG(f.st_mode) || ftruncate(fd, 0) == 0);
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

static char *multioctet(const char *texte)
{
	std::size_t n = std::strlen(texte) + 1;
	char *vu = static_cast<char *>(std::malloc(n));
	return vu ? static_cast<char *>(std::memcpy(vu, texte, n)) : nullptr;
}

#endif

bool FermeSortie()
{
	int r = std::fclose(fout);
	fout = nullptr;
	if (r != 0)
		return false;
	ferme();
	return true;
}

// The stream is closed first, so that nothing it held back is written
// after the file was emptied.
void NettoieSortie()
{
	if (fout)
		std::fclose(fout);
	fout = nullptr;
	nettoie();
	ferme();
}

const char *Montre(Chemin chemin)
{
	char *vu = multioctet(chemin);
	if (!vu)
		return "?";
	if (terminal())
		for (char *c = vu; *c; c++)
			if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)
				*c = '?';
	return vu;
}
