// Interruptions: every signal that ends a run, at the prompt and during the
// conversion, one ignored from the start, and the limits a run meets.
#include "e2e.h"

namespace {

#ifdef _WIN32
// Ctrl-C at the prompt ends the console's read before its handler runs:
// the run waits for the handler, which ends it, and keeps an existing
// program as it was.
TEST_F(Kolven, CtrlCAtThePromptKeepsTheOutput)
{
	stoppedAtThePrompt([&] {
		Result run = withFault("ctrlc", in, out, "", dir);
		EXPECT_EQ(static_cast<unsigned>(run.status), 0xC000013Au);  // STATUS_CONTROL_C_EXIT
	});
}
#endif

#ifndef _WIN32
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
		FILE *object = fdopen(fifoWriter(fifo), "w");
		ASSERT_NE(object, nullptr);
		std::fputs(big().c_str(), object);
		std::fputs("X0000000055CS\n", object);
		for (int i = 0; i < 10000; i++)
			std::fputs(":00000001FF\n", object);
		std::fflush(object);
		waitUntil([&] { return fs::file_size(out) != 0 && readFile(out) != "an older program"; }, "part of the program");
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
	for (int sig : endingSignals()) {
		SCOPED_TRACE(strsignal(sig));
		stoppedAtThePrompt([&] {
			int feed;
			pid_t pid = startAtPrompt({in.string(), out.string()}, dir / "name", dir / "console", feed);
			kill(pid, sig);
			int status = waitFor(pid);
			close(feed);
			EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
		});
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
			boundChild();
			std::signal(sig, SIG_IGN);
			execl(kolvenPath().c_str(), "kolven", in.c_str(), out.c_str(), static_cast<char *>(nullptr));
			_exit(127);
		}
		int feed = fifoWriter(name);
		waitForPrompt(dir / "console");
		kill(pid, sig);  // discarded as it is sent, being ignored
		ASSERT_EQ(write(feed, "NAME\n", 5), 5);
		close(feed);
		int status = waitFor(pid);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
		EXPECT_EQ(readFile(out), programFile("NAME", closed("C9AB12")));
	}
}

// Ctrl-C typed at a terminal's prompt, as a user stops a run.
TEST_F(Kolven, InterruptedAtThePromptLeavesTheOutputAsItWas)
{
	stoppedAtThePrompt([&] {
		int terminal;
		pid_t pid = promptOnTerminal(terminal);
		ASSERT_EQ(write(terminal, "\x03", 1), 1);  // Ctrl-C
		int status = waitFor(pid);
		close(terminal);
		EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
	});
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
#endif

}  // namespace
