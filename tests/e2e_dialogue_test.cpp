// The conversion as the console gives it: what is accepted and written, the
// lines and statuses of its failures, the name read, the paths shown.
#include "e2e.h"

namespace {

// The 89 bytes of the worked example, as the writer's test spells them out.
TEST_F(Conversion, WorkedExample)
{
	std::string f = convert(example, "TEST\n");
	EXPECT_EQ(hex(f), hex(programFile("TEST", closed("C9AB12"))));
	EXPECT_EQ(f.size(), 89u);
	EXPECT_EQ(dataSum(f), 0x0608u);
}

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
	// sdcc's own start-up code, linked at 0: a restart vector, another
	// apart from it, and the code at 0100h.
	const std::string startup = ":03000000C3000139\n:01000800C92E\n:01010000C935\n:00000001FF\n";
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
	    {"linked at 0, not a raw binary", {in, out}, &startup,
	     "error:program starts at 0000h, not 9327h, in " + in.string() + "\n", true, 1, Output::Removed, out},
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
		std::string typed;
		std::string field;
	} cases[] = {
	    {"ABC\n", "ABC"},
	    {std::string("AB\0CD\n", 6), std::string("AB\0CD", 5)},  // a zero byte is no blank: the word goes on
	    {"ABCDEFGH\n", "ABCDEFGH"},
	    {"ABCDEFGHIJ\n", "ABCDEFGH"},
	    {"hello\n", "hello"},
	    {"", ""},
	    {"\n\n   \r\n\tNAME\n", "NAME"},
	    {"AB CD\n", "AB"},
	    {"LAST", "LAST"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(hex(c.typed));
		EXPECT_EQ(hex(convert(example, c.typed)), hex(programFile(c.field, closed("C9AB12"))));
	}
}

// n bytes of blanks, carriage returns among them.
static std::string blanks(std::size_t n)
{
	std::string b;
	while (b.size() < n)
		b += " \r\n\t\v\f"[b.size() % 6];
	return b;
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
	    // Ended by a Ctrl-Z more than a block before the file's end: the
	    // rest is never read, and that is no sign of a file cut short.
	    code + ":00000001FF\n\x1A" + std::string(100000, 'x'),
	    // Behind more than two blocks of blanks of every kind, all read
	    // before the prompt and read again after it.
	    blanks(140000) + code + ":00000001FF\n",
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

#ifndef _WIN32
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

TEST_F(Conversion, InputThatNeverEndsAWord)
{
	writeFile(in, example);
	const std::string command = kolvenCommand() + " " + shellQuote(in.string()) + " " + shellQuote(out.string());
	EXPECT_EQ(shell(command + " < /dev/zero > /dev/null"), 0);
	EXPECT_EQ(readFile(out), programFile("", closed("C9AB12")));
}
#endif

}  // namespace
