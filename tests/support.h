// Helpers shared by the tests: temporary directories, whole files, the
// program file as the format lays it out (built here, independently of the
// writer), and running the built program as a process.
#ifndef KOLVEN_TESTS_SUPPORT_H
#define KOLVEN_TESTS_SUPPORT_H

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A new directory under the system's temporary directory, removed with all
// it holds when the object goes.
class TempDir {
public:
	TempDir();
	~TempDir();
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;
	fs::path operator/(const fs::path &name) const { return path_ / name; }
	const fs::path &path() const { return path_; }

private:
	fs::path path_;
};

std::string readFile(const fs::path &path);
void writeFile(const fs::path &path, const std::string &bytes);
// The file's modification time in seconds since 1970, or -1.
long long modified(const fs::path &path);

// A data record of the bytes `data` (their hexadecimal digits) at
// `address`, its checksum, which nothing checks, left as "CS".
std::string record(unsigned address, const std::string &data);

// The whole program file for a name field and a program body.
std::string programFile(const std::string &name, const std::string &body);

// The sum of the data section (offset 55 to the checksum) of a file, mod 65536.
unsigned dataSum(const std::string &file);

// `body` followed by the closing sequence every program ends with.
std::string closed(const std::string &body);

// The bytes as spaced upper-case hex, for readable failure messages.
std::string hex(const std::string &bytes);

// No wait of a test lasts longer, whatever a fault makes the program do:
// KOLVEN_TEST_DEADLINE of the build, as every test of any language has it.
constexpr std::chrono::seconds deadline{KOLVEN_DEADLINE};

// Whether `done` holds within `limit` (asked again every 200 microseconds,
// and once more at the end): the one wait of the tests, for what a test
// waits for, and for what it shows does not happen.
bool within(std::chrono::milliseconds limit, const std::function<bool()> &done);

// Waits until `done`, the deadline at most, and throws naming `what` after it.
void waitUntil(const std::function<bool()> &done, const std::string &what);

struct Result {
	int status;
	std::string console;
};

// Runs the built kolven with `args` (in UTF-8 on Windows), `input` as its
// standard input; returns its exit status and everything it printed.
Result runKolven(const std::vector<std::string> &args, const std::string &input = "");

// Whether the tests run against the web page's module under its Node
// harness (the environment names it in KOLVEN_HARNESS, and node in
// KOLVEN_NODE) rather than the built kolven; the command that runs either,
// quoted for the shell, runKolven's.
bool harness();
std::string kolvenCommand();

// Runs `exe` as runKolven runs kolven; on Windows with no standard handles
// at all unless `handles`.
Result runProgram(const std::string &exe, const std::vector<std::string> &args, const std::string &input,
                  bool handles);

#ifdef _WIN32
std::string kolvenExe();  // the built kolven.exe

// The test build of kolven in which the call that KOLVEN_FAUTE names
// fails, as tests/readfail.cpp makes it fail on Linux (tests/essai_win.cpp).
std::string faultsPath();
#else
#include <sys/types.h>

// The path of the built kolven, and an argument quoted for the shell.
std::string kolvenPath();
std::string shellQuote(const std::string &arg);

// Runs a shell command line, ended with all it started if it outlasts the
// deadline of every wait; returns its exit status.
int shell(const std::string &line);

// The most any run of the program in the tests may write to a file, the
// largest test's needs and room to spare: a fault that makes it write
// without end fails with "can't write" there, and the disk does not fill.
constexpr long fileLimit = 64L << 20;

// In a child forked to run the program, before it does: at most `limit`
// bytes written to a file, no core file, and as much processor time as a
// wait's deadline, which a run of one thread never needs more of, so that
// a child its test stopped waiting for (the test ended at CTest's
// timeout) is ended by the kernel, not left spinning.
void boundChild(long limit = fileLimit);

// Starts the built kolven with `args` in the background, its standard input
// from `input` and its output to `console` (or to the descriptor `output`,
// when it is not negative), and with a file-size limit of `limit` bytes
// (fileLimit when it is negative).  It starts with the default handling of every
// signal, whatever the test runner ignores.
pid_t startKolven(const std::vector<std::string> &args, const fs::path &input, const fs::path &console,
                  long limit = -1, int output = -1);

// Starts it on a new pseudo-terminal, its standard input and output; sets
// `terminal` to the terminal's master side.
pid_t startOnTerminal(const std::vector<std::string> &args, int &terminal);

// What the program on `terminal` prints, up to and including `end`, or up
// to the end of its output (all of it when `end` is empty).
std::string readUntil(int terminal, const std::string &end);

// Its wait status, as waitpid gives it.
int waitFor(pid_t pid);
#endif

#endif
