// What becomes of the output: devices, links, failed calls of the system,
// the object file reached another way, paths that cannot be checked.
#include "e2e.h"

namespace {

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
#endif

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
	    // And a size that says what was written: the older bytes after the
	    // program are found by the read-back, which reads to the end.
	    {"menteur", true, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    // The object file's identity unknown when it is opened: not opened.
	    {"objet@ouverture", true, false, example, 1, false, "error:can't open %i\n", GARDEE},
	    // Its identity, or the object file's, unknown at the output's open: refused.
	    {"fstat@invite", true, false, example, 1, false, "error:can't create %o\n", GARDEE},
	    {"fstat@invite", false, false, example, 1, false, "error:can't create %o\n", DATEE},
	    {"fstat@invite", false, true, example, 1, false, "error:can't create %o\n", GARDEE},
	    // A new output refused whose name cannot be removed: left empty, and
	    // dated, as one is after a failure once the name is in.
	    {"objet@invite+unlinkat", false, false, example, 1, false, "error:can't create %o\n", DATEE},
	    {"relecture@ecriture+unlinkat", false, false, example, 255, true, "error:can't write %o\n", DATEE},
	    {"objet@invite", false, true, example, 1, false, "error:can't create %o\n", GARDEE},
	    // Whether the object file changed while it was read, unknown.
	    {"objet@ecriture", true, false, example, 1, true, "error:can't read %i\n", ABSENTE},
	    // The size of the file synced, and the last check of its name.
	    {"fstat@sync", true, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    {"fstat@fermee", true, false, example, 255, true, "error:can't write %o\n", DATEE},
	    // The path as given, before the output is opened, once the name is
	    // in, and at the end.
	    {"stat@ouverture", false, false, example, 1, false, "error:can't create %o\n", ABSENTE},
	    {"stat@nom", true, false, example, 255, true, "error:can't write %o\n", GARDEE},
	    {"stat@fermee", true, false, example, 255, true, "error:can't write %o\n", DATEE},
	    // The path leads nowhere at the end: what the folder opened holds is
	    // no longer at that name, and is not this run's to clean up.
	    {"disparu@fermee", true, false, example, 255, true, "error:can't write %o\n", PROGRAMME},
	    {"fstatat@ouverture", true, false, example, 1, false, "error:can't create %o\n", GARDEE},
	    // A new output's exclusive creation failing otherwise than because
	    // it exists: refused, and never opened without the exclusion.
	    {"creation", false, false, example, 1, false, "error:can't create %o\n", ABSENTE},
	    {"fstatat@fermee", false, false, example, 255, true, "error:can't write %o\n", DATEE},
	    // Reading what it holds before the prompt, to compare it with the
	    // object file.
	    {"relecture@invite", true, false, example, 1, false, "error:can't create %o\n", GARDEE},
	    // The read-back, the checksum's seek, the writes, the sync and the close.
	    {"relecture@ecriture", true, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    {"courte:30000", false, false, largest, 255, true, "error:can't write %o\n", ABSENTE},
	    // A read interrupted is made again, and an end found after it is
	    // the end: the older output reads as empty, and so does the read-back.
	    {"interrompue", true, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    {"interrompue", false, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    {"change", true, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    {"lseek@invite", true, false, example, 1, false, "error:can't create %o\n", GARDEE},
	    {"lseek@ecriture", false, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    {"zero", true, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    // The same after an interrupted read of the name, whose EINTR a
	    // write of nothing must not be taken for.
	    {"terminal+entree@nom+zero", true, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    // After a failed write, no seek, write or read of the output follows.
	    {"seule", true, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    {"fsync", true, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    // Its size, once synced: a byte another process added after the
	    // read-back.
	    {"ajout", true, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    {"close", false, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    // A new output's folder synced after it; one that cannot be is no failure.
	    {"dossier", false, false, example, 255, true, "error:can't write %o\n", ABSENTE},
	    {"dossier", true, false, example, 0, true, "", PROGRAMME},
	    {"inval", false, false, example, 0, true, "", PROGRAMME},
	    // The object read again at the prompt, interrupted: read again.
	    {"reprise", true, false, example, 0, true, "", PROGRAMME},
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

#ifndef _WIN32
// A failure whose cleanup cannot truncate the output either (a failing
// disk, a FUSE file system), or whose truncate says it did and did nothing
// (vain, menteur): every byte written is overwritten with zeros, so that
// no name of the file, a hard link or a symbolic link's target, keeps a
// program or a part of one, and the file is dated 1970.
TEST_F(Kolven, ACleanupThatCannotTruncateWritesZeros)
{
	const fs::path alias = dir / "alias.83p", target = dir / "target.83p";
	enum Nom { LIEN, SYMBOLIQUE, NOUVELLE };  // a hard link, a symbolic link, one to a new file
	for (const char *truncate : {"ftruncate@ecriture", "vain", "menteur"})
	for (const char *first : {"zero", "relecture@ecriture", "change", "fsync", "close", "stat@fermee", "fstat@sync"}) {
		for (Nom nom : {LIEN, SYMBOLIQUE, NOUVELLE}) {
			SCOPED_TRACE(std::string(first) + "+" + truncate +
			             (nom == LIEN ? ", a hard link" : nom == SYMBOLIQUE ? ", a symbolic link" : ", a link to a new file"));
			for (const fs::path &p : {out, alias, target})
				fs::remove(p);
			writeFile(in, example);
			const fs::path other = nom == LIEN ? alias : target;
			if (nom == LIEN) {
				writeFile(out, "an older program");
				fs::create_hard_link(out, alias);
			} else {
				if (nom == SYMBOLIQUE)
					writeFile(target, "an older program");
				fs::create_symlink(target, out);
			}
			Result run = withFault(std::string(first) + "+" + truncate, in, out, "ABCDEF\n", dir);
			EXPECT_EQ(run.status, 255) << run.console;
			for (const fs::path &p : {out, other}) {
				if (!fs::exists(p))
					continue;
				const std::string left = readFile(p);
				if (truncate[0] == 'f') {
					EXPECT_FALSE(left.empty()) << p << ": truncated, so the cleanup's truncate did not fail";
				}
				EXPECT_EQ(left.find_first_not_of('\0'), std::string::npos) << p << " holds " << left.size() << " bytes";
				EXPECT_EQ(modified(p), 0) << p;
			}
			EXPECT_TRUE(fs::exists(other));
		}
	}
	// The zeros failing too, as on a full disk: the run still ends, with
	// its status, and leaves what the cleanup reached.
	writeFile(in, example);
	fs::remove(out);
	Result run = withFault("relecture@ecriture+ftruncate@ecriture+pwrite", in, out, "ABCDEF\n", dir);
	EXPECT_EQ(run.status, 255) << run.console;
	// Zeros that make no progress end the cleanup too; a write of them
	// that a signal interrupted is made again.
	fs::remove(out);
	run = withFault("relecture@ecriture+ftruncate@ecriture+nulle", in, out, "ABCDEF\n", dir);
	EXPECT_EQ(run.status, 255) << run.console;
	fs::remove(alias);
	writeFile(out, "an older program");
	fs::create_hard_link(out, alias);
	run = withFault("relecture@ecriture+ftruncate@ecriture+suspendue", in, out, "ABCDEF\n", dir);
	EXPECT_EQ(run.status, 255) << run.console;
	const std::string left = readFile(alias);
	EXPECT_FALSE(left.empty());
	EXPECT_EQ(left.find_first_not_of('\0'), std::string::npos) << "the output holds " << left.size() << " bytes";
}
#endif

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
	// One whose first block holds line ends alone: compared all the same.
	const std::string lineEnds = std::string(70000, '\r') + example;
	const struct {
		const char *what;
		std::string output;
		bool refused;
		const std::string *from = nullptr;  // the object, if not `object`
	} cases[] = {
	    {"a copy", object, true},
	    {"a copy with more after it", object + "more", true},
	    {"its first byte", ":", true},
	    {"its first block", object.substr(0, 65536), true},
	    {"an older program", "**TI83**\x1A\x0A", false},
	    {"the same beginning, then other bytes", object.substr(0, 100) + "X", false},
	    {"empty", "", false},
	    {"a copy of one that begins with a block of line ends", lineEnds, true, &lineEnds},
	    {"its first block of line ends", lineEnds.substr(0, 65536), true, &lineEnds},
	    {"fewer line ends, then other bytes", std::string(100, '\r') + "X", false, &lineEnds},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		const std::string &source = c.from ? *c.from : object;
		writeFile(in, source);
		writeFile(out, c.output);
		Result run = runKolven({in.string(), out.string()}, "NAME\n");
		if (c.refused) {
			EXPECT_EQ(run.status, 1);
			EXPECT_EQ(run.console, lines(echo(in, out) + "error:" + out.string() + " is the object file\n"));
			EXPECT_EQ(readFile(out), c.output);
		} else {
			EXPECT_EQ(run.status, 0) << run.console;
		}
		EXPECT_EQ(readFile(in), source);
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

// A device may report any place, but a seek that fails on it is a
// failure all the same.
TEST_F(Kolven, AFailedSeekOnADeviceIsAWriteError)
{
	writeFile(in, example);
	Result run = withFault("lseek@ecriture", in, "/dev/null", "NAME\n", dir);
	EXPECT_EQ(run.status, 255) << run.console;
	EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Out of descriptors as the output is opened: a new output is removed,
// not left empty.
TEST_F(Kolven, OutOfDescriptorsLeavesNoNewOutput)
{
	writeFile(in, example);
	writeFile(dir / "name", "NAME\n");
	std::fflush(nullptr);
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		int entree = open((dir / "name").c_str(), O_RDONLY);
		int console = open((dir / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (entree < 0 || console < 0 || dup2(entree, 0) < 0 || dup2(console, 1) < 0)
			_exit(127);
		for (int d = 3; d < 1024; d++)
			close(d);
		// The object, its check, the output's folder and the output itself
		// open; the cleanup's own descriptor of the output is one too many.
		boundChild();
		struct rlimit r = {7, 7};
		setrlimit(RLIMIT_NOFILE, &r);
		execl(kolvenPath().c_str(), "kolven", in.c_str(), out.c_str(), static_cast<char *>(nullptr));
		_exit(127);
	}
	int status = waitFor(pid);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
	EXPECT_EQ(readFile(dir / "console"), echo(in, out) + "error:can't create " + out.string() + "\n");
	EXPECT_FALSE(fs::exists(out));
}

// An output that cannot seek and is no terminal, a FIFO or a device (a
// network tunnel's), is refused before the prompt without being opened,
// and left alone: a process that waits to write into the FIFO goes on
// waiting, and its reader still gets it all.
TEST_F(Kolven, OutputThatCannotSeekIsRefusedBeforeThePrompt)
{
	writeFile(in, example);
	ASSERT_EQ(mkfifo(out.c_str(), 0644), 0);
	const fs::path tun = "/dev/net/tun";
	int d = open(tun.c_str(), O_RDWR);
	const bool device = d >= 0 && lseek(d, 0, SEEK_CUR) < 0;
	if (d >= 0)
		close(d);
	const struct {
		fs::path path;
		bool (*still)(const fs::path &);
		bool writer;  // a process waits to write into it
	} cases[] = {
	    {out, [](const fs::path &p) { return fs::is_fifo(p); }, true},
	    {tun, [](const fs::path &p) { return fs::is_character_file(p); }, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.path);
		if (c.path == tun && !device) {
			std::printf("skipped: %s cannot be opened here, or seeks\n", tun.c_str());
			continue;
		}
		pid_t writer = -1;
		if (c.writer) {
			std::fflush(nullptr);
			writer = fork();
			ASSERT_GE(writer, 0);
			if (writer == 0) {
				boundChild();
				int w = open(c.path.c_str(), O_WRONLY);  // waits for a reader
				_exit(w >= 0 && write(w, "message", 7) == 7 ? 0 : 1);
			}
		}
		Result run = runKolven({in.string(), c.path.string()}, "NAME\n");
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.console, echo(in, c.path) + "error:can't create " + c.path.string() + "\n");
		EXPECT_TRUE(c.still(c.path));
		if (writer < 0)
			continue;
		EXPECT_FALSE(within(std::chrono::milliseconds(100), [&] { return waitpid(writer, nullptr, WNOHANG) != 0; }))
		    << "the writer was let go";
		// Not to wait for ever on a writer that has gone.
		int r = open(c.path.c_str(), O_RDONLY | O_NONBLOCK);
		ASSERT_GE(r, 0);
		struct pollfd ready = {r, POLLIN, 0};
		char got[16];
		ssize_t n = within(deadline, [&] { return poll(&ready, 1, 0) == 1; }) ? read(r, got, sizeof got) : 0;
		close(r);
		if (n <= 0)
			kill(writer, SIGKILL);
		EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "message");
		int status = waitFor(writer);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	}
}

// Runs the program as a user whom a folder's permissions bind.  As root,
// whom they do not, that is nobody, with a copy of the program in a folder
// of the system's temporary one: the checkout may sit where nobody cannot
// reach (a clone in a folder of mode 0700).  Otherwise it is this user,
// in the test's folder.
class Unprivileged
{
public:
	explicit Unprivileged(const fs::path &dir) : folder(dir), program(kolvenPath())
	{
		if (geteuid() != 0)
			return;
		if (shell("command -v setpriv > /dev/null") != 0) {
			missing = "setpriv not found: cannot run as another user";
			return;
		}
		std::string modele = std::string(P_tmpdir) + "/kolven-nobody-XXXXXX";  // the system's, not TMPDIR
		if (!mkdtemp(modele.data()))
			throw std::runtime_error("cannot make " + modele);
		folder = own = modele;
		fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
		                            fs::perms::others_read | fs::perms::others_exec);
		program = (folder / "kolven").string();
		fs::copy_file(kolvenPath(), program);
		as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
	}
	~Unprivileged()
	{
		if (!own.empty())
			fs::remove_all(own);
	}

	// Gives the file to the user who runs.
	void give(const fs::path &p) const
	{
		if (!as.empty() && chown(p.c_str(), 65534, 65534) != 0)
			throw std::runtime_error("cannot give " + p.string() + " to nobody");
	}

	int run(const fs::path &object, const fs::path &output) const
	{
		return shell("ulimit -f " + std::to_string(fileLimit / 512) + "; echo NAME | " + as + shellQuote(program) + " " +
		             shellQuote(object.string()) + " " + shellQuote(output.string()) + " > /dev/null");
	}

	fs::path folder;      // where the run's files go
	std::string missing;  // why it cannot run, if it cannot

private:
	fs::path own;  // the folder made for it, removed with it
	std::string program;
	std::string as;
};

// The output may be written but not removed: it is left empty, and dated
// 1970, so that make runs its rule again.
TEST_F(Kolven, OutputThatCannotBeRemovedIsEmptied)
{
	const Unprivileged user(dir.path());
	if (!user.missing.empty())
		GTEST_SKIP() << user.missing;
	const fs::path objet = user.folder / "prog.ihx", sortie = user.folder / "prog.83p";
	writeFile(objet, overLimit);
	writeFile(sortie, "an older program");
	user.give(sortie);
	fs::permissions(user.folder, fs::perms::owner_write, fs::perm_options::remove);
	int status = user.run(objet, sortie);
	fs::permissions(user.folder, fs::perms::owner_write, fs::perm_options::add);
	EXPECT_EQ(status, 1);
	EXPECT_TRUE(fs::is_regular_file(sortie));
	EXPECT_EQ(readFile(sortie), "");
	EXPECT_EQ(modified(sortie), 0);
}

// A new output in a folder its user may write but not read: the folder
// cannot be synced by them, which is no failure.
TEST_F(Kolven, OutputInAFolderThatCannotBeReadIsWritten)
{
	const Unprivileged user(dir.path());
	if (!user.missing.empty())
		GTEST_SKIP() << user.missing;
	const fs::path objet = user.folder / "prog.ihx", ferme = user.folder / "closed", sortie = ferme / "prog.83p";
	writeFile(objet, example);
	fs::create_directory(ferme);
	user.give(ferme);
	fs::permissions(ferme, fs::perms::owner_write | fs::perms::owner_exec);
	int status = user.run(objet, sortie);
	fs::permissions(ferme, fs::perms::owner_all);
	EXPECT_EQ(status, 0);
	EXPECT_EQ(readFile(sortie), programFile("NAME", closed("C9AB12")));
}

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
	const std::string lineEnds = std::string(70000, '\r') + example;  // a first block with no record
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
		for (const std::string &object : {example, overlap, lineEnds}) {
			SCOPED_TRACE(std::string(c.objet) + " as " + c.sortie +
			             (object == example ? "" : object == overlap ? ", records that overlap" : ", line ends first"));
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

// A block device over the object file (a loop device) is the object file
// too: its bytes are read and compared as a file's, and nothing is
// written.  The device holds whole sectors of the file, so the object is
// a few of them long.
TEST_F(Kolven, ALoopDeviceOverTheObjectIsTheObjectFile)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "a loop device needs root";
	const std::string object = example + std::string(4096 - example.size(), '\n');
	writeFile(in, object);
	std::string device;
	if (FILE *p = popen(("losetup --find --show " + shellQuote(in.string()) + " 2>/dev/null").c_str(), "r")) {
		char ligne[256] = {};
		if (std::fgets(ligne, sizeof ligne, p))
			device = std::string(ligne, std::strcspn(ligne, "\n"));
		pclose(p);
	}
	if (device.empty())
		GTEST_SKIP() << "no loop device can be set up here (losetup)";
	struct Detache {
		std::string device;
		~Detache() { shell("losetup -d " + shellQuote(device)); }
	} detache{device};
	Result run = runKolven({in.string(), device}, "NAME\n");
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.console, lines(echo(in, fs::path(device)) + "error:" + device + " is the object file\n"));
	EXPECT_EQ(readFile(in), object);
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
#endif

}  // namespace
