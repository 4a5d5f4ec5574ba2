// The built program, run as a process: arguments, standard input, console
// text, exit status and the bytes of the file it writes.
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
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#endif

#include "support.h"

namespace {

const std::string banner = "KOLVEN converter v1.0\n(c) 2026 the KOLVEN authors\n";
const std::string prompt = "program name (max.8 chars): ";
const std::string example = ":03000000C9AB1277\n:00000001FF\n";

// The most a program holds: the 27,865 bytes from 9327h to FFFFh, 55,730
// digits, whether they come as code or as one word of digits.
constexpr std::size_t most = 2 * (0x10000 - 0x9327);

// An object file one digit past the limit, refused once the name is in.
const std::string overLimit = ":00000000" + std::string(most + 1, 'A') + "CS\n";

std::string crlf(const std::string &text)
{
	std::string ended;
	for (char c : text)
		ended += c == '\n' ? std::string("\r\n") : std::string(1, c);
	return ended;
}

// Console text as the platform ends its lines.
std::string lines(const std::string &text)
{
#ifdef _WIN32
	return crlf(text);
#else
	return text;
#endif
}

std::string echo(const fs::path &in, const fs::path &out)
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

// The 89 bytes of the worked example, as the writer's test spells them out.
TEST_F(Conversion, WorkedExample)
{
	std::string f = convert(example, "TEST\n");
	EXPECT_EQ(hex(f), hex(programFile("TEST", closed("C9AB12"))));
	EXPECT_EQ(f.size(), 89u);
	EXPECT_EQ(dataSum(f), 0x0608u);
}

// 32,768 digits in 16-byte records, more than a small file-size limit.
std::string big()
{
	std::string object;
	for (unsigned address = 0; address < 0x4000; address += 16)
		object += record(address, std::string(32, '7'));
	return object;
}

// An object file of more than a block, so that a run reads it on after
// its prompt: big() and a word that ends its group, then end records.
std::string pastABlock(const std::string &last = ":00000001FF\n")
{
	std::string object = big() + "X0000000055CS\n";
	while (object.size() <= 65536)
		object += ":00000001FF\n";
	return object + last;
}

// What becomes of the output after a failure.
enum class Output { NotTouched, NotCreated, Removed };

// The failures of the README's table, row by row: the arguments, the object
// file, the last console line, the status, and what becomes of the output.
TEST_F(Conversion, Failures)
{
	const std::string older = "an older program";
	const fs::path nowhere = dir / "missing" / "prog.83p";
	const fs::path folder = dir / "folder";
	fs::create_directory(folder);
	const std::string usage = "Syntax: KOLVEN <OBJect file> <.83P file>\n";
	const std::string elsewhere = ":039D9500C3989DEB\n:00000001FF\n";  // code for the TI-83 Plus's origin
	const std::string overlap = ":0100000001FE\n:0200020002FB\n:0100030003FB\n:00000001FF\n";
	const std::string below = ":01932700C9EC\n:01827100070C\n:00000001FF\n";
	const std::string source = "\t.module\thello\n";
	const std::string unknown = ":03000000C9AB1277\n:00000001FF\n:020000FE0102CS\n";
	const std::string large = big();
	struct {
		const char *what;
		std::vector<fs::path> args;
		const std::string *object;  // written as the object file unless null
		std::string line;    // the console's last line, after the prompt or not
		bool prompted;
		int status;
		Output output;
		fs::path target;
		long limit = -1;     // a file-size limit, in bytes
	} cases[] = {
	    {"no path", {}, nullptr, usage, false, 1, Output::NotCreated, out},
	    {"one path", {in}, &example, usage, false, 1, Output::NotTouched, out},
	    {"can't open", {in, out}, nullptr, "error:can't open " + in.string() + "\n", false, 1, Output::NotTouched,
	     out},
	    {"the object file", {in, in}, &example, "error:" + in.string() + " is the object file\n", false, 1,
	     Output::NotTouched, in},
	    {"can't create", {in, nowhere}, &example, "error:can't create " + nowhere.string() + "\n", false, 1,
	     Output::NotCreated, nowhere},
#ifdef _WIN32  // Windows refuses to open a directory
	    {"a directory as the object", {folder, out}, nullptr, "error:can't open " + folder.string() + "\n", false, 1,
	     Output::NotTouched, out},
#else  // POSIX opens it, and its first read fails
	    {"can't read", {folder, out}, nullptr, "error:can't read " + folder.string() + "\n", false, 1,
	     Output::NotTouched, out},
#endif
	    {"not an object file", {in, out}, &source, "error:" + in.string() + " is not an object file\n", false, 1,
	     Output::NotTouched, out},
	    {"too long", {in, out}, &overLimit, "error:program too long in " + in.string() + "\n", true, 1, Output::Removed,
	     out},
	    {"records overlap", {in, out}, &overlap, "error:records overlap at 0003h in " + in.string() + "\n", true, 1,
	     Output::Removed, out},
	    {"records below 9327h", {in, out}, &below, "error:records below 9327h, from 8271h, in " + in.string() + "\n",
	     true, 1,
	     Output::Removed, out},
	    {"another origin", {in, out}, &elsewhere, "error:program starts at 9D95h, not 9327h, in " + in.string() + "\n",
	     true, 1, Output::Removed, out},
	    {"unknown record type", {in, out}, &unknown, "error:unknown record type FE in " + in.string() + "\n", true, 1,
	     Output::Removed, out},
#ifndef _WIN32
	    {"can't write: past a file-size limit", {in, out}, &large, "error:can't write " + out.string() + "\n", true,
	     255, Output::Removed, out, 8192},
#endif
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		for (const fs::path &p : {in, out})
			fs::remove(p);
		std::vector<std::string> args;
		for (const fs::path &p : c.args)
			args.push_back(p.string());
		if (c.object)
			writeFile(in, *c.object);
		// An output that is there before the run, unless it is not to be created.
		if (c.output != Output::NotCreated && !fs::exists(c.target))
			writeFile(c.target, older);
		const std::string before = c.output == Output::NotCreated ? "" : readFile(c.target);
		// The harness writes nothing until the conversion has succeeded.
		const Output output = harness() && c.output == Output::Removed ? Output::NotTouched : c.output;

		Result run;
#ifndef _WIN32
		if (c.limit >= 0) {
			if (harness())
				continue;  // a limit of the process, which the harness does not meet
			writeFile(dir / "name", "NAME\n");
			int status = waitFor(startKolven(args, dir / "name", dir / "console", c.limit));
			run = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir / "console")};
		} else
#endif
			run = runKolven(args, "NAME\n");
		EXPECT_EQ(run.status, c.status);
		if (args.size() < 2)
			EXPECT_EQ(run.console, lines(banner + c.line));
		else
			EXPECT_EQ(run.console, lines(echo(c.args[0], c.args[1]) + (c.prompted ? prompt : "") + c.line));
		switch (output) {
		case Output::NotTouched:
			EXPECT_EQ(readFile(c.target), before);
			break;
		case Output::NotCreated:
		case Output::Removed:
			EXPECT_FALSE(fs::exists(c.target));
			break;
		}
	}
}

// The wrong file as the object file is refused before the prompt, and the
// output is left as it was, or not made.
TEST_F(Conversion, NotAnObjectFileLeavesTheOutputAlone)
{
	const std::string program = programFile("HELLO", closed("C9AB12"));
	struct {
		const char *what;
		std::string object;
		bool existed;
	} cases[] = {
	    {"the paths swapped: a program file as the object", program, true},
	    {"a byte order mark", "\xEF\xBB\xBF" + example, true},
	    {"an assembly source", "\t.module\thello\n\t.area\tCODE (ABS)\n", false},
	    {"a binary", std::string("\x00\xC9\xFF\x1A", 4), false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		fs::remove(out);
		writeFile(in, c.object);
		if (c.existed)
			writeFile(out, example);
		Result run = runKolven({in.string(), out.string()}, "HELLO\n");
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.console, lines(echo(in, out) + "error:" + in.string() + " is not an object file\n"));
		if (c.existed)
			EXPECT_EQ(readFile(out), example);
		else
			EXPECT_FALSE(fs::exists(out));
	}
	// An empty object file, or one of blanks, is an empty program.
	for (const std::string object : {"", "\r\n \t\n"}) {
		SCOPED_TRACE(hex(object));
		EXPECT_EQ(convert(object, "EMPTY\n"), programFile("EMPTY", closed("")));
	}
}

