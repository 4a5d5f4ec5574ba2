// The system layer on Windows: handles, the console's handler, and paths
// in UTF-16.
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "plateforme.h"
#include "systeme.h"
#include "writer.h"

static Chemin donne;  // the output's path, as given
constexpr DWORD partage = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The output is opened sharing no right to write: another run that opens
// it to write is refused, as a lock would refuse it.
constexpr DWORD seul = FILE_SHARE_READ | FILE_SHARE_DELETE;
static HANDLE hsortie = INVALID_HANDLE_VALUE;  // the output, a handle of the cleanup's own
static HANDLE hecrit = INVALID_HANDLE_VALUE;   // the output, the writer's handle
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

// The primitives a cleanup uses: system calls on handles opened in
// advance only, as they also run from the console handler, with the
// converting thread stopped wherever it was.  The name is removed through
// the path's own file, kept only where it is the output itself.
bool tronque()
{
	FILE_END_OF_FILE_INFO vide = {};
	return SetFileInformationByHandle(hsortie, FileEndOfFileInfo, &vide, sizeof vide);
}

void retireNom()
{
	FILE_DISPOSITION_INFO supprime = {TRUE};
	if (hchemin != INVALID_HANDLE_VALUE)
		SetFileInformationByHandle(hchemin, FileDispositionInfo, &supprime, sizeof supprime);
}

static void dateZero(HANDLE h)
{
	ULARGE_INTEGER u;
	u.QuadPart = 116444736000000000ULL;  // 1970-01-01, in 100 ns since 1601
	FILETIME zero = {u.LowPart, u.HighPart};
	SetFileTime(h, nullptr, nullptr, &zero);
}

void date0()
{
	dateZero(hsortie);
}

// At offsets, through the cleanup's handle, whose file pointer the
// writer's shares: the writer has stopped by then.
static OVERLAPPED endroit(std::uint64_t offset)
{
	OVERLAPPED o = {};
	o.Offset = static_cast<DWORD>(offset);
	o.OffsetHigh = static_cast<DWORD>(offset >> 32);
	return o;
}

long ecritMenage(const unsigned char *p, std::size_t n, std::uint64_t offset)
{
	DWORD k = 0;
	OVERLAPPED o = endroit(offset);
	return WriteFile(hsortie, p, static_cast<DWORD>(n), &k, &o) ? static_cast<long>(k) : -1;
}

