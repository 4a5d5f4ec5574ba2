#include "support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

TempDir::TempDir()
{
	std::random_device seed;
	std::mt19937_64 random(seed());
	for (int tries = 0; tries < 100; tries++) {
		fs::path candidate = fs::temp_directory_path() / ("kolven-test-" + std::to_string(random()));
		if (fs::create_directory(candidate)) {
			path_ = candidate;
			return;
		}
	}
	throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir()
{
	std::error_code ignored;
	fs::remove_all(path_, ignored);
}

std::string readFile(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream bytes;
	bytes << in.rdbuf();
	return bytes.str();
}

long long modified(const fs::path &path)
{
#ifdef _WIN32
	struct _stat64 s;
	return _wstat64(path.wstring().c_str(), &s) == 0 ? static_cast<long long>(s.st_mtime) : -1;
#else
	struct stat s;
	return stat(path.c_str(), &s) == 0 ? static_cast<long long>(s.st_mtime) : -1;
#endif
}

void writeFile(const fs::path &path, const std::string &bytes)
{
	std::ofstream out(path, std::ios::binary);
	out << bytes;
	if (!out.flush())
		throw std::runtime_error("cannot write " + path.string());
}

std::string record(unsigned address, const std::string &data)
{
	char head[16];
	std::snprintf(head, sizeof head, ":%02X%04X00", static_cast<unsigned>(data.size() / 2 & 0xFF), address & 0xFFFF);
	return head + data + "CS\n";
}

static unsigned sum(const std::string &bytes)
{
	unsigned total = 0;
	for (unsigned char c : bytes)
		total += c;
	return total & 0xFFFF;
}

static std::string word(unsigned value)
{
	return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
}

std::string programFile(const std::string &name, const std::string &body)
{
	std::string head = std::string("**TI83**\x1A\x0A", 10) + '\0' + "Comment: assembly programm" +
	                   std::string(16, '.');
	std::string field = name.substr(0, 8);
	field.resize(8, '\0');
	unsigned n = static_cast<unsigned>(body.size());
	std::string data = word(11) + word(n + 2) + '\x05' + field + word(n + 2) + word(n) + body;
	return head + word(static_cast<unsigned>(data.size())) + data + word(sum(data));
}

unsigned dataSum(const std::string &file)
{
	if (file.size() < 74)
		throw std::runtime_error("not a program file: " + std::to_string(file.size()) + " bytes");
	return sum(file.substr(55, file.size() - 57));
}

std::string closed(const std::string &body)
{
	return body + "\x3F\xD4\x3F" "0000" "\x3F\xD4";
}

std::string hex(const std::string &bytes)
{
	static const char digits[] = "0123456789ABCDEF";
	std::string text;
	for (unsigned char c : bytes) {
		if (!text.empty())
			text += ' ';
		text += digits[c >> 4];
		text += digits[c & 15];
	}
	return text;
}

bool within(std::chrono::milliseconds limit, const std::function<bool()> &done)
{
	const auto end = std::chrono::steady_clock::now() + limit;
	while (std::chrono::steady_clock::now() < end) {
		if (done())
			return true;
		std::this_thread::sleep_for(std::chrono::microseconds(200));
	}
	return done();
}

void waitUntil(const std::function<bool()> &done, const std::string &what)
{
	if (!within(deadline, done))
		throw std::runtime_error("waited in vain for " + what);
}

#ifdef _WIN32
// An argument quoted so that the C runtime's parser gives it back unchanged:
// backslashes are literal except before a quote, where they are doubled.
static std::string quoted(const std::string &arg)
{
	std::string text = "\"";
	std::size_t backslashes = 0;
	for (char c : arg) {
		if (c == '\\') {
			backslashes++;
			continue;
		}
		text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
		backslashes = 0;
		text += c;
	}
	text.append(2 * backslashes, '\\');
	return text + '"';
}

static HANDLE inherited(const fs::path &path, DWORD access, DWORD creation)
{
	SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
	HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
	                       FILE_ATTRIBUTE_NORMAL, nullptr);
	if (h == INVALID_HANDLE_VALUE)
		throw std::runtime_error("cannot open " + path.string());
	return h;
}

