// Standard input and output: the name from any input, a terminal and its
// modes, closed streams, and the paths shown on a terminal.
#include "e2e.h"

namespace {

#ifdef _WIN32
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

#ifndef _WIN32
// Standard input as a non-blocking pipe is waited on, and one not open for
// reading (as nohup can leave it) has ended: an empty name.
TEST_F(Kolven, NameFromAnyStandardInput)
{
	writeFile(in, example);
	int feed;
	pid_t pid = startOnEmptyPipe(feed);
	waitUntil([&] { return inPoll(pid); }, "the run to wait for its input");
	auto pipe = std::signal(SIGPIPE, SIG_IGN);  // a program that did not wait has closed its end
	EXPECT_EQ(write(feed, "SLOW\n", 5), 5);
	std::signal(SIGPIPE, pipe);
	close(feed);
	int status = waitFor(pid);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(readFile(out), programFile("SLOW", closed("C9AB12")));

	EXPECT_EQ(shell(kolvenCommand() + " " + shellQuote(in.string()) + " " + shellQuote(out.string()) +
	                " 0>" + shellQuote((dir / "written").string()) + " > /dev/null"),
	          0);
	EXPECT_EQ(readFile(out), programFile("", closed("C9AB12")));
}

// A non-blocking input with nothing in it is waited on, not spun on: the
// run is found asleep in poll, and stays there until its input comes.
TEST_F(Kolven, ANonBlockingInputIsWaitedOnWithoutSpinning)
{
	writeFile(in, example);
	int feed;
	pid_t pid = startOnEmptyPipe(feed);
	waitUntil([&] { return inPoll(pid); }, "the run to wait in poll");
	EXPECT_FALSE(within(std::chrono::milliseconds(200), [&] { return !inPoll(pid); })) << "the run left its wait with nothing to read";
	EXPECT_EQ(write(feed, "IDLE\n", 5), 5);
	close(feed);
	int status = waitFor(pid);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(readFile(out), programFile("IDLE", closed("C9AB12")));
}

// The rest of a terminal's line is dropped as far as it has come, and no
// further, when a read on the way was interrupted: with the fault shim,
// which takes a pipe for a terminal and interrupts the read after the
// name's word, the run ends while the pipe is still open.
TEST_F(Kolven, AnInterruptedReadLeavesTheLineAsFarAsItCame)
{
	writeFile(in, example);
	int feed;
	auto environment = shim();
	environment.push_back({"KOLVEN_FAUTE", "terminal+entree@ligne"});  // the read after "NAME "
	pid_t pid = startOnEmptyPipe(feed, environment);
	ASSERT_EQ(write(feed, "NAME REST", 9), 9);
	int status = 0;
	bool ended = within(deadline, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
	close(feed);
	if (!ended)
		status = waitFor(pid);
	EXPECT_TRUE(ended) << "the run waited for more of the line";
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	EXPECT_EQ(readFile(out), programFile("NAME", closed("C9AB12")));
}

// A wait for the rest of a terminal's line that a signal interrupts is
// made again: the line is dropped all the same, and what follows it stays
// for the shell.  The shim takes a file for a terminal, so that what the
// run left of it can be read after it.
TEST_F(Kolven, AnInterruptedWaitStillDropsTheLine)
{
	writeFile(in, example);
	writeFile(dir / "typed", "NAME REST\nNEXT\n");
	const std::string command = "{ KOLVEN_FAUTE=terminal+poll@ligne " + shimShell() + shellQuote(kolvenPath()) + " " +
	                            shellQuote(in.string()) + " " + shellQuote(out.string()) +
	                            " > /dev/null; cat > " + shellQuote((dir / "left").string()) + "; } < " +
	                            shellQuote((dir / "typed").string());
	EXPECT_EQ(shell(command), 0);
	EXPECT_EQ(readFile(out), programFile("NAME", closed("C9AB12")));
	EXPECT_EQ(readFile(dir / "left"), "NEXT\n");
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

// From a terminal the rest of the line is dropped: the next program to read
// the terminal, here the shell, gets the next line, not PROG.  The line
// ends where the terminal ends it, at LF or, with CR kept as it is typed,
// at CR, and at nothing else.
TEST_F(Kolven, TheRestOfATerminalLineIsDropped)
{
	writeFile(in, example);
	const struct {
		const char *what;
		const char *stty;  // the terminal's setting
		std::string typed, then;
	} cases[] = {
	    {"Enter as a line feed", "", "MY PROG\n", "NEXT\n"},
	    {"Enter as a carriage return", "stty -icrnl; ", "MY PROG\rNEXT\n", ""},
	    {"a NUL in the rest of the line", "", std::string("MY PR\0OG\n", 9), "NEXT\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		fs::remove(out);
		// Nothing is typed before the terminal is set: its input is read
		// as the setting stands when it comes.
		const std::string command = std::string(c.stty) + "echo set; " + shellQuote(kolvenPath()) + " " +
		                            shellQuote(in.string()) + " " + shellQuote(out.string()) +
		                            " > /dev/null; read next; echo \"next=$next.\"";
		std::fflush(nullptr);
		int terminal;
		pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			boundChild();
			execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
			_exit(127);
		}
		readUntil(terminal, "set");
		ASSERT_EQ(write(terminal, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
		// The line is dropped before the conversion: once the program is
		// written whole, what is typed next is the shell's.
		const std::string program = programFile("MY", closed("C9AB12"));
		waitUntil([&] { return fs::exists(out) && readFile(out) == program; }, "the program");
		ASSERT_EQ(write(terminal, c.then.data(), c.then.size()), static_cast<ssize_t>(c.then.size()));
		std::string said = readUntil(terminal, "next=");
		said += readUntil(terminal, ".");
		int status = waitFor(pid);
		close(terminal);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
		EXPECT_NE(said.find("next=NEXT."), std::string::npos) << said;
		EXPECT_EQ(readFile(out), programFile("MY", closed("C9AB12")));
	}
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

// A closed standard stream reads as empty and writes nowhere: the object
// file cannot take its place.  The object is read on after the prompt, so
// that one opened as descriptor 0 would give the name.
TEST_F(Kolven, ClosedStandardStreams)
{
	writeFile(in, pastABlock());
	const std::string program = programFile("", closed(std::string(0x8000, '7') + "55"));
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
	// Standard error closed and named as the output: the null device took
	// its place, not the object file, which stays as it was.
	EXPECT_EQ(shell("echo NAME | " + shellQuote(kolvenPath()) + " " + shellQuote(in.string()) + " /dev/stderr 2>&- > " +
	                shellQuote((dir / "console").string())),
	          0)
	    << readFile(dir / "console");
	EXPECT_EQ(readFile(in), pastABlock());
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