TEST_F(Conversion, ThirdArgumentIsIgnored)
{
	writeFile(in, example);
	fs::path third = dir / "third";
	Result run = runKolven({in.string(), out.string(), third.string()}, "TEST\n");
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.console, lines(echo(in, out) + prompt));
	EXPECT_EQ(readFile(out), programFile("TEST", closed("C9AB12")));
	EXPECT_FALSE(fs::exists(third));
}

TEST_F(Conversion, NameField)
{
	struct {
		const char *typed;
		std::string field;
	} cases[] = {
	    {"ABC\n", "ABC"},
	    {"ABCDEFGH\n", "ABCDEFGH"},
	    {"ABCDEFGHIJ\n", "ABCDEFGH"},
	    {"hello\n", "hello"},
	    {"", ""},
	    {"\n\n   \r\n\tNAME\n", "NAME"},
	    {"AB CD\n", "AB"},
	    {"LAST", "LAST"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.typed);
		EXPECT_EQ(hex(convert(example, c.typed)), hex(programFile(c.field, closed("C9AB12"))));
	}
}

TEST_F(Conversion, SameBodyFromEveryToolsRecords)
{
	const std::string code = ":10932700CD5547210000220C80213A93CD0D47CD1E\n:03933700C94800A4\n";
	const std::string expected = programFile("HELLO", closed("CD5547210000220C80213A93CD0D47CDC94800"));
	const std::string cases[] = {
	    code + ":00000001FF\n",
	    code + ":00000001FF",
	    ":020000040000FA\n" + code + ":04000005000093279F\n:00000001FF\n",
	    code + ":0400000300009327A7\n:00000001FF\n",
	    ":020000040000FA\r\n:10932700CD5547210000220C80213A93CD0D47CD1E\r\n:03933700C94800A4\r\n:00000001FF\r\n",
	    code + ":00000001FF\n\x1A:0100000001FE\n",
	};
	for (const std::string &object : cases) {
		SCOPED_TRACE(object);
		EXPECT_EQ(hex(convert(object, "HELLO\n")), hex(expected));
	}
}

TEST_F(Conversion, LongestProgramsFit)
{
	std::string object, code;
	for (unsigned address = 0x9327; address <= 0xFFFF; address += 16) {
		std::string data;
		for (unsigned a = address; a < address + 16 && a <= 0xFFFF; a++)
			data += "0123456789ABCDEF"[a % 16] + std::string("F");
		object += record(address, data);
		code += data;
	}
	ASSERT_EQ(code.size(), most);
	std::string f = convert(object + ":00000001FF\n", "MAX\n");
	EXPECT_EQ(f, programFile("MAX", closed(code)));
	EXPECT_EQ(f.size(), 74u + most + 9);

	std::string digits(most, 'A');
	EXPECT_EQ(convert(":00000000" + digits + "CS\n", "MAX\n"), programFile("MAX", closed(digits)));
	// A word that is no record, behind the one an object file begins with.
	EXPECT_EQ(convert(":00000001FF\nX00000000" + digits + "CS\n", "MAX\n"), programFile("MAX", closed(digits)));
}

// The most runs a group can hold (one-byte records with a gap after each,
// up to the limit), highest first, each inserted below all the others: the
// program they give in order.
TEST_F(Conversion, MostRunsHighestFirst)
{
	std::string object, code;
	for (unsigned address = 0xFFFF; address >= 0x9327; address -= 2) {
		const std::string digits = {"0123456789ABCDEF"[address >> 4 & 0xF], "0123456789ABCDEF"[address & 0xF]};
		object += record(address, digits);
		code = digits + (code.empty() ? "" : "00") + code;
	}
	ASSERT_EQ(code.size(), most);
	EXPECT_EQ(convert(object, "RUNS\n"), programFile("RUNS", closed(code)));
}

// A gap's zero digits count against the limit like any other, in whatever
// order the records come.
TEST_F(Conversion, GapsCountAgainstTheLimit)
{
	const std::string tooLong = "error:program too long in " + in.string() + "\n";
	const std::string first = record(0x9327, "01");
	// 2 + 2 * 27,862 + 2 digits, and two from a record with no byte count.
	const std::string last = ":00FFFF00ABCS\n";
	const std::string body = "01" + std::string(most - 6, '0') + "02AB";
	EXPECT_EQ(convert(first + record(0xFFFE, "02") + last, "MAX\n"), programFile("MAX", closed(body)));
	EXPECT_EQ(convert(record(0xFFFE, "02") + first + last, "MAX\n"), programFile("MAX", closed(body)));

	const std::string pastFFFFh = ":020000040001F9\n" + record(0, "02");
	const std::string digits = ":00000000" + std::string(most + 10, 'A') + "CS\n";
	struct {
		const char *what;
		std::string object;
		std::string line;
	} cases[] = {
	    {"a byte more", first + record(0xFFFF, "02") + last, tooLong},
	    {"a byte more, highest first", record(0xFFFF, "02") + first + last, tooLong},
	    {"a digit more", overLimit, tooLong},
	    {"a digit more in a word", ":00000001FF\nX00000000" + std::string(most + 1, 'A') + "CS\n", tooLong},
	    {"past FFFFh", first + pastFFFFh, tooLong},
	    {"past FFFFh, highest first", pastFFFFh + ":020000040000FA\n" + first, tooLong},
	    {"a gap of gigabytes", record(0x9327, "01") + ":02000004FFFFFC\n" + record(0x9327, "02"), tooLong},
	    {"an overlap once past the limit", digits + first + first, tooLong},
	    {"an overlap before the limit", first + first + digits, "error:records overlap at 9327h in " + in.string() + "\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		fs::remove(out);
		fails(c.object, c.line, 1);
		EXPECT_FALSE(fs::exists(out));
	}
}

TEST_F(Conversion, OutputIsNeverTheObjectFile)
{
	writeFile(in, example);
	fs::create_hard_link(in, dir / "hard");
	std::vector<fs::path> names = {in, dir.path() / "." / "prog.ihx", dir / "hard"};
#ifdef _WIN32
	// Names are not case-sensitive, and either slash separates them.
	names.push_back(dir / "PROG.IHX");
	names.push_back(fs::path(in).generic_string());
#else
	// Symbolic links need privileges on Windows.
	fs::create_symlink(in, dir / "symbolic");
	names.push_back(dir / "symbolic");
#endif
	for (const fs::path &same : names) {
		SCOPED_TRACE(same);
		Result run = runKolven({in.string(), same.string()}, "NAME\n");
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.console, lines(echo(in, same) + "error:" + same.string() + " is the object file\n"));
		EXPECT_EQ(readFile(in), example);
	}
}

// Names in several scripts, outside any one code page: on Windows they go
// by UTF-16 from the command line to the file system, on Linux as bytes,
// and the console shows them in UTF-8 when it is not a terminal.
struct Named {
	fs::path path;
	std::string text;  // as the console shows it
};

Named named(const fs::path &folder, const std::string &utf8)
{
	fs::path path = folder / fs::u8path(utf8);
	return {path, path.u8string()};
}

std::string echo(const Named &in, const Named &out)
{
	return banner + "Input file: " + in.text + "\nOutput file: " + out.text + "\n";
}

TEST_F(Conversion, PathsInAnyScript)
{
	const std::string program = programFile("TEST", closed("C9AB12"));
	for (const char *name : {"日本", "ł", "Ελληνικά", "😀", "é ł 日本 😀"}) {
		SCOPED_TRACE(name);
		fs::create_directory(dir / fs::u8path(name));
		Named object = named(dir / fs::u8path(name), std::string(name) + ".ihx");
		Named output = named(dir / fs::u8path(name), std::string(name) + ".83p");
		writeFile(object.path, example);
		Result run = runKolven({object.text, output.text}, "TEST\n");
		EXPECT_EQ(run.status, 0);
		EXPECT_EQ(run.console, lines(echo(object, output) + prompt));
		EXPECT_EQ(readFile(output.path), program);
	}
}

