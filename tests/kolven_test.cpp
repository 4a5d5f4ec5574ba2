// The built program, run as a process: arguments, standard input, console
// text, exit status and the bytes of the file it writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support.h"

namespace {

const std::string banner = "KOLVEN converter v1.0\n(c) 2026 the KOLVEN authors\n";
const std::string prompt = "program name (max.8 chars): ";
const std::string example = ":03000000C9AB1277\n:00000001FF\n";

// Console text as the platform ends its lines.
std::string lines(const std::string &text)
{
#ifdef _WIN32
	std::string crlf;
	for (char c : text)
		crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
	return crlf;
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

	// Runs with `object` and expects the failure `line` with `status`.
	void fails(const std::string &object, const std::string &line, int status)
	{
		writeFile(in, object);
		Result run = runKolven({in.string(), out.string()}, "NAME\n");
		EXPECT_EQ(run.status, status);
		EXPECT_EQ(run.console, lines(echo(in, out) + prompt + line));
	}
};

TEST_F(Kolven, WorkedExample)
{
	std::string f = convert(example, "TEST\n");
	EXPECT_EQ(hex(f),
	          "2A 2A 54 49 38 33 2A 2A 1A 0A 00 43 6F 6D 6D 65 6E 74 3A 20 61 73 73 65 6D 62 6C 79 20 70 72 6F "
	          "67 72 61 6D 6D 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 20 00 0B 00 11 00 05 54 45 53 54 "
	          "00 00 00 00 11 00 0F 00 43 39 41 42 31 32 3F D4 3F 30 30 30 30 3F D4 08 06");
	EXPECT_EQ(dataSum(f), 0x0608u);
}

TEST_F(Kolven, TooFewArguments)
{
	const std::vector<std::string> cases[] = {{}, {(dir / "prog.ihx").string()}};
	for (const auto &args : cases) {
		SCOPED_TRACE(args.size());
		Result run = runKolven(args, "NAME\n");
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.console, lines(banner + "Syntax: KOLVEN <OBJect file> <.83P file>\n"));
		EXPECT_TRUE(fs::is_empty(dir.path()));
	}
}

TEST_F(Kolven, ThirdArgumentIsIgnored)
{
	writeFile(in, example);
	fs::path third = dir / "third";
	Result run = runKolven({in.string(), out.string(), third.string()}, "TEST\n");
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.console, lines(echo(in, out) + prompt));
	EXPECT_EQ(readFile(out), programFile("TEST", closed("C9AB12")));
	EXPECT_FALSE(fs::exists(third));
}

TEST_F(Kolven, MissingObjectFile)
{
	Result run = runKolven({in.string(), out.string()}, "NAME\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.console, lines(echo(in, out) + "error:can't open " + in.string() + "\n"));
	EXPECT_FALSE(fs::exists(out));
}

TEST_F(Kolven, OutputCannotBeCreated)
{
	writeFile(in, example);
	fs::path nowhere = dir / "missing" / "prog.83p";
	Result run = runKolven({in.string(), nowhere.string()}, "NAME\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.console, lines(echo(in, nowhere) + "error:can't create " + nowhere.string() + "\n"));
}

TEST_F(Kolven, NameField)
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

TEST_F(Kolven, SameBodyFromEveryToolsRecords)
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

TEST_F(Kolven, LongestProgramFits)
{
	std::string data(65509, 'A');
	std::string f = convert(":00000000" + data + "CS\n", "MAX\n");
	EXPECT_EQ(f, programFile("MAX", closed(data)));
	EXPECT_EQ(f.size(), 74u + 65509 + 9);
}

TEST_F(Kolven, TooLongProgramLeavesNoFile)
{
	writeFile(out, "an older program");
	fails(":00000000" + std::string(65510, 'A') + "CS\n", "error:program too long in " + in.string() + "\n", 1);
	EXPECT_FALSE(fs::exists(out));
}

TEST_F(Kolven, RecordThatGoesBackLeavesNoFile)
{
	writeFile(out, "an older program");
	fails(":0100000001FE\n:0100020002FB\n:0100010003FB\n:00000001FF\n",
	      "error:records out of order in " + in.string() + "\n", 1);
	EXPECT_FALSE(fs::exists(out));
}

std::string record(unsigned address, const std::string &data)
{
	char head[10];
	std::snprintf(head, sizeof head, ":%02X%04X00", static_cast<unsigned>(data.size() / 2), address);
	return head + data + "CS\n";
}

// A gap's zero digits count against the limit of 65,509 digits like any other.
TEST_F(Kolven, GapsCountAgainstTheLimit)
{
	const std::string tooLong = "error:program too long in " + in.string() + "\n";
	const std::string first = record(0, "01");
	// 2 + 2 * 32752 + 2 digits, and one from a record with no byte count.
	const std::string fits = first + record(0x7FF1, "02") + ":00000000ACS\n";
	EXPECT_EQ(convert(fits, "MAX\n"), programFile("MAX", closed("01" + std::string(65504, '0') + "02A")));

	struct {
		const char *what;
		std::string object;
		std::string line;
	} cases[] = {
	    {"a byte more", first + record(0x7FF2, "02") + ":00000000ACS\n", tooLong},
	    {"passed inside the gap", first + record(0x8000, "02"), tooLong},
	    {"a gap of gigabytes", first + ":02000004FFFFFC\n" + record(0, "02"), tooLong},
	    // 65,520 digits pass the limit before the closing sequence is written.
	    {"going back once past the limit", ":00000000" + std::string(65520, 'A') + "CS\n" + first + first, tooLong},
	    {"going back before the limit", first + first + ":00000000" + std::string(65520, 'A') + "CS\n",
	     "error:records out of order in " + in.string() + "\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		fails(c.object, c.line, 1);
		EXPECT_FALSE(fs::exists(out));
	}
}

TEST_F(Kolven, OutputIsNeverTheObjectFile)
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

// POSIX opens a directory and fails its first read; Windows refuses to open it.
TEST_F(Kolven, DirectoryAsObjectFileIsRefused)
{
	writeFile(out, "an older program");
	Result run = runKolven({dir.path().string(), out.string()}, "NAME\n");
	EXPECT_EQ(run.status, 1);
#ifdef _WIN32
	EXPECT_EQ(run.console, lines(echo(dir.path(), out) + "error:can't open " + dir.path().string() + "\n"));
	EXPECT_EQ(readFile(out), "an older program");
#else
	EXPECT_EQ(run.console, lines(echo(dir.path(), out) + prompt + "error:can't read " + dir.path().string() + "\n"));
	EXPECT_FALSE(fs::exists(out));
#endif
}

TEST_F(Kolven, FullDeviceIsAWriteError)
{
#ifdef _WIN32
	GTEST_SKIP() << "Windows has no device that is always full";
#endif
	std::string big;
	while (big.size() < (4u << 20))
		big += ":00000000" + std::string(32, '0') + "F0\n";
	for (const std::string &object : {example, big}) {
		SCOPED_TRACE(object.size());
		writeFile(in, object);
		Result run = runKolven({in.string(), "/dev/full"}, "NAME\n");
		EXPECT_EQ(run.status, 255);
		EXPECT_EQ(run.console, lines(echo(in, "/dev/full") + prompt + "error:can't write /dev/full\n"));
		EXPECT_TRUE(fs::exists("/dev/full"));
	}
}

}  // namespace