// The end of the file is a read of 0 bytes, or ERROR_HANDLE_EOF.
long litMenage(unsigned char *p, std::size_t n, std::uint64_t offset)
{
	DWORD k = 0;
	OVERLAPPED o = endroit(offset);
	if (ReadFile(hsortie, p, static_cast<DWORD>(n), &k, &o))
		return static_cast<long>(k);
	return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

void syncMenage()
{
	FlushFileBuffers(hsortie);
}

// The console's handler runs on a thread of its own while the converting
// thread goes on.  It first records the interruption, then takes the lock
// that every change of the cleanup state takes, so that it never sees one
// half made, and stops the converting thread for good before it cleans up.
static SRWLOCK verrou = SRWLOCK_INIT;
static HANDLE arrivee;  // set once an interruption came

void retientInterruptions()
{
	AcquireSRWLockExclusive(&verrou);
}

void relacheInterruptions()
{
	ReleaseSRWLockExclusive(&verrou);
}

static BOOL WINAPI interrompu(DWORD evenement)
{
	if (evenement != CTRL_C_EVENT && evenement != CTRL_BREAK_EVENT && evenement != CTRL_CLOSE_EVENT)
		return FALSE;
	SetEvent(arrivee);
	retientInterruptions();
	// SuspendThread returns before the thread has stopped; asking for its
	// context waits until it has.
	CONTEXT contexte = {};
	contexte.ContextFlags = CONTEXT_CONTROL;
	if (SuspendThread(principal) != static_cast<DWORD>(-1))
		GetThreadContext(principal, &contexte);
	menage();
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

void AttendInterruption(bool nom)
{
	DWORD mode;
	bool console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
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

// The object file's size and times as it was opened, when it is a file on
// a disk, through a handle of the check's own, which outlives the stream:
// the last write time, which SetFileTime can put back, and the change
// time, which a write moves too and which a tool that keeps times does not
// put back.
static HANDLE hobjet = INVALID_HANDLE_VALUE;
static BY_HANDLE_FILE_INFORMATION objetOuvert;
static LARGE_INTEGER changeOuvert;

static bool changement(HANDLE h, LARGE_INTEGER &t)
{
	FILE_BASIC_INFO b;
	if (!GetFileInformationByHandleEx(h, FileBasicInfo, &b, sizeof b))
		return false;
	t = b.ChangeTime;
	return true;
}

FILE *OuvreObjet(Chemin objet)
{
	FILE *f = _wfopen(objet, L"rb");
	if (!f)
		return nullptr;
	HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
	if (GetFileType(h) == FILE_TYPE_DISK &&
	    !(identite(h, &objetOuvert) && changement(h, changeOuvert) &&
	      DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &hobjet, 0, FALSE, DUPLICATE_SAME_ACCESS))) {
		std::fclose(f);
		return nullptr;
	}
	return f;
}

bool ObjetIntact(bool auBout, std::uint64_t lus)
{
	if (hobjet == INVALID_HANDLE_VALUE)
		return true;
	BY_HANDLE_FILE_INFORMATION o;
	LARGE_INTEGER change;
	std::uint64_t octets = static_cast<std::uint64_t>(objetOuvert.nFileSizeHigh) << 32 | objetOuvert.nFileSizeLow;
	return identite(hobjet, &o) && changement(hobjet, change) && o.nFileSizeHigh == objetOuvert.nFileSizeHigh &&
	       o.nFileSizeLow == objetOuvert.nFileSizeLow &&
	       CompareFileTime(&o.ftLastWriteTime, &objetOuvert.ftLastWriteTime) == 0 &&
	       change.QuadPart == changeOuvert.QuadPart && !(auBout && lus < octets);
}

bool ObjetRelisible()
{
	return hobjet != INVALID_HANDLE_VALUE;
}

// The check's handle shares its file pointer with the stream's: it is put
// back where it stood.
long RelitObjet(std::uint64_t offset, unsigned char *a, std::size_t n)
{
	LARGE_INTEGER zero = {}, ici;
	if (!SetFilePointerEx(hobjet, zero, &ici, FILE_CURRENT))
		return -1;
	std::size_t fait = 0;
	bool lu = true;
	while (fait < n) {
		std::uint64_t p = offset + fait;
		OVERLAPPED o = {};
		o.Offset = static_cast<DWORD>(p);
		o.OffsetHigh = static_cast<DWORD>(p >> 32);
		DWORD k = 0, demande = n - fait < 0x100000 ? static_cast<DWORD>(n - fait) : 0x100000;
		if (!ReadFile(hobjet, a + fait, demande, &k, &o)) {
			lu = GetLastError() == ERROR_HANDLE_EOF;
			break;
		}
		if (k == 0)
			break;
		fait += k;
	}
	if (!SetFilePointerEx(hobjet, ici, nullptr, FILE_BEGIN) || !lu)
		return -1;
	return static_cast<long>(fait);
}

// The writer's calls on its handle: a write that makes no progress fails.
static bool ecrit(const unsigned char *a, std::size_t n)
{
	LARGE_INTEGER zero = {}, ici;
	if (!SetFilePointerEx(hecrit, zero, &ici, FILE_CURRENT))
		return false;
	marque(static_cast<std::uint64_t>(ici.QuadPart) + n);
	while (n > 0) {
		DWORD k = n < 0x40000000 ? static_cast<DWORD>(n) : 0x40000000, fait = 0;
		if (!WriteFile(hecrit, a, k, &fait, nullptr) || fait == 0)
			return false;
		a += fait;
		n -= fait;
	}
	return true;
}

static bool va(long offset)
{
	LARGE_INTEGER o;
	o.QuadPart = offset;
	return SetFilePointerEx(hecrit, o, nullptr, FILE_BEGIN) != 0;
}

static long lit(unsigned char *a, std::size_t n)
{
	DWORD lu = 0;
	if (!ReadFile(hecrit, a, static_cast<DWORD>(n < 0x40000000 ? n : 0x40000000), &lu, nullptr))
		return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
	return static_cast<long>(lu);
}

static const Voie voie = {ecrit, va, lit};

Ouverture ouvreFichier(Chemin programme, FILE *objet, bool &creee)
{
	donne = programme;
	// A port or the console is refused, unopened; the null device is not.
	bool nul;
	if (peripherique(programme, nul) && !nul)
		return IMPOSSIBLE;
	bool nouveau = true;
	HANDLE h = CreateFileW(programme, GENERIC_READ | GENERIC_WRITE | DELETE, seul, nullptr, CREATE_NEW,
	                       FILE_ATTRIBUTE_NORMAL, nullptr);
	if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
		nouveau = false;
		h = CreateFileW(programme, GENERIC_READ | GENERIC_WRITE, seul, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
		                nullptr);
	}
	if (h == INVALID_HANDLE_VALUE)
		return GetLastError() == ERROR_SHARING_VIOLATION ? ENCOURS : IMPOSSIBLE;

	// A check of identity that fails is a refusal, never a "no"; a device
	// is known by its type and has none.
	BY_HANDLE_FILE_INFORMATION io = {}, ii = {};
	DWORD mode, type = GetFileType(h);
	const bool disque = type == FILE_TYPE_DISK;
	const bool connu = !disque || identite(h, &io);
	Ouverture r = OUVERTE;
	if (type == FILE_TYPE_PIPE || (type == FILE_TYPE_CHAR && !nul) || GetConsoleMode(h, &mode))
		r = IMPOSSIBLE;
	else if (!connu || (disque && !identite(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(objet))), &ii)))
		r = IMPOSSIBLE;  // a created file whose identity cannot be read is left, empty
	else if (disque && meme(io, ii))
		r = OBJET;
	else if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &hsortie, 0, FALSE,
	                          DUPLICATE_SAME_ACCESS))
		r = IMPOSSIBLE;
	if (r != OUVERTE) {
		// Removed through the handle that created it, never by its name.
		// One that cannot be is left empty and dated 1970.
		FILE_DISPOSITION_INFO supprime = {TRUE};
		if (nouveau && !(connu && SetFileInformationByHandle(h, FileDispositionInfo, &supprime, sizeof supprime)))
			dateZero(h);
		CloseHandle(h);
		return r;
	}
	hecrit = h;

	// The file the path names itself, not through a link, is the one a
	// cleanup may remove.
	BY_HANDLE_FILE_INFORMATION ic;
	if (disque)
		hchemin = CreateFileW(programme, DELETE, partage, nullptr, OPEN_EXISTING,
		                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (hchemin != INVALID_HANDLE_VALUE &&
	    !(identite(hchemin, &ic) && meme(ic, io) && !(ic.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
		CloseHandle(hchemin);
		hchemin = INVALID_HANDLE_VALUE;
	}
	creee = nouveau;
	PrendVoie(&voie, !disque);
	return OUVERTE;
}

// A device on Windows (a port, the console, NUL) is never read.
bool sortieLisible()
{
	return !SortieAppareil();
}

// Read through the writer's handle, which is then put back at the file's
// start, where the writer begins.
long litDebut(unsigned char *lu, std::size_t n)
{
	DWORD k = 0;
	if (!ReadFile(hecrit, lu, static_cast<DWORD>(n), &k, nullptr) || !va(0))
		return -1;
	return static_cast<long>(k);
}

// An interruption that came is the handler's to end the run with: the
// output is left as it is.
void cedeAuxInterruptions()
{
	if (WaitForSingleObject(arrivee, 0) == WAIT_OBJECT_0) {
		relacheInterruptions();
		Sleep(INFINITE);
	}
}

// A file reaches the disk before the run reports success, with its whole
// length; NTFS journals its names.
bool synchronise(std::uint64_t longueur, bool)
{
	LARGE_INTEGER octets;
	return FlushFileBuffers(hecrit) && GetFileSizeEx(hecrit, &octets) &&
	       static_cast<std::uint64_t>(octets.QuadPart) == longueur;
}

bool fermeEcriture()
{
	HANDLE h = hecrit;
	hecrit = INVALID_HANDLE_VALUE;
	return h == INVALID_HANDLE_VALUE || CloseHandle(h);
}

// Whether the output's path still leads to the file written: removed, or
// replaced by another file, it does not, and the program is lost; a path
// that cannot be opened otherwise cannot tell.
Presence present()
{
	BY_HANDLE_FILE_INFORMATION io, ic;
	if (!identite(hsortie, &io))
		return INCONNUE;
	HANDLE h = CreateFileW(donne, 0, partage, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (h == INVALID_HANDLE_VALUE) {
		DWORD e = GetLastError();
		return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ABSENTE : INCONNUE;
	}
	Presence p = !identite(h, &ic) ? INCONNUE : meme(io, ic) ? PRESENTE : ABSENTE;
	CloseHandle(h);
	return p;
}

void fermeMenage()
{
	if (hsortie != INVALID_HANDLE_VALUE)
		CloseHandle(hsortie);
	if (hchemin != INVALID_HANDLE_VALUE)
		CloseHandle(hchemin);
	hsortie = hchemin = INVALID_HANDLE_VALUE;
}

bool EntreeTerminal()
{
	DWORD mode;
	return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// A console is read by the C library, a line at a time, and a read that
// Ctrl-C ended is an end, for AttendInterruption to tell; anything else
// a byte at a time, its end a broken pipe or the end of the file.
int LitOctet()
{
	if (EntreeTerminal())
		return std::getchar();
	unsigned char c;
	DWORD lu;
	if (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &lu, nullptr))
		return lu == 1 ? c : EOF;
	DWORD e = GetLastError();
	return e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF ? EOF : ILLISIBLE;
}

// A console's line is there whole once its first byte has been read.
int LitOctetPret()
{
	return LitOctet();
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
char *transcrit(Chemin chemin)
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
