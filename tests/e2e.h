// What the end-to-end tests share: the built program, run as a process
// (arguments, standard input, console text, exit status and the bytes of
// the file it writes), the texts it prints, the fixtures, and the helpers
// of more than one file of tests.
#ifndef KOLVEN_TESTS_E2E_H
#define KOLVEN_TESTS_E2E_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#endif

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "support.h"


inline const std::string banner = "KOLVEN converter v1.0\n(c) 2026 the KOLVEN authors\n";
inline const std::string prompt = "program name (max.8 chars): ";
inline const std::string example = ":03000000C9AB1277\n:00000001FF\n";

// The most a program holds: the 27,865 bytes from 9327h to FFFFh, 55,730
// digits, whether they come as code or as one word of digits.
constexpr std::size_t most = 2 * (0x10000 - 0x9327);

// An object file one digit past the limit, refused once the name is in.
inline const std::string overLimit = ":00000000" + std::string(most + 1, 'A') + "CS\n";

inline std::string crlf(const std::string &text)
{
	std::string ended;
	for (char c : text)
		ended += c == '\n' ? std::string("\r\n") : std::string(1, c);
	return ended;
}

// Console text as the platform ends its lines.
inline std::string lines(const std::string &text)
{
#ifdef _WIN32
	return crlf(text);
#else
	return text;
#endif
}

inline std::string echo(const fs::path &in, const fs::path &out)
{
	return banner + "Input file: " + in.string() + "\nOutput file: " + out.string() + "\n";
}

class Kolven : public testing::Test {
protected:
	TempDir dir;
	fs::path in = dir / "prog.ihx";
	fs::path out = dir / "prog.83p";

	// Converts `object` with `name` typed at the prompt; expects a completed run.
	std::string convert(const std::string &object, const std::string &name)
	{
		writeFile(in, object);
		Result run = runKolven({in.string(), out.string()}, name);
		EXPECT_EQ(run.status, 0);
		EXPECT_EQ(run.console, lines(echo(in, out) + prompt));
		return readFile(out);
	}

#ifndef _WIN32
	// Starts kolven with the two paths on a new pseudo-terminal and reads
	// what it prints up to its prompt; `terminal` is the master side.
	pid_t promptOnTerminal(int &terminal)
	{
		pid_t pid = startOnTerminal({in.string(), out.string()}, terminal);
		EXPECT_EQ(readUntil(terminal, prompt), crlf(echo(in, out) + prompt));
		return pid;
	}

	// Two runs started together on `sortie`, `rounds` times, each with an
	// object of more than a block: each ends with its program written, or
	// refused as in use; the file is never one that no completed run wrote.
	void twoRunsNeverMix(const fs::path &sortie, int rounds);
#endif

