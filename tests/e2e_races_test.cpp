// The files changed while a run goes on: the output removed, moved or
// locked, the object rewritten, two runs at once, a folder swapped.
#include "e2e.h"

#include <memory>

namespace {

#ifndef _WIN32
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
		FILE *object = fdopen(fifoWriter(fifo), "w");
		ASSERT_NE(object, nullptr);
		// More than a block, so that the run goes on to the prompt and the
		// conversion, and then waits for the rest.
		std::fputs((big() + "X0000000055CS\n").c_str(), object);
		for (int i = 0; i < 10000; i++)
			std::fputs(":00000001FF\n", object);
		std::fflush(object);
		waitUntil([&] { return fs::exists(out) && fs::file_size(out) != 0; }, "part of the program");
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

// Where flock cannot lock the output (ENOLCK), an open file description
// lock takes its place: one another run holds is in use as a flock is,
// and a free output converts.
TEST_F(Kolven, OutputLockedOtherwiseWhereFlockCannotLockIsRefused)
{
	writeFile(in, example);
	writeFile(out, "an older program");
	int held = open(out.c_str(), O_RDWR);
	ASSERT_GE(held, 0);
	struct flock l = {};
	l.l_type = F_WRLCK;
	l.l_whence = SEEK_SET;
	ASSERT_EQ(fcntl(held, F_OFD_SETLK, &l), 0);
	Result run = withFault("sansflock", in, out, "NAME\n", dir);
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.console, lines(echo(in, out) + "error:" + out.string() + " is in use by another run\n"));
	EXPECT_EQ(readFile(out), "an older program");
	close(held);
	run = withFault("sansflock", in, out, "NAME\n", dir);
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(readFile(out), programFile("NAME", closed("C9AB12"))) << "free again";
}

// The tests' FUSE file system (tests/sansverrou.c), `src` passed through
// at `mnt` for the length of a test, or why it is not (`pourquoi`).
struct SansVerrou {
	const fs::path src, mnt;
	std::string pourquoi;
	const Montage montage;

	explicit SansVerrou(const fs::path &dir) : src(dir / "src"), mnt(dir / "mnt"), montage(commande(), mnt)
	{
		if (pourquoi.empty() && !montage.monte)
			pourquoi = "a FUSE file system cannot be mounted here";
	}

private:
	// The command that mounts it, or one that fails once `pourquoi` is said.
	std::string commande()
	{
#ifndef KOLVEN_SANSVERROU
		pourquoi = "the tests' FUSE file system was not built: not found: fuse3 (libfuse3-dev)";
		return "false";
#else
		if (geteuid() != 0) {
			pourquoi = "mounting needs root";
			return "false";
		}
		fs::create_directory(src);
		fs::create_directory(mnt);
		return shellQuote(KOLVEN_SANSVERROU) + " " + shellQuote(src.string()) + " " + shellQuote(mnt.string());
#endif
	}
};