// The arguments are UTF-8, as the tests write them, and reach the program
// in UTF-16, whatever the code page.
static std::wstring wide(const std::string &text)
{
	int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
	if (n <= 0)
		throw std::runtime_error("not UTF-8: " + text);
	std::wstring w(static_cast<std::size_t>(n), L'\0');
	MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, &w[0], n);
	w.resize(static_cast<std::size_t>(n) - 1);
	return w;
}

// The program is started directly, its standard handles on the two files
// (or with none), so that its exit code arrives whole and no shell stands
// between.
static int run(const std::string &command, const fs::path &input, const fs::path &console, bool handles)
{
	HANDLE in = inherited(input, GENERIC_READ, OPEN_EXISTING);
	HANDLE out = inherited(console, GENERIC_WRITE, CREATE_ALWAYS);
	STARTUPINFOW start = {};
	start.cb = sizeof start;
	start.dwFlags = STARTF_USESTDHANDLES;
	start.hStdInput = handles ? in : nullptr;
	start.hStdOutput = handles ? out : nullptr;
	start.hStdError = handles ? out : nullptr;
	PROCESS_INFORMATION process = {};
	std::wstring line = wide(command);
	// Under Wine a new process now and then fails to start at all; that says
	// nothing of the program, so it is tried again before giving up.
	BOOL started = FALSE;
	DWORD error = 0;
	for (int tries = 0; tries < 3 && !started; tries++) {
		started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process);
		if (!started)
			error = GetLastError();
	}
	CloseHandle(in);
	CloseHandle(out);
	if (!started)
		throw std::runtime_error("cannot start (error " + std::to_string(error) + "): " + command);
	DWORD status = 0;
	const DWORD ms = static_cast<DWORD>(std::chrono::milliseconds(deadline).count());
	if (WaitForSingleObject(process.hProcess, ms) != WAIT_OBJECT_0) {
		TerminateProcess(process.hProcess, 1);
		WaitForSingleObject(process.hProcess, ms);
		CloseHandle(process.hProcess);
		CloseHandle(process.hThread);
		throw std::runtime_error("did not end in time: " + command);
	}
	BOOL exited = GetExitCodeProcess(process.hProcess, &status);
	CloseHandle(process.hProcess);
	CloseHandle(process.hThread);
	if (!exited)
		throw std::runtime_error("no exit code: " + command);
	return static_cast<int>(status);
}
#else
std::string kolvenPath()
{
	return KOLVEN_EXE;
}

std::string shellQuote(const std::string &arg)
{
	std::string text = "'";
	for (char c : arg)
		text += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return text + "'";
}

static std::string quoted(const std::string &arg)
{
	return shellQuote(arg);
}

// What timeout(1) exits with when the line did not end in time.
constexpr int tooLate = 124;

int shell(const std::string &line)
{
	std::fflush(nullptr);
	// The processor time bounded too, as boundChild bounds it: a run that
	// spins in a signal's handler outlives the timeout's signal.
	const std::string bounded = "timeout -k 5 " + std::to_string(deadline.count()) + " sh -c " +
	                            shellQuote("ulimit -t " + std::to_string(deadline.count() + 1) + "; " + line);
	int status = std::system(bounded.c_str());
	if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) == tooLate)
		throw std::runtime_error("did not end in time: " + line);
	return WEXITSTATUS(status);
}

static int run(const std::string &command, const fs::path &input, const fs::path &console, bool)
{
	return shell("ulimit -f " + std::to_string(fileLimit / 512) + "; " + command + " < " + quoted(input.string()) +
	             " > " + quoted(console.string()) + " 2>&1");
}

