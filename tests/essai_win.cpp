// The wrappers essai_win.h sends kolven_essai's calls to.  KOLVEN_FAUTE
// chooses the fault, as on Linux:
//   ftruncate  emptying the output fails;
//   read:N     reading standard input fails after N bytes;
//   ctrlc      standard input is a console whose read Ctrl-C ends: it
//              reads as empty, and the console's handler runs 20 ms after
//              the first read, on a thread of its own, as Windows runs it.
// Any other value, or none, fails nothing.
#include <cstdlib>
#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#undef SetFileInformationByHandle
#undef ReadFile
#undef GetConsoleMode
#undef SetConsoleCtrlHandler

static bool choisi(const char *faute)
{
	const char *f = std::getenv("KOLVEN_FAUTE");
	return f && std::strncmp(f, faute, std::strlen(faute)) == 0;
}

static bool entree(HANDLE h)
{
	return h == GetStdHandle(STD_INPUT_HANDLE);
}

BOOL essaiSetFileInformationByHandle(HANDLE h, FILE_INFO_BY_HANDLE_CLASS classe, LPVOID info, DWORD taille)
{
	if (classe == FileEndOfFileInfo && choisi("ftruncate")) {
		SetLastError(ERROR_IO_DEVICE);
		return FALSE;
	}
	return SetFileInformationByHandle(h, classe, info, taille);
}

BOOL essaiReadFile(HANDLE h, LPVOID p, DWORD n, LPDWORD lu, LPOVERLAPPED o)
{
	static long octets;
	if (entree(h) && choisi("read:") && octets == std::atol(std::getenv("KOLVEN_FAUTE") + 5)) {
		SetLastError(ERROR_IO_DEVICE);
		return FALSE;
	}
	BOOL r = ReadFile(h, p, n, lu, o);
	if (r && entree(h) && lu)
		octets += static_cast<long>(*lu);
	return r;
}

static PHANDLER_ROUTINE gestionnaire;

static DWORD WINAPI ctrlc(void *)
{
	Sleep(20);
	if (gestionnaire)
		gestionnaire(CTRL_C_EVENT);
	return 0;
}

BOOL essaiGetConsoleMode(HANDLE h, LPDWORD mode)
{
	if (!entree(h) || !choisi("ctrlc"))
		return GetConsoleMode(h, mode);
	static bool lance;
	if (!lance)
		CreateThread(nullptr, 0, ctrlc, nullptr, 0, nullptr);
	lance = true;
	*mode = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
	return TRUE;
}

BOOL essaiSetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL ajoute)
{
	if (ajoute)
		gestionnaire = routine;
	return SetConsoleCtrlHandler(routine, ajoute);
}