	// For an older program in the output and for none: `stop` runs kolven
	// on the example to its prompt and ends it there, checking its status;
	// the output is then as it was, the older program or no file.
	void stoppedAtThePrompt(const std::function<void()> &stop)
	{
		writeFile(in, example);
		for (bool existed : {true, false}) {
			SCOPED_TRACE(existed ? "an older program" : "no file");
			fs::remove(out);
			if (existed)
				writeFile(out, "an older program");
			stop();
			if (existed)
				EXPECT_EQ(readFile(out), "an older program");
			else
				EXPECT_FALSE(fs::exists(out));
		}
	}

#ifndef _WIN32
	// Starts kolven on the two paths, its standard input a non-blocking
	// pipe with nothing in it yet; `feed` is the pipe's other end.  The
	// run alone has the variables `environment` sets.
	pid_t startOnEmptyPipe(int &feed, const std::vector<std::pair<const char *, std::string>> &environment = {})
	{
		int tube[2];
		if (pipe(tube) != 0 || fcntl(tube[0], F_SETFL, O_NONBLOCK) != 0)
			throw std::runtime_error("cannot make a non-blocking pipe");
		std::fflush(nullptr);
		pid_t pid = fork();
		if (pid < 0)
			throw std::runtime_error("cannot fork");
		if (pid == 0) {
			int console = open((dir / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			if (console < 0 || dup2(tube[0], 0) < 0 || dup2(console, 1) < 0)
				_exit(127);
			close(tube[1]);
			boundChild();
			for (const auto &[name, value] : environment)
				setenv(name, value.c_str(), 1);
			execl(kolvenPath().c_str(), "kolven", in.c_str(), out.c_str(), static_cast<char *>(nullptr));
			_exit(127);
		}
		close(tube[0]);
		feed = tube[1];
		return pid;
	}
#endif

	// Runs with `object` and expects the failure `line` with `status`.
	void fails(const std::string &object, const std::string &line, int status)
	{
		writeFile(in, object);
		Result run = runKolven({in.string(), out.string()}, "NAME\n");
		EXPECT_EQ(run.status, status);
		EXPECT_EQ(run.console, lines(echo(in, out) + prompt + line));
	}
};

// The tests of the conversion itself (what is accepted and written, the
// lines and statuses of its failures, the name read), which run once more
// against the web page's module under its Node harness: every test whose
// name begins with "Conversion." does.
class Conversion : public Kolven {};

// 32,768 digits in 16-byte records, more than a small file-size limit.
inline std::string big()
{
	std::string object;
	for (unsigned address = 0; address < 0x4000; address += 16)
		object += record(address, std::string(32, '7'));
	return object;
}

// An object file of more than a block, so that a run reads it on after
// its prompt: big() and a word that ends its group, then end records.
inline std::string pastABlock(const std::string &last = ":00000001FF\n")
{
	std::string object = big() + "X0000000055CS\n";
	while (object.size() <= 65536)
		object += ":00000001FF\n";
	return object + last;
}

// What becomes of the output after a failure.
enum class Output { NotTouched, NotCreated, Removed };

// Names in several scripts, outside any one code page: on Windows they go
// by UTF-16 from the command line to the file system, on Linux as bytes,
// and the console shows them in UTF-8 when it is not a terminal.
struct Named {
	fs::path path;
	std::string text;  // as the console shows it
};

inline Named named(const fs::path &folder, const std::string &utf8)
{
	fs::path path = folder / fs::u8path(utf8);
	return {path, path.u8string()};
}

inline std::string echo(const Named &in, const Named &out)
{
	return banner + "Input file: " + in.text + "\nOutput file: " + out.text + "\n";
}

#ifndef _WIN32
inline void Kolven::twoRunsNeverMix(const fs::path &sortie, int rounds)
{
	const fs::path other = dir / "other.ihx";
	const std::string mine = pastABlock(example), theirs = pastABlock(":020000000102FB\n");
	const std::string second = convert(theirs, "TWO\n");
	const std::string first = convert(mine, "ONE\n");
	writeFile(other, theirs);
	writeFile(dir / "one", "ONE\n");
	writeFile(dir / "two", "TWO\n");
	for (int i = 0; i < rounds; i++) {
		fs::remove(sortie);
		pid_t a = startKolven({in.string(), sortie.string()}, dir / "one", dir / "console1");
		pid_t b = startKolven({other.string(), sortie.string()}, dir / "two", dir / "console2");
		int sa = waitFor(a), sb = waitFor(b);
		bool oka = WIFEXITED(sa) && WEXITSTATUS(sa) == 0, okb = WIFEXITED(sb) && WEXITSTATUS(sb) == 0;
		for (const auto &[ok, console] : {std::pair{oka, dir / "console1"}, std::pair{okb, dir / "console2"}}) {
			if (!ok) {
				const std::string said = readFile(console);
				EXPECT_NE(said.find("is in use by another run"), std::string::npos) << said;
			}
		}
		const std::string left = fs::exists(sortie) ? readFile(sortie) : "(none)";
		EXPECT_TRUE((oka && left == first) || (okb && left == second)) << "round " << i << ": " << oka << okb;
	}
}
#endif

#ifndef _WIN32
// The environment that loads the fault shim into a run: by its file name,
// from its folder given as LD_LIBRARY_PATH, as the loader splits
// LD_PRELOAD at spaces, which no quoting escapes, and LD_LIBRARY_PATH at
// colons alone (a checkout in "My Projects" keeps it); the sanitizers
// told that their runtime need not be loaded first.
inline std::vector<std::pair<const char *, std::string>> shim()
{
	const fs::path chemin = KOLVEN_READFAIL;
	return {{"LD_PRELOAD", chemin.filename().string()},
	        {"LD_LIBRARY_PATH", chemin.parent_path().string()},
	        {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
}

// The same as a shell line's assignments, each followed by a space.
inline std::string shimShell()
{
	std::string s;
	for (const auto &[nom, valeur] : shim())
		s += std::string(nom) + "=" + shellQuote(valeur) + " ";
	return s;
}
#endif

// kolven with one call of the system failing, as tests/readfail.cpp
// chooses it by `fault` (on Windows, kolven_essai's wrappers),
// and `input` as its standard input.
inline Result withFault(const std::string &fault, const fs::path &object, const fs::path &output, const std::string &input,
                 const TempDir &dir)
{
#ifdef _WIN32
	(void)dir;
	_putenv_s("KOLVEN_FAUTE", fault.empty() ? "none" : fault.c_str());
	Result run = runProgram(faultsPath(), {object.string(), output.string()}, input, true);
	_putenv_s("KOLVEN_FAUTE", "");
	return run;
#else
	writeFile(dir / "stdin", input);
	// Sanitizers would have their runtime loaded first.
	const std::string command = "KOLVEN_FAUTE=" + shellQuote(fault) + " " + shimShell() + shellQuote(kolvenPath()) + " " +
	                            shellQuote(object.string()) + " " + shellQuote(output.string()) + " < " +
	                            shellQuote((dir / "stdin").string()) + " > " + shellQuote((dir / "console").string());
	int status = shell(command);
	return {status, readFile(dir / "console")};
#endif
}

#ifndef _WIN32
// Every signal that ends a process by default and can be caught, but for
// those that only a fault of the program itself raises.  Written here
// apart from the program's own list, on purpose: it is this test's oracle,
// and a signal dropped from the program's shows as a failure.
inline std::vector<int> endingSignals()
{
	std::vector<int> signals = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
	                            SIGXCPU, SIGABRT, SIGTRAP, SIGSYS,
#ifdef SIGPOLL
	                            SIGPOLL,
#endif
#ifdef SIGPWR
	                            SIGPWR,
#endif
#ifdef SIGSTKFLT
	                            SIGSTKFLT,
#endif
	};
	for (int s = SIGRTMIN; s <= SIGRTMAX; s++)
		signals.push_back(s);
	return signals;
}
#endif

// The modification time of `path` as it is now, to put back exactly, as
// touch -r does (the C++ library of MinGW would round it to the second).
class WriteTime {
public:
	explicit WriteTime(const fs::path &path)
	{
#ifdef _WIN32
		surPoignee(path, GENERIC_READ, [&](HANDLE h) { return GetFileTime(h, nullptr, nullptr, &time_); });
#else
		time_ = fs::last_write_time(path);
#endif
	}
	void putBack(const fs::path &path) const
	{
#ifdef _WIN32
		surPoignee(path, FILE_WRITE_ATTRIBUTES, [&](HANDLE h) { return SetFileTime(h, nullptr, nullptr, &time_); });
#else
		fs::last_write_time(path, time_);
#endif
	}

private:
#ifdef _WIN32
	// Runs `op` on a handle of `path` opened for `access`; throws if either fails.
	static void surPoignee(const fs::path &path, DWORD access, const std::function<BOOL(HANDLE)> &op)
	{
		HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
		                       FILE_ATTRIBUTE_NORMAL, nullptr);
		bool fait = h != INVALID_HANDLE_VALUE && op(h);
		if (h != INVALID_HANDLE_VALUE)
			CloseHandle(h);
		if (!fait)
			throw std::runtime_error("cannot read or set the time of " + path.string());
	}
	FILETIME time_;
#else
	fs::file_time_type time_;
#endif
};

// Waits until the file system's clock has moved past the time `path` was
// last written, so that a file written next has a later time.
inline void pastTheTimeOf(const fs::path &path, const fs::path &probe)
{
	waitUntil(
	    [&] {
		    writeFile(probe, "");
		    return fs::last_write_time(probe) > fs::last_write_time(path);
	    },
	    "the file system's clock");
}

#ifndef _WIN32
// The FIFO `name` opened for writing once a run has it open for reading:
// not a blocking open, which a run that never opens it would hold for ever.
inline int fifoWriter(const fs::path &name)
{
	int d = -1;
	waitUntil([&] { return (d = open(name.c_str(), O_WRONLY | O_NONBLOCK)) >= 0 || errno != ENXIO; },
	          "a run to open " + name.string());
	if (d < 0 || fcntl(d, F_SETFL, fcntl(d, F_GETFL) & ~O_NONBLOCK) != 0)
		throw std::runtime_error("cannot open the FIFO " + name.string());
	return d;
}

// Whether the process is asleep in poll (or ppoll), as the kernel says in
// /proc: a run that waits for its input, and does not spin on it.
inline bool inPoll(pid_t pid)
{
	const std::string now = readFile("/proc/" + std::to_string(pid) + "/syscall");
	if (now.empty() || now.compare(0, 7, "running") == 0)
		return false;
	long call = std::strtol(now.c_str(), nullptr, 10);
#ifdef SYS_poll
	if (call == SYS_poll)
		return true;
#endif
	return call == SYS_ppoll;
}

// Waits for the prompt in what a run wrote to `console`.
inline void waitForPrompt(const fs::path &console)
{
	waitUntil([&] { return readFile(console).find(prompt) != std::string::npos; }, "the prompt");
}

// Starts kolven with `args`, its standard input the FIFO `name` (made if
// missing), and waits for its prompt; `feed` is the FIFO's other end.
inline pid_t startAtPrompt(const std::vector<std::string> &args, const fs::path &name, const fs::path &console, int &feed)
{
	if (!fs::exists(name) && mkfifo(name.c_str(), 0644) != 0)
		throw std::runtime_error("cannot make a FIFO");
	fs::remove(console);  // the prompt waited for is this run's
	pid_t pid = startKolven(args, name, console);
	feed = fifoWriter(name);
	waitForPrompt(console);
	return pid;
}
#endif

// A run of kolven converting `object` to `output`, held at its prompt, its
// console in `console`: its standard input a FIFO (on Windows a pipe)
// that the test answers through.
class HeldAtPrompt {
public:
#ifdef _WIN32
	HeldAtPrompt(const fs::path &object, const fs::path &output, const fs::path &console)
	{
		SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
		HANDLE lecture;
		if (!CreatePipe(&lecture, &feed, &inherit, 0))
			throw std::runtime_error("cannot make a pipe");
		SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);
		HANDLE sortie = CreateFileW(console.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
		                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
		STARTUPINFOW start = {};
		start.cb = sizeof start;
		start.dwFlags = STARTF_USESTDHANDLES;
		start.hStdInput = lecture;
		start.hStdOutput = start.hStdError = sortie;
		std::wstring line = L"\"" + fs::path(kolvenExe()).wstring() + L"\" \"" + object.wstring() + L"\" \"" +
		                    output.wstring() + L"\"";
		BOOL started = sortie != INVALID_HANDLE_VALUE &&
		               CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &run);
		CloseHandle(lecture);
		if (sortie != INVALID_HANDLE_VALUE)
			CloseHandle(sortie);
		if (!started)
			throw std::runtime_error("cannot start kolven");
		waitUntil([&] { return readFile(console).find(prompt) != std::string::npos; }, "the prompt");
	}
	~HeldAtPrompt()
	{
		if (feed != INVALID_HANDLE_VALUE)
			CloseHandle(feed);
		if (run.hProcess) {
			TerminateProcess(run.hProcess, 1);
			CloseHandle(run.hProcess);
			CloseHandle(run.hThread);
		}
	}
	// Types `name`, ends the input, and gives the run's exit code.
	unsigned answer(const std::string &name)
	{
		DWORD ecrits = 0;
		WriteFile(feed, name.data(), static_cast<DWORD>(name.size()), &ecrits, nullptr);
		CloseHandle(feed);
		feed = INVALID_HANDLE_VALUE;
		const DWORD ms = static_cast<DWORD>(std::chrono::milliseconds(deadline).count());
		DWORD status = 0;
		if (WaitForSingleObject(run.hProcess, ms) != WAIT_OBJECT_0)
			throw std::runtime_error("kolven did not end in time");
		GetExitCodeProcess(run.hProcess, &status);
		return status;
	}

private:
	HANDLE feed = INVALID_HANDLE_VALUE;
	PROCESS_INFORMATION run = {};
#else
	HeldAtPrompt(const fs::path &object, const fs::path &output, const fs::path &console)
	{
		const fs::path fifo = console.parent_path() / "name";
		fs::remove(fifo);  // nothing left in it of another run
		pid = startAtPrompt({object.string(), output.string()}, fifo, console, feed);
	}
	~HeldAtPrompt()
	{
		if (feed >= 0)
			close(feed);
		if (pid > 0) {
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
	}
	// Types `name`, ends the input, and gives the run's exit code (128 and
	// the signal's number for a run a signal ended).
	unsigned answer(const std::string &name)
	{
		const bool typed = write(feed, name.data(), name.size()) == static_cast<ssize_t>(name.size());
		close(feed);
		feed = -1;
		int status = waitFor(pid);
		pid = -1;
		if (!typed)
			throw std::runtime_error("cannot type the name");
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}

private:
	int feed = -1;
	pid_t pid = -1;
#endif
	HeldAtPrompt(const HeldAtPrompt &) = delete;
	HeldAtPrompt &operator=(const HeldAtPrompt &) = delete;
};

#ifndef _WIN32
// A file system mounted over a folder for the length of a test, unmounted
// when it ends, even after a failure.
struct Montage {
	fs::path point;
	bool monte = false;
	Montage(const std::string &commande, const fs::path &ou) : point(ou)
	{
		monte = shell(commande + " 2>/dev/null") == 0;
	}
	~Montage()
	{
		if (monte)
			shell("umount -l " + shellQuote(point.string()));
	}
};
#endif

#endif