[[noreturn]] static void exec(const std::vector<std::string> &args)
{
	for (int s = 1; s < NSIG; s++)
		std::signal(s, SIG_DFL);
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	std::vector<char *> argv;
	std::string exe = KOLVEN_EXE;
	argv.push_back(exe.data());
	std::vector<std::string> copies(args);
	for (std::string &arg : copies)
		argv.push_back(arg.data());
	argv.push_back(nullptr);
	execv(exe.c_str(), argv.data());
	_exit(127);
}

void boundChild(long limit)
{
	const rlim_t temps = static_cast<rlim_t>(deadline.count());
	struct rlimit taille = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
	struct rlimit nocore = {0, 0};  // a signal that dumps core leaves none here
	struct rlimit processeur = {temps, temps + 1};
	if (setrlimit(RLIMIT_FSIZE, &taille) != 0 || setrlimit(RLIMIT_CORE, &nocore) != 0 ||
	    setrlimit(RLIMIT_CPU, &processeur) != 0)
		_exit(127);
}

pid_t startKolven(const std::vector<std::string> &args, const fs::path &input, const fs::path &console, long limit,
                  int output)
{
	std::fflush(nullptr);
	pid_t pid = fork();
	if (pid < 0)
		throw std::runtime_error("cannot fork");
	if (pid == 0) {
		int in = open(input.c_str(), O_RDONLY);
		int out = output >= 0 ? output : open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
			_exit(127);
		boundChild(limit < 0 ? fileLimit : limit);
		exec(args);
	}
	return pid;
}

pid_t startOnTerminal(const std::vector<std::string> &args, int &terminal)
{
	std::fflush(nullptr);
	pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
	if (pid < 0)
		throw std::runtime_error("cannot start on a pseudo-terminal");
	if (pid == 0) {
		boundChild();
		exec(args);
	}
	return pid;
}

std::string readUntil(int terminal, const std::string &end)
{
	std::string text;
	bool ended = false;
	within(deadline, [&] {
		struct pollfd p = {terminal, POLLIN, 0};
		char c;
		while (!ended && poll(&p, 1, 0) == 1) {
			if (read(terminal, &c, 1) != 1) {  // EIO once the program has ended
				ended = true;
				break;
			}
			text += c;
			ended = !end.empty() && text.size() >= end.size() &&
			        text.compare(text.size() - end.size(), end.size(), end) == 0;
		}
		return ended;
	});
	return text;  // what came before the deadline, when it did not end
}

int waitFor(pid_t pid)
{
	int status;
	const bool ended = within(deadline, [&] {
		pid_t r = waitpid(pid, &status, WNOHANG);
		if (r < 0 && errno != EINTR)
			throw std::runtime_error("cannot wait for kolven");
		return r == pid;
	});
	if (!ended) {
		kill(pid, SIGKILL);
		waitpid(pid, &status, 0);
		throw std::runtime_error("kolven did not end in time, and was killed");
	}
	return status;
}
#endif

static Result runCommand(std::string command, const std::vector<std::string> &args, const std::string &input,
                         bool handles)
{
	TempDir io;
	writeFile(io / "stdin", input);
	for (const std::string &arg : args)
		command += ' ' + quoted(arg);
	int status = run(command, io / "stdin", io / "console", handles);
	return {status, readFile(io / "console")};
}

Result runProgram(const std::string &exe, const std::vector<std::string> &args, const std::string &input,
                  bool handles)
{
	return runCommand(quoted(exe), args, input, handles);
}

bool harness()
{
	return std::getenv("KOLVEN_HARNESS") != nullptr;
}

std::string kolvenCommand()
{
	if (!harness())
		return quoted(KOLVEN_EXE);
	const char *node = std::getenv("KOLVEN_NODE");
	return quoted(node ? node : "node") + ' ' + quoted(std::getenv("KOLVEN_HARNESS"));
}

Result runKolven(const std::vector<std::string> &args, const std::string &input)
{
	return runCommand(kolvenCommand(), args, input, true);
}

#ifdef _WIN32
std::string kolvenExe()
{
	return KOLVEN_EXE;
}

std::string faultsPath()
{
	return KOLVEN_ESSAI_EXE;
}
#endif