// Characters that a string replacement takes for a pattern ($&, $', $`,
// $1) stay as they are in every line that names a path.
TEST_F(Conversion, ErrorsNameThePathAsItIs)
{
	Named missing = named(dir.path(), "x$'y$`.hex");
	Named text = named(dir.path(), "a$&b$1.ihx");
	Named output = named(dir.path(), "$&.83p");
	writeFile(text.path, "hello\n");
	struct {
		const Named &object;
		std::string line;
	} cases[] = {
	    {missing, "error:can't open " + missing.text + "\n"},
	    {text, "error:" + text.text + " is not an object file\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.object.text);
		Result run = runKolven({c.object.text, output.text}, "TEST\n");
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.console, lines(echo(c.object, output) + c.line));
	}
}

TEST_F(Kolven, NoNameTurnsIntoAnother)
{
	// "ł" has a look-alike, "l", in the code pages of Western Europe.
	writeFile(in, example);
	writeFile(dir / "l.83p", "another program");
	Named object{in, in.u8string()};
	Named output = named(dir.path(), "ł.83p");
	EXPECT_EQ(runKolven({object.text, output.text}, "TEST\n").status, 0);
	EXPECT_EQ(readFile(output.path), programFile("TEST", closed("C9AB12")));
	EXPECT_EQ(readFile(dir / "l.83p"), "another program");

	// The removal after a failure removes the file named, and no other.
	writeFile(in, overLimit);
	Result run = runKolven({object.text, output.text}, "TEST\n");
	EXPECT_EQ(run.console, lines(echo(object, output) + prompt + "error:program too long in " + object.text + "\n"));
	EXPECT_FALSE(fs::exists(output.path));
	EXPECT_EQ(readFile(dir / "l.83p"), "another program");
}

TEST_F(Conversion, ErrorsNameThePathInAnyScript)
{
	fs::create_directory(dir / fs::u8path("日本"));
	Named object = named(dir / fs::u8path("日本"), "ł😀.ihx");
	Named missing = named(dir / fs::u8path("Ελληνικά"), "ł.83p");
	Named output = named(dir / fs::u8path("日本"), "ł😀.83p");
	Result run = runKolven({object.text, output.text}, "TEST\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.console, lines(echo(object, output) + "error:can't open " + object.text + "\n"));

	writeFile(object.path, example);
	run = runKolven({object.text, missing.text}, "TEST\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.console, lines(echo(object, missing) + "error:can't create " + missing.text + "\n"));

	Named same{object.path, (dir / fs::u8path("日本") / "." / fs::u8path("ł😀.ihx")).u8string()};
#ifdef _WIN32
	same.text = object.path.generic_u8string();  // the other slash
#endif
	run = runKolven({object.text, same.text}, "TEST\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.console, lines(echo(object, same) + "error:" + same.text + " is the object file\n"));
	EXPECT_EQ(readFile(object.path), example);
}

// The device is one made for the test, a full device of its own: a fault
// that removed it as root cannot remove the system's /dev/full.
TEST_F(Kolven, FullDeviceIsAWriteError)
{
#ifdef _WIN32
	GTEST_SKIP() << "Windows has no device that is always full";
#else
	fs::path full = dir / "full";
	if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
		GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
	// Many times the buffers in front of the device, and still within the limit.
	std::string big;
	for (unsigned address = 0; address < 0x6000; address += 16)
		big += record(address, std::string(32, '0'));
	for (const std::string &object : {example, big}) {
		SCOPED_TRACE(object.size());
		writeFile(in, object);
		Result run = runKolven({in.string(), full.string()}, "NAME\n");
		EXPECT_EQ(run.status, 255);
		EXPECT_EQ(run.console, echo(in, full) + prompt + "error:can't write " + full.string() + "\n");
		EXPECT_TRUE(fs::is_character_file(full));
	}
#endif
}

// After a failure no name holds a half-written program, and no link is
// removed; after a success the program is where the path leads.
TEST_F(Kolven, OutputThroughLinks)
{
	// A failure once the writer has handed the file most of a program.
	const std::string late = big() + "X0000000055CS\n" + ":0000000601\n";
	const std::string program = programFile("NAME", closed("C9AB12"));
	const fs::path target = dir / "target.83p";
	const fs::path other = dir / "other.83p";
	auto empty = [](const fs::path &p) { return fs::is_regular_file(p) && fs::file_size(p) == 0; };
	struct {
		const char *what;
		std::function<void()> make;
		std::function<void()> failed;
		std::function<void()> done;
	} cases[] = {
	    {"a plain file", [&] { writeFile(out, "an older program"); },
	     [&] { EXPECT_FALSE(fs::exists(fs::symlink_status(out))); },
	     [&] { EXPECT_EQ(readFile(out), program); }},
#ifndef _WIN32  // symbolic links need privileges on Windows
	    {"a symbolic link to a file",
	     [&] {
		     writeFile(target, "an older program");
		     fs::create_symlink(target, out);
	     },
	     [&] {
		     EXPECT_TRUE(fs::is_symlink(out));
		     EXPECT_TRUE(empty(target));
	     },
	     [&] {
		     EXPECT_TRUE(fs::is_symlink(out));
		     EXPECT_EQ(readFile(target), program);
	     }},
#endif
	    {"a hard link",
	     [&] {
		     writeFile(out, "an older program");
		     fs::create_hard_link(out, other);
	     },
	     [&] {
		     EXPECT_FALSE(fs::exists(out));
		     EXPECT_TRUE(empty(other));
	     },
	     [&] { EXPECT_EQ(readFile(other), program); }},
#ifndef _WIN32
	    {"a dangling link", [&] { fs::create_symlink(target, out); },
	     [&] {
		     EXPECT_TRUE(fs::is_symlink(out));
		     EXPECT_TRUE(!fs::exists(target) || empty(target));
	     },
	     [&] { EXPECT_EQ(readFile(target), program); }},
#endif
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		for (const fs::path &p : {out, target, other})
			fs::remove(p);
		c.make();
		fails(late, "error:unknown record type 06 in " + in.string() + "\n", 1);
		c.failed();
		for (const fs::path &p : {out, target, other})
			fs::remove(p);
		c.make();
		convert(example, "NAME\n");
		c.done();
	}
}

TEST_F(Conversion, NullDeviceAsOutput)
{
#ifdef _WIN32
	const fs::path null = "NUL";
#else
	const fs::path null = "/dev/null";
#endif
	writeFile(in, example);
	Result run = runKolven({in.string(), null.string()}, "NAME\n");
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.console, lines(echo(in, null) + prompt));
}

#ifdef _WIN32
// A port or the console as the output is refused before the prompt, as a
// terminal is on Linux; so is a name Windows takes for one.
TEST_F(Kolven, PortsAreRefusedBeforeThePrompt)
{
	writeFile(in, example);
	for (const fs::path &port : {fs::path("COM1"), fs::path("AUX"), dir / "aux.83p", dir / "com1.83p", fs::path("CON")}) {
		SCOPED_TRACE(port);
		Result run = runKolven({in.string(), port.string()}, "NAME\n");
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.console, lines(echo(in, port) + "error:can't create " + port.string() + "\n"));
	}
}

// Ctrl-C at the prompt ends the console's read before its handler runs:
// the run waits for the handler, which ends it, and keeps an existing
// program as it was.
TEST_F(Kolven, CtrlCAtThePromptKeepsTheOutput)
{
	writeFile(in, example);
	for (bool existed : {true, false}) {
		SCOPED_TRACE(existed ? "an older program" : "no file");
		fs::remove(out);
		if (existed)
			writeFile(out, "an older program");
		Result run = runProgram(ctrlcPath(), {in.string(), out.string()}, "", true);
		EXPECT_EQ(static_cast<unsigned>(run.status), 0xC000013Au);  // STATUS_CONTROL_C_EXIT
		if (existed)
			EXPECT_EQ(readFile(out), "an older program");
		else
			EXPECT_FALSE(fs::exists(out));
	}
}

// Started with no standard handles at all, it writes the program, with an
// empty name, and nothing else.
TEST_F(Kolven, NoStandardHandles)
{
	writeFile(in, example);
	Result run = runProgram(kolvenExe(), {in.string(), out.string()}, "", false);
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.console, "");
	EXPECT_EQ(readFile(out), programFile("", closed("C9AB12")));
	EXPECT_EQ(readFile(in), example);
}
#endif