// On a file system that refuses flock (ENOLCK), a FUSE file system of the
// tests' own: the open file description lock keeps runs apart as flock
// does elsewhere.  One another process holds is in use, and two runs
// started together never leave a file that no completed run wrote.
TEST_F(Kolven, RunsThroughAFileSystemWithoutFlockSeeEachOther)
{
	const SansVerrou fuse(dir.path());
	if (!fuse.pourquoi.empty())
		GTEST_SKIP() << fuse.pourquoi;
	const fs::path sortie = fuse.mnt / "prog.83p";
	writeFile(sortie, "an older program");
	int held = open(sortie.c_str(), O_RDWR);
	ASSERT_GE(held, 0);
	ASSERT_NE(flock(held, LOCK_EX | LOCK_NB), 0) << "the file system takes flock";
	EXPECT_EQ(errno, ENOLCK);
	struct flock l = {};
	l.l_type = F_WRLCK;
	l.l_whence = SEEK_SET;
	ASSERT_EQ(fcntl(held, F_OFD_SETLK, &l), 0);
	writeFile(in, example);
	Result run = runKolven({in.string(), sortie.string()}, "NAME\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.console, lines(echo(in, sortie) + "error:" + sortie.string() + " is in use by another run\n"));
	EXPECT_EQ(readFile(sortie), "an older program");
	close(held);
	twoRunsNeverMix(sortie, 20);
}

// A file system that an error turns read-only while the run waits at the
// prompt (errors=remount-ro, through the same FUSE file system): nothing
// can be written or emptied, and the output keeps what it held.
TEST_F(Kolven, AFileSystemTurnedReadOnlyAtThePromptKeepsTheOutput)
{
	const SansVerrou fuse(dir.path());
	if (!fuse.pourquoi.empty())
		GTEST_SKIP() << fuse.pourquoi;
	const fs::path sortie = fuse.mnt / "prog.83p";
	writeFile(in, example);
	writeFile(sortie, "an older program");
	int feed;
	pid_t pid = startAtPrompt({in.string(), sortie.string()}, dir / "name", dir / "console", feed);
	writeFile(fuse.src / "LECTURE-SEULE", "");
	ASSERT_EQ(write(feed, "NAME\n", 5), 5);
	close(feed);
	int status = waitFor(pid);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
	EXPECT_EQ(readFile(dir / "console"), echo(in, sortie) + prompt + "error:can't write " + sortie.string() + "\n");
	EXPECT_EQ(readFile(fuse.src / "prog.83p"), "an older program");
}

// Two runs started together on one output: each ends with its program
// written, or refused; the file is never one that no completed run wrote.
TEST_F(Kolven, TwoRunsOnOneOutputNeverMix)
{
	twoRunsNeverMix(out, 40);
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
#endif

// An object file rewritten while the run waits at the prompt (an
// assembler run again, a make rule beside this one) would give a program
// of neither version: the run ends with can't read, and removes the
// output, as after any failure that comes after the prompt.  The object
// is checked by its size and its times (its change time too, which a
// write moves and no copy that keeps the write time puts back), and by
// the bytes read before the prompt, for times that do not tell.
TEST_F(Kolven, ObjectChangedAtThePromptIsUnreadable)
{
	const std::string object = pastABlock(example);
	std::string same = object;
	same[same.size() - 16] = '8';  // the same length, other bytes
	std::string head = object;
	head[9] = head[9] == '0' ? '1' : '0';  // a digit of the first record, read before the prompt
	std::string tail = object;
	tail[object.size() - example.size() + 9] = '1';  // one of the last block's, read after it only
	// An object whose first block is carriage returns alone, and all of it
	// read before the prompt: a byte of its second block, or of its first.
	const std::string blanks = std::string(70000, '\r') + example;
	std::string blanksRewritten = blanks;
	blanksRewritten[70000 + 9] = '0';
	const std::string recordFirst = ":00000001FF\n" + blanks.substr(12);
	enum Temps {
		NOUVEAUX,   // the times a rewrite gives
		REMIS,      // its modification time put back, as touch -r or a copy with -p does
		FIGES,      // as they were, as a clock of whole seconds gives them for a rewrite within the second
		SECONDES,   // the same, on a file system whose times count whole seconds (ext4 made with
		            // 128-byte inodes, as FAT and HFS+ do): no time put back
	};
	const struct {
		const char *what;
		std::string now;
		Temps temps = NOUVEAUX;
		const std::string *before = nullptr;  // the object at the start, if not `object`
	} cases[] = {
	    {"emptied", ""},
	    {"rewritten, shorter", example},
	    {"rewritten, longer", object + object},
	    {"rewritten, the same length", same},
	    {"rewritten, the same length and time", same, REMIS},
	    {"its first block rewritten, the same length and time", head, REMIS},
	    {"its last block rewritten, the same length and time", tail, REMIS},
	    {"its first block rewritten, the same length, the times unchanged", head, FIGES},
	    {"behind a block of blanks, rewritten the same length, the times unchanged", blanksRewritten, FIGES,
	     &blanks},
	    {"its blanks rewritten into a record, the same length, the times unchanged", recordFirst, FIGES, &blanks},
	    {"on a file system of whole seconds, its first block rewritten within the second", head, SECONDES},
	};
#ifndef _WIN32
	const fs::path image = dir / "ext4.img", point = dir / "ext4";
	std::string sansSecondes;  // why no file system of whole seconds is here
	std::unique_ptr<Montage> ext4;
	fs::create_directory(point);
	if (geteuid() != 0)
		sansSecondes = "mounting a file system needs root";
	else if (shell("truncate -s 8M " + shellQuote(image.string()) + " && mkfs.ext4 -q -F -I 128 " +
	               shellQuote(image.string()) + " 2>/dev/null") != 0)
		sansSecondes = "cannot make an ext4 file system with 128-byte inodes (mkfs.ext4)";
	else if (!(ext4 = std::make_unique<Montage>("mount -o loop " + shellQuote(image.string()) + " " +
	                                                shellQuote(point.string()), point))->monte)
		sansSecondes = "loop devices cannot be mounted here";
#endif
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		fs::path objet = in, sortie = out;
#ifdef _WIN32
		if (c.temps == FIGES || c.temps == SECONDES) {
			std::printf("skipped: %s: no shim, nor file system of whole seconds, here\n", c.what);
			continue;
		}
#else
		if (c.temps == SECONDES) {
			if (!sansSecondes.empty()) {
				std::printf("skipped: %s: %s\n", c.what, sansSecondes.c_str());
				continue;
			}
			objet = point / in.filename();
			sortie = point / out.filename();
		}
#endif
		for (int attempt = 0;; attempt++) {
			ASSERT_LT(attempt, 10) << "never rewritten within the second";
			writeFile(objet, c.before ? *c.before : object);
			writeFile(sortie, "an older program");
#ifndef _WIN32
			if (c.temps == FIGES) {
				setenv("KOLVEN_FAUTE", "figee", 1);
				for (const auto &[nom, valeur] : shim())
					setenv(nom, valeur.c_str(), 1);
			}
#endif
			HeldAtPrompt run(objet, sortie, dir / "console");
#ifndef _WIN32
			unsetenv("KOLVEN_FAUTE");
			for (const auto &variable : shim())
				unsetenv(variable.first);
#endif
			if (c.temps != SECONDES)
				pastTheTimeOf(objet, dir / "probe");  // so that the times differ
			const WriteTime avant(objet);
			const auto was = fs::last_write_time(objet);
			writeFile(objet, c.now);
			if (c.temps == REMIS)
				avant.putBack(objet);
			const auto now = fs::last_write_time(objet);
			const unsigned status = run.answer("NAME\n");
			if (c.temps == SECONDES) {
				using std::chrono::duration_cast;
				using std::chrono::seconds;
				if (duration_cast<seconds>(now.time_since_epoch()) != duration_cast<seconds>(was.time_since_epoch()))
					continue;  // a second went by: the times tell, and the case is not this one
				EXPECT_EQ(now, was) << "the times count whole seconds";
			}
			EXPECT_EQ(status, 1u);
			EXPECT_EQ(readFile(dir / "console"),
			          lines(echo(objet, sortie) + prompt + "error:can't read " + objet.string() + "\n"));
			EXPECT_FALSE(fs::exists(sortie));
			EXPECT_EQ(readFile(objet), c.now);
			break;
		}
	}
}

}  // namespace
