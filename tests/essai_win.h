// Forced before every source of kolven_essai, the Windows build of kolven
// for the tests of failures no shim can reach there: the calls named here
// go to the wrappers of essai_win.cpp, which KOLVEN_FAUTE makes fail as
// tests/readfail.cpp makes Linux's calls fail.  The product's sources are
// the same as kolven's.
#ifndef KOLVEN_TESTS_ESSAI_WIN_H
#define KOLVEN_TESTS_ESSAI_WIN_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

BOOL essaiSetFileInformationByHandle(HANDLE h, FILE_INFO_BY_HANDLE_CLASS classe, LPVOID info, DWORD taille);
BOOL essaiReadFile(HANDLE h, LPVOID p, DWORD n, LPDWORD lu, LPOVERLAPPED o);
BOOL essaiGetConsoleMode(HANDLE h, LPDWORD mode);
BOOL essaiSetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL ajoute);

#define SetFileInformationByHandle essaiSetFileInformationByHandle
#define ReadFile essaiReadFile
#define GetConsoleMode essaiGetConsoleMode
#define SetConsoleCtrlHandler essaiSetConsoleCtrlHandler

#endif