// kolven with one call of the system failing, as tests/readfail.cpp
// chooses it by `fault` (on Windows, the build with its fault points),
// and `input` as its standard input.
Result withFault(const std::string &fault, const fs::path &object, const fs::path &output, const std::string &input,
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
	const std::string command = "KOLVEN_FAUTE=" + shellQuote(fault) + " LD_PRELOAD=" + shellQuote(KOLVEN_READFAIL) +
	                            " ASAN_OPTIONS=verify_asan_link_order=0 " + shellQuote(kolvenPath()) + " " +
	                            shellQuote(object.string()) + " " + shellQuote(output.string()) + " < " +
	                            shellQuote((dir / "stdin").string()) + " > " + shellQuote((dir / "console").string());
	int status = shell(command);
	return {status, readFile(dir / "console")};
#endif
}

// With any one call of the system failing, a run never removes or changes
// a file it should leave, never writes over the object file, and never
// ends with status 0 and a file that is not the program.
TEST_F(Kolven, AFailedCallLosesNothing)
{
	std::string largest;
	for (unsigned address = 0x9327; address <= 0xFFFF; address += 255)
		largest += record(address, std::string(2 * std::min(255u, 0x10000 - address), 'C'));
	// VIDE: left empty; DATEE: emptied through the file and dated 0, so
	// that make runs the rule again; PROGRAMME: the program, status 0.
	enum Sortie { GARDEE, ABSENTE, VIDE, DATEE, PROGRAMME };
	// Longer than the program, so that a truncate that does nothing shows.
	const std::string older = "an older program, longer than the new one: " + std::string(200, '.');
	const fs::path alias = dir / "alias.83p";
	struct {
		const char *fault;
		bool existed;   // an older program in the output
		bool hardLink;  // the output a hard link of the object file
		const std::string &object;
		int status;
		bool prompted;
		std::string line;
		Sortie left;
	} cases[] = {
	    // Emptying it: left as it was, or removed if this run made it.
	    {"ftruncate", true, false, example, 255, true, "error:can't write %o\n", GARDEE},
	    {"ftruncate", false, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    // A truncate that reports success and does nothing: the file is
	    // longer than what was written.
	    {"vain", true, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    // The object file's identity unknown when it is opened: not opened.
	    {"fstat:1", true, false, example, 1, false, "error:can't open %i\n", GARDEE},
	    // Its identity, or the object file's, unknown at the output's open: refused.
	    {"fstat:2", true, false, example, 1, false, "error:can't create %o\n", GARDEE},
	    {"fstat:2", false, false, example, 1, false, "error:can't create %o\n", VIDE},
	    {"fstat:2", false, true, example, 1, false, "error:can't create %o\n", GARDEE},
	    {"fstat:3", false, true, example, 1, false, "error:can't create %o\n", GARDEE},
	    // Whether the object file changed while it was read, unknown.
	    {"fstat:5", true, false, example, 1, true, "error:can't read %i\n", ABSENTE},
	    // The size of the file synced, and the last check of its name.
	    {"fstat:6", true, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    {"fstat:7", true, false, example, 255, true, "error:can't write %o\n", DATEE},
	    // The path as given, before the output is opened, once the name is
	    // in, and at the end.
	    {"stat:1", false, false, example, 1, false, "error:can't create %o\n", ABSENTE},
	    {"stat:2", true, false, example, 255, true, "error:can't write %o\n", GARDEE},
	    {"stat:3", true, false, example, 255, true, "error:can't write %o\n", DATEE},
	    {"fstatat:1", true, false, example, 1, false, "error:can't create %o\n", GARDEE},
	    {"fstatat:3", false, false, example, 255, true, "error:can't write %o\n", DATEE},
	    // Reading what it holds before the prompt, to compare it with the
	    // object file.
	    {"relecture:1", true, false, example, 1, false, "error:can't create %o\n", GARDEE},
	    // The read-back, the checksum's seek, the writes, the sync and the close.
	    {"relecture:2", true, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    {"courte:30000", false, false, largest, 255, true, "error:can't write %o\n", ABSENTE},
	    {"change", true, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    {"lseek:1", true, false, example, 1, false, "error:can't create %o\n", GARDEE},
	    {"lseek:2", false, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    {"zero", true, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    {"fsync", true, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    {"close", false, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    // A new output's folder synced after it; one that cannot be is no failure.
	    {"dossier", false, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    {"dossier", true, false, example, 0, true, "", PROGRAMME},
	    {"inval", false, false, example, 0, true, "", PROGRAMME},
	    // The name, before anything is emptied.
	    {"read:2", true, false, example, 1, true, "error:can't read standard input\n", GARDEE},
	    {"read:0", false, false, example, 1, true, "error:can't read standard input\n", ABSENTE},
	};
	for (const auto &c : cases) {
#ifdef _WIN32
		if (std::strncmp(c.fault, "ftruncate", 9) != 0 && std::strncmp(c.fault, "read:", 5) != 0)
			continue;  // the only fault points of the Windows build
#endif
		SCOPED_TRACE(std::string(c.fault) + (c.hardLink ? ", a hard link" : c.existed ? ", an older output" : ""));
		fs::remove(out);
		fs::remove(alias);
		writeFile(in, c.object);
		const fs::path output = c.hardLink ? alias : out;
		if (c.hardLink)
			fs::create_hard_link(in, alias);
		else if (c.existed)
			writeFile(out, older);
		Result run = withFault(c.fault, in, output, "ABCDEF\n", dir);
		std::string line = c.line;
		if (line.find("%o") != std::string::npos)
			line.replace(line.find("%o"), 2, output.string());
		if (line.find("%i") != std::string::npos)
			line.replace(line.find("%i"), 2, in.string());
		EXPECT_EQ(run.status, c.status);
		EXPECT_EQ(run.console, lines(echo(in, output) + (c.prompted ? prompt : "") + line));
		EXPECT_EQ(readFile(in), c.object);
		if (c.hardLink)
			continue;  // the output is the object file, checked above
		switch (c.left) {
		case GARDEE:
			EXPECT_EQ(readFile(out), c.existed ? older : "");
			break;
		case ABSENTE:
			EXPECT_FALSE(fs::exists(out));
			break;
		case VIDE:
			EXPECT_EQ(readFile(out), "");
			break;
		case DATEE:
			EXPECT_EQ(readFile(out), "");
			EXPECT_EQ(modified(out), 0);
			break;
		case PROGRAMME:
			EXPECT_EQ(readFile(out), programFile("ABCDEF", closed("C9AB12")));
			break;
		}
	}
}

// The same with no fault: the shim itself changes nothing.
TEST_F(Kolven, TheFaultShimAloneChangesNothing)
{
	writeFile(in, example);
	Result run = withFault("", in, out, "ABCDEF\n", dir);
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(readFile(out), programFile("ABCDEF", closed("C9AB12")));
}

// An output that holds what the object file begins with is the object
// file reached another way (two mounts of one file system, a FUSE file
// system without stable identities) or a copy of it: refused, untouched.
TEST_F(Kolven, OutputThatHoldsTheObjectIsTheObjectFile)
{
	const std::string object = pastABlock();
	const struct {
		const char *what;
		std::string output;
		bool refused;
	} cases[] = {
	    {"a copy", object, true},
	    {"a copy with more after it", object + "more", true},
	    {"its first byte", ":", true},
	    {"its first block", object.substr(0, 65536), true},
	    {"an older program", "**TI83**\x1A\x0A", false},
	    {"the same beginning, then other bytes", object.substr(0, 100) + "X", false},
	    {"empty", "", false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		writeFile(in, object);
		writeFile(out, c.output);
		Result run = runKolven({in.string(), out.string()}, "NAME\n");
		if (c.refused) {
			EXPECT_EQ(run.status, 1);
			EXPECT_EQ(run.console, lines(echo(in, out) + "error:" + out.string() + " is the object file\n"));
			EXPECT_EQ(readFile(out), c.output);
		} else {
			EXPECT_EQ(run.status, 0) << run.console;
		}
		EXPECT_EQ(readFile(in), object);
	}
}

#ifndef _WIN32
// A device stays after a failure; this one is made for the test, so that a
// fault cannot remove the system's.
TEST_F(Kolven, DeviceIsNeverRemoved)
{
	fs::path null = dir / "null";
	if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
		GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
	writeFile(in, overLimit);
	Result run = runKolven({in.string(), null.string()}, "NAME\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_TRUE(fs::is_character_file(null));
}

TEST_F(Kolven, OutputThatCannotSeekIsRefusedBeforeThePrompt)
{
	writeFile(in, example);
	ASSERT_EQ(mkfifo(out.c_str(), 0644), 0);
	Result run = runKolven({in.string(), out.string()}, "NAME\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.console, echo(in, out) + "error:can't create " + out.string() + "\n");
	EXPECT_TRUE(fs::is_fifo(out));
}

// The output may be written but not removed: it is left empty.
TEST_F(Kolven, OutputThatCannotBeRemovedIsEmptied)
{
	writeFile(in, overLimit);
	writeFile(out, "an older program");
	std::string command = shellQuote(kolvenPath()) + " " + shellQuote(in.string()) + " " + shellQuote(out.string());
	if (geteuid() == 0) {
		// As root a folder's permissions do not hold: run as nobody, who
		// owns the file and not the folder.
		if (shell("command -v setpriv > /dev/null") != 0)
			GTEST_SKIP() << "setpriv not found: cannot run as another user";
		ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
		command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + command;
	} else {
		fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::remove);
	}
	int status = shell("echo NAME | " + command + " > /dev/null");
	fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::add);
	EXPECT_EQ(status, 1);
	EXPECT_TRUE(fs::is_regular_file(out));
	EXPECT_EQ(readFile(out), "");
}

// Every signal that ends a process by default and can be caught, but for
// those that only a fault of the program itself raises.
std::vector<int> endingSignals()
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

// Starts kolven with `args`, its standard input the FIFO `name` (made if
// missing), and waits for its prompt; `feed` is the FIFO's other end.
pid_t startAtPrompt(const std::vector<std::string> &args, const fs::path &name, const fs::path &console, int &feed)
{
	if (!fs::exists(name) && mkfifo(name.c_str(), 0644) != 0)
		throw std::runtime_error("cannot make a FIFO");
	fs::remove(console);  // the prompt waited for is this run's
	pid_t pid = startKolven(args, name, console);
	feed = open(name.c_str(), O_WRONLY);
	for (int waited = 0; readFile(console).find(prompt) == std::string::npos; waited++) {
		if (feed < 0 || waited == 50000)
			throw std::runtime_error("no prompt: " + readFile(console));
		usleep(200);
	}
	return pid;
}

// The output's name removed, or given to another file, once the name is
// in and the conversion has begun: the program is lost, the run says so
// when it ends, and whatever the name leads to then is left alone.
TEST_F(Kolven, OutputGoneDuringTheConversionIsAWriteError)
{
	const fs::path fifo = dir / "object";
	writeFile(dir / "name", "NAME\n");
	ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
	for (bool replaced : {false, true}) {
		SCOPED_TRACE(replaced ? "replaced" : "removed");
		fs::remove(out);
		pid_t pid = startKolven({fifo.string(), out.string()}, dir / "name", dir / "console");
		FILE *object = std::fopen(fifo.c_str(), "w");
		ASSERT_NE(object, nullptr);
		// More than a block, so that the run goes on to the prompt and the
		// conversion, and then waits for the rest.
		std::fputs((big() + "X0000000055CS\n").c_str(), object);
		for (int i = 0; i < 10000; i++)
			std::fputs(":00000001FF\n", object);
		std::fflush(object);
		while (!fs::exists(out) || fs::file_size(out) == 0)
			usleep(1000);
		fs::remove(out);
		if (replaced)
			writeFile(out, "another file");
		std::fclose(object);  // the run ends
		int status = waitFor(pid);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
		EXPECT_EQ(readFile(dir / "console"), echo(fifo, out) + prompt + "error:can't write " + out.string() + "\n");
		if (replaced)
			EXPECT_EQ(readFile(out), "another file");
		else
			EXPECT_FALSE(fs::exists(out));
	}
}

// An object file rewritten while the run waits at the prompt (an
// assembler run again, a make rule beside this one) would give a program
// of neither version: the run ends with can't read, and removes the
// output, as after any failure that comes after the prompt.
TEST_F(Kolven, ObjectChangedAtThePromptIsUnreadable)
{
	const std::string object = pastABlock(example);
	std::string same = object;
	same[same.size() - 16] = '8';  // the same length, other bytes
	const struct {
		const char *what;
		std::string now;
	} cases[] = {
	    {"emptied", ""},
	    {"rewritten, shorter", example},
	    {"rewritten, longer", object + object},
	    {"rewritten, the same length", same},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		writeFile(in, object);
		writeFile(out, "an older program");
		fs::remove(dir / "name");
		int feed;
		pid_t pid = startAtPrompt({in.string(), out.string()}, dir / "name", dir / "console", feed);
		usleep(50000);  // past the file system's clock step, so that the times differ
		writeFile(in, c.now);
		ASSERT_EQ(write(feed, "NAME\n", 5), 5);
		close(feed);
		int status = waitFor(pid);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
		EXPECT_EQ(readFile(dir / "console"), echo(in, out) + prompt + "error:can't read " + in.string() + "\n");
		EXPECT_FALSE(fs::exists(out));
		EXPECT_EQ(readFile(in), c.now);
	}
}

// An output that another run holds (two make rules, two terminals) is
// refused before anything is touched.
TEST_F(Kolven, OutputInUseByAnotherRunIsRefused)
{
	writeFile(in, example);
	writeFile(out, "an older program");
	int held = open(out.c_str(), O_RDONLY);
	ASSERT_GE(held, 0);
	ASSERT_EQ(flock(held, LOCK_EX), 0);
	Result run = runKolven({in.string(), out.string()}, "NAME\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.console, lines(echo(in, out) + "error:" + out.string() + " is in use by another run\n"));
	EXPECT_EQ(readFile(out), "an older program");
	close(held);
	EXPECT_EQ(convert(example, "NAME\n"), programFile("NAME", closed("C9AB12"))) << "free again";
}

// Two runs started together on one output: each ends with its program
// written, or refused; the file is never one that no completed run wrote.
TEST_F(Kolven, TwoRunsOnOneOutputNeverMix)
{
	const fs::path other = dir / "other.ihx";
	const std::string mine = pastABlock(example), theirs = pastABlock(":020000000102FB\n");
	writeFile(in, mine);
	writeFile(other, theirs);
	writeFile(dir / "one", "ONE\n");
	writeFile(dir / "two", "TWO\n");
	const std::string first = convert(mine, "ONE\n");
	const std::string second = (writeFile(in, theirs), convert(theirs, "TWO\n"));
	writeFile(in, mine);
	for (int i = 0; i < 40; i++) {
		fs::remove(out);
		pid_t a = startKolven({in.string(), out.string()}, dir / "one", dir / "console1");
		pid_t b = startKolven({other.string(), out.string()}, dir / "two", dir / "console2");
		int sa = waitFor(a), sb = waitFor(b);
		bool oka = WIFEXITED(sa) && WEXITSTATUS(sa) == 0, okb = WIFEXITED(sb) && WEXITSTATUS(sb) == 0;
		for (const auto &[ok, console] : {std::pair{oka, dir / "console1"}, std::pair{okb, dir / "console2"}}) {
			if (!ok) {
				EXPECT_NE(readFile(console).find("is in use by another run"), std::string::npos) << readFile(console);
			}
		}
		const std::string left = fs::exists(out) ? readFile(out) : "(none)";
		EXPECT_TRUE((oka && left == first) || (okb && left == second)) << "round " << i << ": " << oka << okb;
	}
}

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

// The object file reached through two mounts of one file system (the
// upper layer and the merged folder of an overlay, a FUSE passthrough and
// the folder under it): the output's identity differs, its bytes do not.
// Refused before the prompt, for a run that would convert and for one
// that would be refused after it, and the object stays as it was.
TEST_F(Kolven, ObjectThroughTwoMountsIsTheObjectFile)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "mounting needs root";
	const std::string overlap = ":0100000001FE\n:0100000002FD\n";
	for (const char *d : {"L", "U", "W", "M", "src", "mnt"})
		fs::create_directory(dir / d);
	const Montage overlay("mount -t overlay overlay -o lowerdir=" + shellQuote((dir / "L").string()) +
	                          ",upperdir=" + shellQuote((dir / "U").string()) + ",workdir=" +
	                          shellQuote((dir / "W").string()) + " " + shellQuote((dir / "M").string()),
	                      dir / "M");
	const Montage fuse("bindfs " + shellQuote((dir / "src").string()) + " " + shellQuote((dir / "mnt").string()),
	                   dir / "mnt");
	if (!overlay.monte && !fuse.monte)
		GTEST_SKIP() << "neither an overlay nor bindfs (FUSE) can be mounted here";
	struct {
		const Montage &montage;
		const char *objet, *sortie;
	} cases[] = {
	    {overlay, "U/prog.ihx", "M/prog.ihx"},
	    {overlay, "M/prog.ihx", "U/prog.ihx"},
	    {fuse, "src/prog.ihx", "mnt/prog.ihx"},
	    {fuse, "mnt/prog.ihx", "src/prog.ihx"},
	    {fuse, "mnt/alias.ihx", "mnt/prog.ihx"},  // a hard link inside the mount
	};
	for (const auto &c : cases) {
		if (!c.montage.monte)
			continue;
		for (const std::string &object : {example, overlap}) {
			SCOPED_TRACE(std::string(c.objet) + " as " + c.sortie + (object == example ? "" : ", records that overlap"));
			const fs::path objet = dir / c.objet, sortie = dir / c.sortie;
			fs::remove(dir / "mnt" / "alias.ihx");
			writeFile(dir / (c.objet[0] == 'M' || c.objet[0] == 'U' ? "U" : "src") / "prog.ihx", object);
			if (std::string(c.objet).find("alias") != std::string::npos)
				fs::create_hard_link(dir / "mnt" / "prog.ihx", objet);
			Result run = runKolven({objet.string(), sortie.string()}, "NAME\n");
			EXPECT_EQ(run.status, 1);
			EXPECT_EQ(run.console, lines(echo(objet, sortie) + "error:" + sortie.string() + " is the object file\n"));
			EXPECT_EQ(readFile(objet), object);
		}
	}
}

// An interruption during the conversion ends the run as the signal would,
// and leaves nothing of the program, nor the older one it replaced.
TEST_F(Kolven, InterruptedConversionLeavesNoFile)
{
	const fs::path fifo = dir / "object";
	const fs::path name = dir / "name";
	writeFile(name, "NAME\n");
	ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
	for (int sig : endingSignals()) {
		SCOPED_TRACE(strsignal(sig));
		writeFile(out, "an older program");
		pid_t pid = startKolven({fifo.string(), out.string()}, name, dir / "console");
		// The object file arrives through a FIFO: the run waits for more of
		// it with part of the program written, once a whole block is in and
		// a word has ended the group of records.
		FILE *object = std::fopen(fifo.c_str(), "w");
		ASSERT_NE(object, nullptr);
		std::fputs(big().c_str(), object);
		std::fputs("X0000000055CS\n", object);
		for (int i = 0; i < 10000; i++)
			std::fputs(":00000001FF\n", object);
		std::fflush(object);
		while (fs::file_size(out) == 0 || readFile(out) == "an older program")
			usleep(1000);
		kill(pid, sig);
		int status = waitFor(pid);
		std::fclose(object);
		EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
		EXPECT_FALSE(fs::exists(out));
	}
}

// At the prompt, every such signal leaves an existing output as it was,
// and removes one the run created.
TEST_F(Kolven, EverySignalAtThePromptLeavesTheOutputAsItWas)
{
	writeFile(in, example);
	for (int sig : endingSignals()) {
		for (bool existed : {true, false}) {
			SCOPED_TRACE(std::string(strsignal(sig)) + (existed ? ", an older program" : ", no file"));
			fs::remove(out);
			if (existed)
				writeFile(out, "an older program");
			int feed;
			pid_t pid = startAtPrompt({in.string(), out.string()}, dir / "name", dir / "console", feed);
			kill(pid, sig);
			int status = waitFor(pid);
			close(feed);
			EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
			if (existed)
				EXPECT_EQ(readFile(out), "an older program");
			else
				EXPECT_FALSE(fs::exists(out));
		}
	}
}

// One ignored when the run starts (nohup, a background job) stays ignored:
// sent at the prompt, it does not stop the run.
TEST_F(Kolven, IgnoredSignalStaysIgnored)
{
	writeFile(in, example);
	const fs::path name = dir / "name";
	ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
	for (int sig : {SIGHUP, SIGTERM, SIGABRT, SIGRTMIN}) {
		SCOPED_TRACE(strsignal(sig));
		fs::remove(out);
		fs::remove(dir / "console");
		std::fflush(nullptr);
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			int input = open(name.c_str(), O_RDONLY);
			int console = open((dir / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			if (input < 0 || console < 0 || dup2(input, 0) < 0 || dup2(console, 1) < 0)
				_exit(127);
			std::signal(sig, SIG_IGN);
			execl(kolvenPath().c_str(), "kolven", in.c_str(), out.c_str(), static_cast<char *>(nullptr));
			_exit(127);
		}
		int feed = open(name.c_str(), O_WRONLY);
		ASSERT_GE(feed, 0);
		while (readFile(dir / "console").find(prompt) == std::string::npos)
			usleep(200);
		kill(pid, sig);
		usleep(50000);
		ASSERT_EQ(write(feed, "NAME\n", 5), 5);
		close(feed);
		int status = waitFor(pid);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
		EXPECT_EQ(readFile(out), programFile("NAME", closed("C9AB12")));
	}
}

TEST_F(Kolven, InterruptedAtThePromptLeavesTheOutputAsItWas)
{
	writeFile(in, example);
	for (bool existed : {true, false}) {
		SCOPED_TRACE(existed ? "an older program" : "no file");
		fs::remove(out);
		if (existed)
			writeFile(out, "an older program");
		int terminal;
		pid_t pid = promptOnTerminal(terminal);
		ASSERT_EQ(write(terminal, "\x03", 1), 1);  // Ctrl-C
		int status = waitFor(pid);
		close(terminal);
		EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
		if (existed)
			EXPECT_EQ(readFile(out), "an older program");
		else
			EXPECT_FALSE(fs::exists(out));
	}
}

// The output's name removed, or given to another file, while the run waits
// for the name: the program is lost, and the run says so; whatever the
// name leads to now is left alone.
TEST_F(Kolven, OutputGoneAtThePromptIsAWriteError)
{
	writeFile(in, example);
	for (bool replaced : {false, true}) {
		SCOPED_TRACE(replaced ? "replaced" : "removed");
		fs::remove(out);
		int terminal;
		pid_t pid = promptOnTerminal(terminal);
		fs::remove(out);
		if (replaced)
			writeFile(out, "another file");
		ASSERT_EQ(write(terminal, "NAME\n", 5), 5);
		EXPECT_EQ(readUntil(terminal, ""), "NAME\r\nerror:can't write " + out.string() + "\r\n");
		int status = waitFor(pid);
		close(terminal);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
		if (replaced)
			EXPECT_EQ(readFile(out), "another file");
		else
			EXPECT_FALSE(fs::exists(out));
	}
}

// A FIFO as the output is refused without being opened: a process that
// waits to write into it goes on waiting, and its reader still gets it all.
TEST_F(Kolven, FifoOutputIsNotDisturbed)
{
	writeFile(in, example);
	ASSERT_EQ(mkfifo(out.c_str(), 0644), 0);
	std::fflush(nullptr);
	pid_t writer = fork();
	ASSERT_GE(writer, 0);
	if (writer == 0) {
		int d = open(out.c_str(), O_WRONLY);  // waits for a reader
		_exit(d >= 0 && write(d, "message", 7) == 7 ? 0 : 1);
	}
	Result run = runKolven({in.string(), out.string()}, "NAME\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.console, echo(in, out) + "error:can't create " + out.string() + "\n");
	usleep(100000);
	EXPECT_EQ(waitpid(writer, nullptr, WNOHANG), 0) << "the writer was let go";
	// Not to wait for ever on a writer that has gone.
	int d = open(out.c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(d, 0);
	struct pollfd ready = {d, POLLIN, 0};
	char got[16];
	ssize_t n = poll(&ready, 1, 5000) == 1 ? read(d, got, sizeof got) : 0;
	close(d);
	if (n <= 0)
		kill(writer, SIGKILL);
	EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "message");
	int status = waitFor(writer);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The cleanup removes the file this run wrote, in the directory it was
// opened in, however the directories of the path are swapped meanwhile.
TEST_F(Kolven, CleanupFollowsNoSwappedDirectory)
{
	const fs::path p = dir / "p", q = dir / "q";
	fs::create_directory(p);
	fs::create_directory(q);
	if (renameat2(AT_FDCWD, p.c_str(), AT_FDCWD, q.c_str(), RENAME_EXCHANGE) != 0)
		GTEST_SKIP() << "renameat2 cannot exchange here: " << std::strerror(errno);
	const fs::path output = p / "out.83p";
	writeFile(in, overLimit);  // fails once the name is in
	writeFile(p / "mark", "");  // tells the directory first at p from the other
	int lost = 0;
	for (int run = 0; run < 300; run++) {
		// The victim: the other directory's file of the same name.
		writeFile(q / "out.83p", "not this run's");
		int feed;
		pid_t pid = startAtPrompt({in.string(), output.string()}, dir / "name", dir / "console", feed);
		std::atomic<bool> swapping{true};
		std::thread swapper([&] {
			while (swapping)
				renameat2(AT_FDCWD, p.c_str(), AT_FDCWD, q.c_str(), RENAME_EXCHANGE);
		});
		ASSERT_EQ(write(feed, "NAME\n", 5), 5);
		close(feed);
		int status = waitFor(pid);
		swapping = false;
		swapper.join();
		// Too long, or the path as given led to the other directory's file
		// when the name was in.
		EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 1 || WEXITSTATUS(status) == 255)) << status;
		if (!fs::exists(p / "mark")) {
			ASSERT_EQ(renameat2(AT_FDCWD, p.c_str(), AT_FDCWD, q.c_str(), RENAME_EXCHANGE), 0);
		}
		if (fs::exists(p / "out.83p") || readFile(q / "out.83p") != "not this run's")
			lost++;
	}
	EXPECT_EQ(lost, 0);
}

// When the name is in, the path as given must still lead to the output
// opened: its directory moved away and another put in its place, or the
// output renamed away, nothing is written, and what each name leads to is
// left as it is; a new output is removed if its name in the directory
// opened is still its own.
TEST_F(Kolven, OutputMovedAtThePromptIsLeftAsItWas)
{
	writeFile(in, example);
	const fs::path d = dir / "d", moved = dir / "moved";
	const fs::path output = d / "out.83p", aside = d / "aside.83p";
	const std::string older = "an older program";
	auto directoryMoved = [&] {
		fs::rename(d, moved);
		fs::create_directory(d);
		writeFile(output, "DECOY");
	};
	auto outputRenamed = [&] {
		fs::rename(output, aside);
		writeFile(output, "another file");
	};
	struct {
		const char *what;
		bool existed;
		std::function<void()> move;
		std::function<void()> check;
	} cases[] = {
	    {"its directory moved, an older output", true, directoryMoved,
	     [&] {
		     EXPECT_EQ(readFile(output), "DECOY");
		     EXPECT_EQ(readFile(moved / "out.83p"), older);
	     }},
	    {"its directory moved, a new output", false, directoryMoved,
	     [&] {
		     EXPECT_EQ(readFile(output), "DECOY");
		     EXPECT_FALSE(fs::exists(moved / "out.83p"));
	     }},
	    {"renamed away, an older output", true, outputRenamed,
	     [&] {
		     EXPECT_EQ(readFile(aside), older);
		     EXPECT_EQ(readFile(output), "another file");
	     }},
	    {"renamed away, a new output", false, outputRenamed,
	     [&] {
		     EXPECT_TRUE(fs::is_regular_file(aside) && fs::file_size(aside) == 0);
		     EXPECT_EQ(readFile(output), "another file");
	     }},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		fs::remove_all(d);
		fs::remove_all(moved);
		fs::create_directory(d);
		if (c.existed)
			writeFile(output, older);
		int feed;
		pid_t pid = startAtPrompt({in.string(), output.string()}, dir / "name", dir / "console", feed);
		c.move();
		ASSERT_EQ(write(feed, "NAME\n", 5), 5);
		close(feed);
		int status = waitFor(pid);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
		EXPECT_EQ(readFile(dir / "console"), echo(in, output) + prompt + "error:can't write " + output.string() + "\n");
		c.check();
	}
}

// A read that fails after part of the first block is found before the
// prompt, and an existing output is left as it was.
TEST_F(Kolven, FailedFirstReadLeavesTheOutputAlone)
{
	writeFile(in, example);
	writeFile(out, "an older program");
	Result run = withFault("bloc", in, out, "NAME\n", dir);
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.console, echo(in, out) + "error:can't read " + in.string() + "\n");
	EXPECT_EQ(readFile(out), "an older program");
}

// A path the system cannot check when the run ends (longer than PATH_MAX,
// though its folder part and its name are not) is refused before the
// prompt, with nothing created.
TEST_F(Kolven, APathTooLongToCheckIsRefusedUpFront)
{
	writeFile(in, example);
	std::string folder = dir.path().string();
	while (folder.size() < 4000)
		folder += "/.";
	const std::string name(200, 'p');
	const std::string output = folder + "/" + name;
	ASSERT_GT(output.size(), 4096u);
	Result run = runKolven({in.string(), output}, "NAME\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.console, echo(in, output) + "error:can't create " + output + "\n");
	EXPECT_FALSE(fs::exists(dir / name));
}

// Standard input as a non-blocking pipe is waited on, and one not open for
// reading (as nohup can leave it) has ended: an empty name.
TEST_F(Kolven, NameFromAnyStandardInput)
{
	writeFile(in, example);
	int tube[2];
	ASSERT_EQ(pipe(tube), 0);
	ASSERT_EQ(fcntl(tube[0], F_SETFL, O_NONBLOCK), 0);
	std::fflush(nullptr);
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		int console = open((dir / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (console < 0 || dup2(tube[0], 0) < 0 || dup2(console, 1) < 0)
			_exit(127);
		close(tube[1]);
		execl(kolvenPath().c_str(), "kolven", in.c_str(), out.c_str(), static_cast<char *>(nullptr));
		_exit(127);
	}
	close(tube[0]);
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	auto pipe = std::signal(SIGPIPE, SIG_IGN);  // a program that did not wait has closed its end
	EXPECT_EQ(write(tube[1], "SLOW\n", 5), 5);
	std::signal(SIGPIPE, pipe);
	close(tube[1]);
	int status = waitFor(pid);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(readFile(out), programFile("SLOW", closed("C9AB12")));

	EXPECT_EQ(shell(kolvenCommand() + " " + shellQuote(in.string()) + " " + shellQuote(out.string()) +
	                " 0>" + shellQuote((dir / "written").string()) + " > /dev/null"),
	          0);
	EXPECT_EQ(readFile(out), programFile("", closed("C9AB12")));
}

// A terminal in raw mode sends CR for Enter and no line feed: CR ends the
// word, and nothing more is waited for.
TEST_F(Kolven, RawTerminalEndsTheNameAtCarriageReturn)
{
	writeFile(in, example);
	int terminal;
	pid_t pid = promptOnTerminal(terminal);
	struct termios brut;
	ASSERT_EQ(tcgetattr(terminal, &brut), 0);
	cfmakeraw(&brut);
	ASSERT_EQ(tcsetattr(terminal, TCSANOW, &brut), 0);
	ASSERT_EQ(write(terminal, "RAW\r", 4), 4);
	int status = waitFor(pid);
	close(terminal);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(readFile(out), programFile("RAW", closed("C9AB12")));
}

// A run that writes without end (here a stand-in for such a fault) stops
// at the tests' file-size limit, whichever way the tests start it.
TEST(Bounds, ARunawayWriteStopsAtTheLimit)
{
	TempDir dir;
	Result run = runProgram(KOLVEN_SANSFIN, {"in", (dir / "out").string()}, "", true);
	EXPECT_NE(run.status, 0);
	ASSERT_TRUE(fs::exists(dir / "out"));
	EXPECT_LE(fs::file_size(dir / "out"), static_cast<std::uintmax_t>(fileLimit));
	EXPECT_GT(fs::file_size(dir / "out"), static_cast<std::uintmax_t>(fileLimit / 2));
}

// A name is read no further than the byte that ends it: runs can take
// their names from one pipe, or one file, in turn.
TEST_F(Conversion, RunsTakeTheirNamesInTurn)
{
	writeFile(in, example);
	writeFile(dir / "names", "\n FIRST SECOND\n");
	const std::string run = kolvenCommand() + " " + shellQuote(in.string()) + " ";
	const std::string both = "{ " + run + shellQuote((dir / "one.83p").string()) + " && " + run +
	                         shellQuote((dir / "two.83p").string()) + "; } > /dev/null";
	for (const std::string &line : {"printf 'ONE\\nTWO\\n' | " + both, "printf 'ONE TWO' | " + both,
	                                both + " < " + shellQuote((dir / "names").string())}) {
		SCOPED_TRACE(line);
		EXPECT_EQ(shell(line), 0);
		const bool file = line.find("names") != std::string::npos;
		EXPECT_EQ(readFile(dir / "one.83p"), programFile(file ? "FIRST" : "ONE", closed("C9AB12")));
		EXPECT_EQ(readFile(dir / "two.83p"), programFile(file ? "SECOND" : "TWO", closed("C9AB12")));
	}

	// A word is read no further than 4,096 bytes: the next run starts there.
	writeFile(dir / "names", "NAME" + std::string(4092, 'A') + "REST\n");
	EXPECT_EQ(shell(both + " < " + shellQuote((dir / "names").string())), 0);
	EXPECT_EQ(readFile(dir / "one.83p"), programFile("NAMEAAAA", closed("C9AB12")));
	EXPECT_EQ(readFile(dir / "two.83p"), programFile("REST", closed("C9AB12")));
}

// From a terminal the rest of the line is dropped: the next program to read
// the terminal, here the shell, gets the next line, not PROG.
TEST_F(Kolven, TheRestOfATerminalLineIsDropped)
{
	writeFile(in, example);
	const std::string command = shellQuote(kolvenPath()) + " " + shellQuote(in.string()) + " " +
	                            shellQuote(out.string()) + " > /dev/null; read next; echo \"next=$next.\"";
	std::fflush(nullptr);
	int terminal;
	pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
		_exit(127);
	}
	ASSERT_EQ(write(terminal, "MY PROG\n", 8), 8);
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	ASSERT_EQ(write(terminal, "NEXT\n", 5), 5);
	std::string said = readUntil(terminal, "next=");
	said += readUntil(terminal, ".");
	int status = waitFor(pid);
	close(terminal);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	EXPECT_NE(said.find("next=NEXT."), std::string::npos) << said;
	EXPECT_EQ(readFile(out), programFile("MY", closed("C9AB12")));
}

// A terminal as the output cannot seek: refused, and left as it is.
TEST_F(Kolven, TerminalOutputIsRefused)
{
	writeFile(in, example);
	int master, slave;
	char name[256];
	ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
	Result run = runKolven({in.string(), name}, "NAME\n");
	close(slave);
	close(master);
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.console, echo(in, name) + "error:can't create " + std::string(name) + "\n");
}

TEST_F(Kolven, ClosedConsolePipeDoesNotStopTheConversion)
{
	writeFile(in, big());
	writeFile(dir / "name", "NAME\n");
	int console[2];
	ASSERT_EQ(pipe(console), 0);
	close(console[0]);  // no reader: every message fails with EPIPE
	pid_t pid = startKolven({in.string(), out.string()}, dir / "name", "", -1, console[1]);
	close(console[1]);
	int status = waitFor(pid);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	EXPECT_EQ(readFile(out), programFile("NAME", closed(std::string(0x8000, '7'))));
}

// A closed standard stream reads as empty and writes nowhere: the object
// file cannot take its place.
TEST_F(Kolven, ClosedStandardStreams)
{
	writeFile(in, big());
	const std::string program = programFile("", closed(std::string(0x8000, '7')));
	const std::string command =
	    shellQuote(kolvenPath()) + " " + shellQuote(in.string()) + " " + shellQuote(out.string());
	for (const char *closing : {"<&-", "<&- >&-", "<&- >&- 2>&-"}) {
		SCOPED_TRACE(closing);
		fs::remove(out);
		EXPECT_EQ(shell(command + " " + closing), 0);
		EXPECT_EQ(readFile(out), program);
	}
	EXPECT_EQ(shell(command + " <&- > " + shellQuote((dir / "console").string())), 0);
	EXPECT_EQ(readFile(dir / "console"), echo(in, out) + prompt);
}

TEST_F(Conversion, InputThatNeverEndsAWord)
{
	writeFile(in, example);
	const std::string command = kolvenCommand() + " " + shellQuote(in.string()) + " " + shellQuote(out.string());
	EXPECT_EQ(shell(command + " < /dev/zero > /dev/null"), 0);
	EXPECT_EQ(readFile(out), programFile("", closed("C9AB12")));
}

// On a terminal a path cannot send it control sequences, nor fake a line.
TEST_F(Kolven, ControlCharactersInPaths)
{
	struct {
		const char *name;
		const char *shown;
	} cases[] = {
	    {"\x1B]0;x\a\x1B[2J\nerror:fake.ihx", "?]0;x??[2J?error:fake.ihx"},
	    // C1 controls, raw and in UTF-8, and bytes that are no UTF-8; valid
	    // UTF-8 is shown as it is.
	    {"caf\xC3\xA9\x9B" "2J\xC2\x9B" "31m\xFF\xE2\x82.ihx", "caf\xC3\xA9?2J?31m???.ihx"},
	    // The edges: a space, ~, U+00A0, U+07FF, U+0800, U+D7FF, U+E000,
	    // U+FFFD, U+10000 and U+10FFFF are shown; DEL, U+009F, a lone 80, an
	    // overlong C1 BF and E0 9F BF, the first and last surrogates, a code
	    // point past U+10FFFF and F5 are not.
	    {" ~\xC2\xA0\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF.ihx",
	     " ~\xC2\xA0\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF.ihx"},
	    {"\x7F\xC2\x9F\x80\xC1\xBF\xE0\x9F\xBF\xED\xA0\x80\xED\xBF\xBF\xF4\x90\x80\x80\xF5.ihx",
	     "???????????????????.ihx"},
	    // C1 leads no character: 9B after it is CSI, shown raw it would
	    // start a control sequence.
	    {"x\xC1\x9B\x80\x80.ihx", "x????.ihx"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.shown);
		const fs::path odd = dir / c.name;
		const std::string shown = (dir / c.shown).string();
		int terminal;
		pid_t pid = startOnTerminal({odd.string(), out.string()}, terminal);
		EXPECT_EQ(readUntil(terminal, ""), crlf(banner + "Input file: " + shown + "\nOutput file: " +
		                                        out.string() + "\nerror:can't open " + shown + "\n"));
		waitFor(pid);
		close(terminal);

		Result run = runKolven({odd.string(), out.string()}, "NAME\n");
		EXPECT_EQ(run.console, echo(odd, out) + "error:can't open " + odd.string() + "\n");
	}
}
#endif

}  // namespace
