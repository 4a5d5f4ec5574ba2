#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "echecs.h"
#include "groupes.h"
#include "module.h"
#include "records.h"
#include "writer.h"
#include "support.h"

namespace {

// The smallest complete object file the tests share, which converts to the six digits C9AB12.
std::string example()
{
	// The first record reads as count 03, address 0000, type 00, data C9AB12 and checksum 77; the
	// second is the end record, type 01.
	return ":03000000C9AB1277\n:00000001FF\n";
}

// An object file that must convert without failure, as body() expects AUCUNE; `body` holds the
// digits as written, in upper case.
struct Case {
	const char *what;
	std::string object;
	std::string body;
};

// An object file judged by the failure it leaves in erreur; what was written is not looked at.
struct Ending {
	const char *what;
	std::string object;
	Erreur erreur;  // or AUCUNE
};

class Records : public ModuleTest {
protected:
	// Replaces the SetUp of ModuleTest, which would stop at reset(); start() calls reset() itself
	// and then writes the beginning of the file.
	void SetUp() override { start(); }

	// A run's state, with the part of the file in front of the body written.
	void start()
	{
		// Must come first: it opens the new output that EcritDebut writes to, and empties the file
		// an earlier case of the same test left. program() needs both steps, as substr throws when
		// the file is shorter than offprg.
		reset();
		EcritDebut();
	}

	// What was written of the program body.
	std::string program() { return written().substr(offprg); }

	// The program body the object file `text` gives, without the closing sequence.
	std::string body(const std::string &text)
	{
		// Starting again here lets one test call body() many times without digits, placed records
		// or a failure passing from one call to the next.
		start();
		input(text);
		LitRecords(objet);
		// An expectation and not an assertion, so that the digits are still returned and the
		// caller's comparison shows how far the conversion came.
		EXPECT_EQ(erreur, AUCUNE);
		return program();
	}

	// Reads each object file with `step` from a run's start, and expects the
	// failure it ends with.
	template <typename Step>
	void expectEndings(std::initializer_list<Ending> cases, Step step)
	{
		for (const Ending &c : cases) {
			SCOPED_TRACE(c.what);
			start();
			input(c.object);
			// Runs once objet is open, so a step can read it through the `this` it captured; it
			// may also make checks of its own before erreur is compared.
			step();
			EXPECT_EQ(erreur, c.erreur);
		}
	}

	void expectBodies(std::initializer_list<Case> cases)
	{
		for (const Case &c : cases) {
			SCOPED_TRACE(c.what);
			EXPECT_EQ(hex(body(c.object)), hex(c.body));
		}
	}
};

// Gives `count` digits in a repeating 0 to F pattern: digits(5) is "01234" and digits(18) ends in
// "EF01". A digit lost, doubled or moved breaks the pattern, which a run of equal digits would
// hide.
std::string digits(std::size_t count)
{
	std::string text;
	for (std::size_t i = 0; i < count; i++)
		text += "0123456789ABCDEF"[i % 16];
	return text;
}

// The first nine characters of a token are its head and the last two its checksum; what lies
// between is data, from which characters that are not hexadecimal are dropped. A carriage return
// takes no position, but other stray bytes do.
TEST_F(Records, DataDigitsAreCutOutByPosition)
{
	// In the line split by a space, ":0000000012345" loses its nine-character head and the final
	// 45, leaving 123, and ":000000006789AB" leaves 6789, hence 1236789. A token of 11 characters
	// has nothing between head and checksum.
	expectBodies({
	    {"16-byte record", ":10000000" + digits(32) + "5A\n", digits(32)},
	    {"lower-case digits", ":02000000c9ab8a\n", "C9AB"},
	    {"two records, no separator", ":0100000001FE\n:0100010002FC\n", "0102"},
	    {"token of 11 characters or fewer", "ABCDEFABCDE\n", ""},
	    {"not hexadecimal", ":03000000C9G-AB12CS\n", "C9AB12"},
	    {"line split by a space", ":0000000012345 :000000006789AB\n", "1236789"},
	    {"bytes 80 to FF", ":02000000\x80" "A\xFF" "B99\n", "AB"},
	    {"control bytes", ":02000000\x01" "A\x7F" "B\x02" "99\n", "AB"},
	    {"vertical tab and form feed separate", ":0100000001FE\v:0100010002FC\f", "0102"},
	    {"carriage return joins", ":0200\r0000C9\rAB77\r\n", "C9AB"},
	    {"digits held back one at a time", ":02000000\rA\rB\rC\rD", "AB"},
	    {"checksum arriving one at a time", ":02000000AB\rC\rD", "AB"},
	    {"CR LF line ends", ":0100000001FE\r\n:00000001FF\r\n", "01"},
	    {"empty file", "", ""},
	    {"whitespace only", " \t\n\v\f\r\n", ""},
	    {"last record without a line end", ":0100000001FE", "01"},
	    {"last record then only CR", ":0100000001FE\r", "01"},
	    {"last record then Ctrl-Z", ":0100000001FE\x1A", "01"},
	    {"last record then a tab", ":0100000001FE\t", "01"},
	    {"Ctrl-Z ends the text", ":0100000001FE\n\x1A:0100000002FD\n", "01"},
	    {"Ctrl-Z inside a record", ":0200000012\x1A" "34CS\n", ""},
	});
}

// Types 01 to 05 give no data, even when more digits follow than the type needs. The last case
// differs by its X alone: without the colon the type is not looked at, and its four middle digits
// are written.
TEST_F(Records, AddressAndEndRecordsWriteNothing)
{
	expectBodies({
	    {"end of file", ":00000001FF\n", ""},
	    {"end of file holding digits", ":00000001ABCDFF\n", ""},
	    {"extended segment address holding more digits", ":04000002ABCD1234FF\n", ""},
	    {"extended segment address", ":020000021200EA\n", ""},
	    {"start segment address", ":0400000300001234B3\n", ""},
	    {"extended linear address", ":020000040000FA\n", ""},
	    {"start linear address", ":04000005000093279F\n", ""},
	    {"data", ":020000000000FE\n", "0000"},
	    {"no colon", "X020000040000FA\n", "0000"},
	});
}

// A colon starts a record wherever it stands, as a blank would end the one
// before it.
TEST_F(Records, AColonStartsARecord)
{
	// In "a colon among the data" the first token is cut to ":02000000AA", 11 characters, so its
	// AA is taken as the checksum and the second record's 22 is what remains.
	expectBodies({
	    {"records glued on one line", ":0100000011EE:0100010022DC\n", "1122"},
	    {"lone CR line ends", ":0100000011EE\r:0100010022DC\r", "1122"},
	    {"a colon among the data", ":02000000AA:0100020022DC\n", "22"},
	    {"a colon in the head", ":0200:0100000011EE\n", "11"},
	    {"a word glued in front", "WORD:0100000011EE\n", "11"},
	    {"a colon alone", ":0100000011EE\n:\n", "11"},
	});
}

// A type above 05 is refused only behind a colon and a head of hexadecimal digits. Otherwise the
// token is an ordinary word, or too short to matter, and no failure is recorded.
TEST_F(Records, RecordsOfUnknownTypesAreRefused)
{
	expectEndings({
	    {"type 06", ":0100000612CS\n", INCONNU},
	    {"type 0A", ":020000000A0000F8\n" ":0000000A\n", INCONNU},
	    {"lower-case type fe after the end record", ":0100000001FE\n:00000001FF\n:020000fe0102cs\n", INCONNU},
	    {"type FF", ":00000000FF\n:000000FF01\n", INCONNU},
	    {"the first failure wins", record(0, "01") + record(0, "01") + ":0000000601\n", CHEVAUCHE},
	    {"a head that is not hexadecimal is a word", ":0G00000612CS\n", AUCUNE},
	    {"nine characters with a colon, no record", ":NOTARECD\n", AUCUNE},
	    {"a short word", ":0000\n", AUCUNE},
	}, [this] { LitRecords(objet); });
}

// Before the prompt: the object file's first word must begin a record.
TEST_F(Records, ObjectFileBeginsWithARecord)
{
	// The 200,000 blanks reach past several blocks of 65,536 bytes, so the search for the first
	// word has to go on from one block to the next. A file without a word passes here, as does one
	// whose text ends at once with Ctrl-Z.
	expectEndings({
	    {"a record", example(), AUCUNE},
	    {"blank lines, then a record", "\r\n\n \t" + example(), AUCUNE},
	    {"an empty file", "", AUCUNE},
	    {"blanks only", " \r\n\t\v\f", AUCUNE},
	    {"Ctrl-Z first", "\x1A" "anything", AUCUNE},
	    {"a block of blanks, then a record", std::string(200000, ' ') + example(), AUCUNE},
	    {"a byte order mark", "\xEF\xBB\xBF" + example(), PASOBJET},
	    {"an assembly source", "\t.module\thello\n", PASOBJET},
	    {"a program file", "**TI83**\x1A\x0A", PASOBJET},
	    {"a zero byte", std::string("\0:", 2), PASOBJET},
	    {"a block of blanks, then a word", std::string(200000, '\n') + "WORD", PASOBJET},
	}, [this] {
		// The returned answer and erreur must agree; which failure it is gets compared afterwards
		// in expectEndings.
		bool commence = CommenceRecords(objet);
		EXPECT_EQ(commence, erreur == AUCUNE);
	});
	// What was read ahead is converted, once.
	start();
	// The blanks push the record out of the first block, so LitRecords has to carry on from where
	// CommenceRecords stopped. Losing the block read ahead would give an empty body, and reading
	// it twice would repeat the digits or report an overlap.
	input(std::string(200000, ' ') + example());
	CommenceRecords(objet);
	LitRecords(objet);
	EXPECT_EQ(program(), "C9AB12");
}

TEST_F(Records, DataRecordsArePlacedByAddressInAnyOrder)
{
	const std::string eof = ":00000001FF\n";
	// The first group placed at the origin, and a word that ends it: the
	// groups after it may lie anywhere.
	const std::string placed = record(0x9327, "C9") + "X0000000055CS\n";
	// 9327h to FFFFh, the most a program can hold, in records of 255
	// bytes, the last one shorter.
	std::string largest;
	for (unsigned a = 0x9327; a <= 0xFFFF; a += 255)
		largest += record(a, std::string(2 * std::min(255u, 0x10000 - a), '5'));
	// 2 + 2 * 27,862 + 2 digits, and two from a record with no byte count.
	const std::string first = record(0x9327, "01"), last = ":00FFFF00ABCS\n";
	const std::string span = "01" + std::string(2 * 0x6CD6, '0') + "02AB";
	const std::string pastFFFFh = ":020000040001F9\n" + record(0, "02");
	const std::string tooMany = ":00000000" + std::string(maxchiffres + 1, 'A') + "CS\n";
	// Highest first, each touching the one read before it: more records
	// than a group's table holds runs, merged into one as they come.
	std::string touching;
	for (int a = 29999; a >= 0; a--) {
		char head[10];
		std::snprintf(head, sizeof head, ":01%04X00", static_cast<unsigned>(a));
		touching += head + std::string("CS\n");
	}
	// Highest first, across two linear bases: each record a run of its own.
	std::string scattered;
	for (const char *base : {":020000040001F9\n", ":020000040000FA\n"}) {
		scattered += base;
		for (int a = 0xFFFE; a >= 0; a -= 2) {
			char head[10];
			std::snprintf(head, sizeof head, ":01%04X00", static_cast<unsigned>(a));
			scattered += head + std::string("CS\n");
		}
	}
	struct {
		const char *what;
		std::string object;
		std::string body;        // what was written: all of it when it converts
		Erreur erreur = AUCUNE;  // or the failure it ends with
		// A word outside any group is written as it is read: how much of
		// it comes before its failure depends on where the blocks end.
		bool streamed = false;
	} cases[] = {
	    {"space reserved with .ds", ":08932700212F933601C3379397\n:049337003A2F93C96D\n:00000001FF\n",
	     "212F933601C33793" + std::string(16, '0') + "3A2F93C9"},
	    {"two areas, as sdldz80 writes them",
	     ":06932700213293CD0D4739\n:03933200484900A7\n:05932D0021359334C955\n:019335000730\n:00000001FF\n",
	     "213293CD0D47" "21359334C9" "484900" "07"},
	    {"a start-up header written after the code", record(0x9330, "CD3F93C9") + record(0x9327, "C33093000000000000"),
	     "C33093000000000000" "CD3F93C9"},
	    {"records in reverse order", record(0x9329, "03") + record(0x9328, "02") + record(0x9327, "01"), "010203"},
	    {"a record that fills a gap exactly", record(0, "01") + record(2, "03") + record(1, "02"), "010203"},
	    {"a record that joins the run below", record(0x9327, "01") + record(0x932A, "04") + record(0x9328, "02"),
	     "01020004"},
	    {"a record that joins the run above", record(0x9327, "01") + record(0x932A, "04") + record(0x9329, "03"),
	     "01000304"},
	    {"a record of no bytes at a run's start, read before it",
	     ":00932900ABCS\n" + record(0x9327, "01") + record(0x9329, "03"), "01AB0003"},
	    {"records of no bytes at one address stay in the order read",
	     record(0x9328, "02") + ":00932700ABCS\n:00932700CDCS\n" + record(0x9327, "01") + ":00932700EFCS\n",
	     "ABCD01EF02"},
	    {"a record of no bytes at a run's start, read after it",
	     record(0x9327, "01") + record(0x9329, "03") + ":00932900ABCS\n", "010003AB"},
	    // Its run then grows down to it: the record that joins it from
	    // below is read after it, and comes after it.
	    {"a record of no bytes at a run's start, the run grown down to it",
	     ":01932700010000\n:01932A00040000\n:00932900ABCS\n:01932900030000\n", "0100AB0003000400"},
	    {"a start-up header after the code, a gap between them", record(0x9400, "AA") + record(0x9327, "C30094"),
	     "C30094" + std::string(2 * 0xD6, '0') + "AA"},
	    {"a one-byte gap", ":0193270001CS\n:0193290002CS\n", "010002"},
	    // The record read last holds no digit: it has no piece to write,
	    // and the byte it covers is no gap.
	    {"a record with no digits read last, joining the first run",
	     record(0x9327, "01") + record(0x9330, "02") + ":01932800CS\n", "01" + std::string(14, '0') + "02"},
	    {"the same, the highest run of no digits either", record(0x9327, "01") + ":01933000CS\n:01932800CS\n",
	     "01" + std::string(14, '0')},
	    {"lower case, CR LF", ":02932700c9abd0\r\n:01932a0012ea\r\n", "C9AB0012"},
	    {"contiguous across a linear base", placed + ":01FFFF00AA57\n:020000040001F9\n:01000000BB44\n", "C955AABB"},
	    {"a gap across a linear base", placed + ":01FFFF00AA57\n:020000040001F9\n:01000100BB43\n", "C955AA00BB"},
	    {"back across a linear base",
	     placed + ":020000040001F9\n" + record(0, "02") + ":020000040000FA\n" + record(0xFFFF, "01"), "C9550102"},
	    {"a segment base", record(0x9327, "11") + ":020000020930CS\n" + record(0x29, "22"), "110022"},
	    {"a base with a stray character", ":0193270011CS\n:020000040G01F9\n:0193290022CS\n", "110022"},
	    {"a base record cut after its value", placed + ":01FFFF00AA57\n:020000040001\n:01000000BB44\n", "C955AABB"},
	    {"object files joined, a gap between them", record(0x9327, "01") + eof + record(0x932A, "02") + eof, "01000002"},
	    {"object files joined, the second lower", record(0x9328, "02") + eof + record(0x9327, "01") + eof, "0102"},
	    {"object files joined, both at 9327h", record(0x9327, "01") + eof + record(0x9327, "02") + eof, "", CHEVAUCHE},
	    {"the base is 0 after an end record", ":020000040001F9\n" + eof + record(0x9327, "01") + record(0x9328, "02"), "0102"},
	    {"a word with digits between two groups", record(0x9327, "05") + "X000000001234CS\n" + record(0, "01"), "05123401"},
	    {"a head with a stray character between two groups",
	     record(0x9327, "01") + ":01G0000012CS\n" + record(0, "02"), "011202"},
	    {"an empty data record elsewhere", ":0100000001FE\n:00100000F0\n:0100010002FC\n", "0102"},
	    {"an empty data record with digits", ":0100000001FE\n:000000001234CS\n:0100010002FC\n", "01123402"},
	    {"an empty data record with digits between two records",
	     record(0x9327, "01") + record(0x9329, "03") + ":00932800ABCS\n", "01AB0003"},
	    {"count above the data", ":0200000001FD\n:0100020002FB\n", "0102"},
	    {"count below the data", ":01000000AABBCC\n:0100010002FC\n", "AABB02"},
	    {"a raw binary at address 0", record(0, "C9") + record(1, "00"), "C900"},
	    // sdcc's own start-up code: restart vectors at 0 and 8h, the code at
	    // 0200h, linked there and no raw binary.
	    {"records at 0 with gaps between them", record(0, "C30002") + record(8, "C9") + record(0x200, "C9"), "",
	     ORIGINE},
	    {"the same, the vectors last", record(0x200, "C9") + record(8, "C9") + record(0, "C30002"), "", ORIGINE},
	    {"a raw binary at 0 in pieces, in any order", record(2, "03") + record(0, "01") + record(1, "02"), "010203"},
	    {"code for 9D95h, the TI-83 Plus's origin", ":039D9500C3989DEB\n:00000001FF\n", "", ORIGINE},
	    {"a first record at 9328h", record(0x9328, "C9"), "", ORIGINE},
	    {"a CP/M program at 0100h", record(0x100, "C30001") + record(0x103, "C9"), "", ORIGINE},
	    {"a first record at FFFFh", ":01FFFF00AA57\n", "", ORIGINE},
	    {"found when the group ends: lowest at 9327h", record(0x9328, "02") + record(0x9327, "01"), "0102"},
	    {"found when the group ends, before a later failure",
	     record(0x9D95, "C9") + "X0000000055CS\n" + record(0x9327, "01") + record(0x9327, "01"), "", ORIGINE},
	    {"an overlap first", record(0x9D95, "C9") + record(0x9D95, "C9"), "", CHEVAUCHE},
	    {"an unknown record type first", record(0x9D95, "C9") + ":0000000601\n", "", INCONNU},
	    {"records of no bytes elsewhere first", ":00010000CS\n" + record(0x9327, "C9"), "C9"},
	    {"a group of records of no bytes places nothing",
	     ":00932700CS\n" "X0000000055CS\n" + record(0x9D95, "C9"), "55", ORIGINE},
	    {"a word with digits first", "X0000000055CS\n" + record(0x9327, "C9"), "55C9"},
	    {"only the first group is checked", record(0x9327, "C9") + "X0000000055CS\n" + record(0x100, "AA"), "C955AA"},
	    {"one byte into the record before", record(0, "0102") + record(1, "03"), "", CHEVAUCHE},
	    {"into a record that is not the last", record(0, "0102") + record(5, "05") + record(1, "03"), "", CHEVAUCHE},
	    {"across a record below", record(5, "05") + record(4, "040506"), "", CHEVAUCHE},
	    {"the same record twice", record(0, "01") + record(0, "01"), "", CHEVAUCHE},
	    {"a word with no digit keeps the group", record(0, "01") + "WORD\n" + record(0, "01"), "", CHEVAUCHE},
	    {"a word with data but no digit keeps the group", record(0, "01") + "X00000000GG-CS\n" + record(0, "01"), "",
	     CHEVAUCHE},
	    {"a start address keeps the group", record(0, "01") + ":0400000500009327A8\n" + record(0, "01"), "", CHEVAUCHE},
	    {"an initialiser at 8271h after the code", record(0x9327, "C9") + record(0x8271, "07"), "", DESSOUS},
	    {"an initialiser at 8271h before the code", record(0x8271, "07") + record(0x9327, "C9"), "", DESSOUS},
	    {"one record across 9327h", record(0x9326, "0102"), "", DESSOUS},
	    {"records in order across 9327h", record(0x9317, digits(32)) + record(0x9327, "C9"), "", DESSOUS},
	    {"records in order across 9327h, across a block's end",
	     std::string(65486, ' ') + record(0x9317, digits(32)) + record(0x9327, "C9"), "", DESSOUS},
	    {"a later group ending at 9326h", placed + record(0x9317, digits(32)), "C955" + digits(32)},
	    {"an overlap is found before 9327h", record(0x9327, "C9") + record(0x9326, "0102"), "", CHEVAUCHE},
	    // The limit is found as the records are read, however far a group
	    // reaches, and nothing is written of it.
	    {"a record far below, both below 9327h", record(0x9000, "01") + record(0, "02"), "", TROPLONG},
	    {"9327h to FFFFh", largest, std::string(maxchiffres, '5')},
	    {"a byte past FFFFh, behind a linear base", largest + ":020000040001F9\n" + record(0, "01"), "", TROPLONG},
	    {"a byte past FFFFh, highest first", pastFFFFh + ":020000040000FA\n" + first, "", TROPLONG},
	    // 4 digits and a gap of 27,863 bytes: the 27,865 bytes from 9327h
	    // to FFFFh.
	    {"the largest span that fits, highest first", record(0xFFFF, "02") + record(0x9327, "01"),
	     "01" + std::string(2 * 0x6CD7, '0') + "02"},
	    {"one byte more", record(0x6CD9, "02") + record(0, "01"), "", TROPLONG},
	    {"a gap's digits count, and those of no byte count", first + record(0xFFFE, "02") + last, span},
	    {"the same, highest first", record(0xFFFE, "02") + first + last, span},
	    {"a gap's byte more", first + record(0xFFFF, "02") + last, "", TROPLONG},
	    {"a gap's byte more, highest first", record(0xFFFF, "02") + first + last, "", TROPLONG},
	    // A base of FFFF0000h puts the next record gigabytes away.
	    {"a record far away", first + ":02000004FFFFFC\n" + record(0x9327, "02"), "", TROPLONG},
	    // No digit of its own to check: its gap alone passes the limit.
	    {"a record far away with no digits", first + ":02000004FFFFFC\n:01932700CS\n", "", TROPLONG},
	    {"records with a count and no data, 2 bytes apart", scattered, "", TROPLONG},
	    {"records with a count and no data, touching", touching, ""},
	    {"the most digits in one word", "X00000000" + std::string(maxchiffres, 'A') + "CS\n",
	     std::string(maxchiffres, 'A')},
	    {"one digit more", "X00000000" + std::string(maxchiffres + 1, 'A') + "CS\n", "", TROPLONG, true},
	    {"the most digits in a record of no bytes", ":00000000" + std::string(maxchiffres, 'A') + "CS\n",
	     std::string(maxchiffres, 'A')},
	    {"one digit more there", tooMany, "", TROPLONG},
	    {"an overlap once past the limit", tooMany + first + first, "", TROPLONG},
	    {"an overlap before the limit", first + first + tooMany, "", CHEVAUCHE},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		start();
		input(c.object);
		LitRecords(objet);
		EXPECT_EQ(erreur, c.erreur);
		// Once a failure is recorded, nothing more reaches the output, not
		// even what the writer's buffer held: no byte of the body.
		if (c.streamed)
			continue;
		if (c.erreur != AUCUNE)
			EXPECT_LE(written().size(), static_cast<std::size_t>(offprg));
		else
			EXPECT_EQ(program(), c.body);
	}
}

// However the records of a group are shuffled, they give the body they
// give in order: their runs are found, merged and taken out of the table in
// every way.
TEST_F(Records, ShuffledRecordsGiveTheBodyInOrder)
{
	// A fixed seed makes the addresses and digits the same on each run, so a failing round can be
	// repeated.
	std::mt19937 random(17);
	std::vector<std::string> records;
	unsigned address = 0x9327;
	for (int i = 0; i < 3000; i++) {
		// One to four bytes, so two to eight digits, always a whole number of bytes.
		unsigned count = 1 + random() % 4;
		std::string data;
		for (unsigned k = 0; k < 2 * count; k++)
			data += "0123456789ABCDEF"[random() % 16];
		records.push_back(record(address, data));
		// About one record in three is followed by a gap of one to three bytes, so that both
		// touching and separate runs occur. At most seven bytes per record make 21,000 bytes, well
		// within the 27,865 allowed, whatever the generator gives.
		address += count + (random() % 3 == 0 ? 1 + random() % 3 : 0);
	}
	std::string ordered;
	for (const std::string &r : records)
		ordered += r;
	// The ordered text goes through the same conversion and serves as the reference, so the gap
	// zeros need not be worked out here.
	const std::string expected = body(ordered);
	// Without this check, two bodies that were both empty or cut short would agree and the test
	// would prove nothing.
	ASSERT_GT(expected.size(), 15000u);
	for (int round = 0; round < 4; round++) {
		SCOPED_TRACE(round);
		// The first round reads the records highest first, so new ones arrive below those already
		// placed; the later rounds shuffle, which also makes records land between runs.
		if (round == 0)
			std::reverse(records.begin(), records.end());
		else
			std::shuffle(records.begin(), records.end(), random);
		std::string shuffled;
		for (const std::string &r : records)
			shuffled += r;
		EXPECT_EQ(body(shuffled), expected);
	}
}

// Each refusal of a program says where: the address (the overlap's lowest
// shared byte, the group's lowest byte) or the type as it stands.
TEST_F(Records, RefusalsSayWhere)
{
	const std::string eof = ":00000001FF\n";
	struct {
		const char *what;
		std::string object;
		Erreur erreur;
		const char *lieu;
	} cases[] = {
	    {"one byte at a run's start", record(0x9328, "020304") + record(0x9327, "0102"), CHEVAUCHE, "9328h"},
	    {"one byte at a run's end", record(0x9327, "010203") + record(0x9329, "03"), CHEVAUCHE, "9329h"},
	    {"into the run above, from below it",
	     record(0x9327, "01") + record(0x9330, "0203") + record(0x932E, "010203040506"), CHEVAUCHE, "9330h"},
	    {"joined object files", record(0x9327, "0102") + eof + record(0x9328, "03") + eof, CHEVAUCHE, "9328h"},
	    {"a record of no bytes shares nothing", record(0x9327, "01") + ":00932700CS\n" + record(0x9327, "02"),
	     CHEVAUCHE, "9327h"},
	    {"below 9327h, reached from above", record(0x9327, "C9") + record(0x9000, "07"), DESSOUS, "9000h"},
	    {"below 9327h, reached from below", record(0x9000, "07") + record(0x9327, "C9"), DESSOUS, "9000h"},
	    {"one record across 9327h", record(0x9326, "0102"), DESSOUS, "9326h"},
	    {"the TI-83 Plus's origin", record(0x9D95, "C9"), ORIGINE, "9D95h"},
	    {"a group's lowest byte, not its last record", record(0x9400, "C9") + record(0x9410, "C9"), ORIGINE, "9400h"},
	    {"a CP/M program", record(0x100, "C9"), ORIGINE, "0100h"},
	    {"sdcc's start-up code, its vectors apart", record(0, "C30001") + record(8, "C9") + record(0x100, "C9"),
	     ORIGINE, "0000h"},
	    {"behind a segment base", ":020000020900CS\n" + record(0xD95, "C9"), ORIGINE, "9D95h"},
	    {"behind a linear base", ":020000040001F9\n" + record(0x9327, "C9"), ORIGINE, "19327h"},
	    {"behind the highest linear base", ":02000004FFFFFC\n" + record(0xFFFF, "C9"), ORIGINE, "FFFFFFFFh"},
	    {"type 06", ":0000000601\n", INCONNU, "06"},
	    {"type 0a, as written", ":0000000a01\n", INCONNU, "0a"},
	    {"type FF", ":000000FF01\n", INCONNU, "FF"},
	    {"type 07, the first past those Intel HEX defines", ":0000000701\n", INCONNU, "07"},
	    {"type 12, whose last digit is a base's", ":020000120000EC\n", INCONNU, "12"},
	    {"the first failure's place wins", record(0x9D95, "C9") + record(0x9D95, "C9") + ":0000000601\n", CHEVAUCHE,
	     "9D95h"},
	    {"a failure that lies nowhere", ":00000000" + std::string(maxchiffres + 1, 'A') + "CS\n", TROPLONG, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		start();
		input(c.object);
		LitRecords(objet);
		EXPECT_EQ(erreur, c.erreur);
		EXPECT_STREQ(lieu, c.lieu);
	}
}

TEST_F(Records, ZeroByteCountsInThePositions)
{
	// The lengths are given because a string built from the literal alone would end at the zero
	// byte. In the first case A, the zero and B are data and CD is the checksum; the zero is
	// dropped but has used a position. The head case splits its literal so that the zeros after \0
	// are not read as part of the escape.
	expectBodies({
	    {"in the data", std::string(":02000000A\0BCD\n", 15), "AB"},
	    {"just before the checksum", std::string(":02000000AB\0C\n", 14), "AB"},
	    {"in the head", std::string(":02\0" "00000ABCD\n", 14), "AB"},
	});
}

TEST_F(Records, LastTokenMustBeTheEndOfFileRecordAndAnyMayBeOne)
{
	const struct {
		const char *what;
		std::string text;
		bool fini;      // the last token is an end-of-file record
		bool contient;  // some token is
		bool vide;      // it holds no word at all
	} cases[] = {
	    {"the example", example(), true, true, false},
	    {"CR LF and blanks after it", ":00000001FF\r\n \t\f\v\n\n", true, true, false},
	    {"lower case checksum, none at all", ":00000001ff", true, true, false},
	    {"its bytes parted by carriage returns", ":0000\r0001\rFF\n", true, true, false},
	    {"glued behind a data record", ":01932700C9DC:00000001FF", true, true, false},
	    {"ended by a Ctrl-Z, with anything after it", ":00000001FF\n\x1A:0100000001FE\n", true, true, false},
	    {"any count and address", ":10ABCD01XYZ", true, true, false},
	    {"joined files", example() + example(), true, true, false},
	    {"an empty file", "", false, false, true},
	    {"only blanks", " \r\n\n", false, false, true},
	    {"a Ctrl-Z first", "\x1A:00000001FF\n", false, false, true},
	    {"a lone colon", " :\n", false, false, false},
	    {"one letter", "\nx", false, false, false},
	    {"cut at a line end", ":03000000C9AB1277\n", false, false, false},
	    {"cut inside its head", ":03000000C9AB1277\n:0000000", false, false, false},
	    {"a lone colon last", example() + ":", false, true, false},
	    {"a word after it", example() + "FF\n", false, true, false},
	    {"a data record after it", example() + ":0100000001FE\n", false, true, false},
	    {"cut by a Ctrl-Z before it", ":03000000C9AB1277\n\x1A:00000001FF\n", false, false, false},
	    {"type 01 without its colon", "00000001FF\n", false, false, false},
	    {"type 01 without its colon, after a record", ":03932700C9AB12A4\n00000001FF\n", false, false, false},
	    {"a digit that is no hexadecimal one", ":0000G001FF\n", false, false, false},
	    {"type 10", ":00000010FF\n", false, false, false},
	    {"a start address record last", example() + ":04000005000093273D\n", false, true, false},
	    {"parted by carriage returns, a record after it", ":0000\r0001\rFF\n:0100000001FE\n", false, true, false},
	    {"one cut short, a record after it", ":000000\n:0100000001FE\n", false, false, false},
	    {"a colon in a word, then the head of one", "AB:00000001FF\nCD\n", false, true, false},
	};
	// Each text in a buffer of its exact size, so that a read past either
	// end shows in the sanitized build; and between a blank and a digit, so
	// that a scan back past its start finds more blanks, or one past its
	// end one more digit, and another answer, in any build.
	for (const auto &c : cases) {
		for (bool bordee : {false, true}) {
			const std::string tout = bordee ? " " + c.text + "1" : c.text;
			std::unique_ptr<unsigned char[]> buffer(new unsigned char[tout.size()]);
			std::copy(tout.begin(), tout.end(), buffer.get());
			const unsigned char *text = buffer.get() + bordee;
			SCOPED_TRACE(bordee ? "between a blank and a digit" : "alone");
			EXPECT_EQ(FinitParFin(text, c.text.size()), c.fini) << c.what;
			EXPECT_EQ(ContientFin(text, c.text.size()), c.contient) << c.what;
			EXPECT_EQ(SansMot(text, c.text.size()), c.vide) << c.what;
		}
	}
}

// PlaceAZero reports on the first group that holds bytes. Records of no bytes at 0 do not count as
// a placement, and a later group at 0 does not change the answer.
TEST_F(Records, WhereTheProgramWasPlacedIsKept)
{
	const struct {
		const char *what;
		std::string object;
		bool aZero;
	} cases[] = {
	    {"at the origin", record(0x9327, "C9"), false},
	    {"a raw binary at 0", record(0, "C9"), true},
	    {"records of no bytes at 0 first", ":00000000CS\n" + record(0x9327, "C9"), false},
	    {"a later group at 0", record(0x9327, "C9") + "X0000000055CS\n" + record(0, "C9"), false},
	    {"no data record", "ABCD\n", false},
	};
	for (const auto &c : cases) {
		// The digits returned are ignored: the conversion is run for the placement it leaves
		// behind, which stays readable until the next start().
		body(c.object);
		EXPECT_EQ(PlaceAZero(), c.aZero) << c.what;
	}
	// Leaves the answer true on purpose, so that the check after start() can tell a cleared state
	// from one that was never set.
	body(record(0, "C9"));
	start();
	EXPECT_FALSE(PlaceAZero()) << "a run starts with nothing placed";
}

// An object that changed while it was read: can't read, whatever the
// reading refused in it, and with no place; a failed write stands.
TEST_F(Records, AChangedObjectOutranksARefusalButNotAFailedWrite)
{
	for (Erreur avant : {AUCUNE, PASOBJET, CHEVAUCHE, ORIGINE, TROPLONG, ECRITURE}) {
		SCOPED_TRACE(NomEchec(avant));
		start();
		if (avant == CHEVAUCHE)
			signaleAdresse(avant, 0x9400);
		else if (avant != AUCUNE)
			signale(avant);
		signaleObjetChange();
		EXPECT_EQ(erreur, avant == ECRITURE ? ECRITURE : LECTURE);
		EXPECT_STREQ(lieu, "");
	}
}

TEST_F(Records, LongRecordsAreTranslatedInFull)
{
	// 255 data bytes, the most a record holds, tokens far longer, and the
	// edges of the writer's buffer, which the group's digits cross.
	const std::size_t lengths[] = {254, 255, 256, 510, 4000, longsortie - 1, longsortie, longsortie + 1};
	for (std::size_t n : lengths) {
		SCOPED_TRACE(n);
		// The count stays at FFh, which agrees with the 510 digits alone; shorter and longer data
		// must still be written whole, without padding or cutting.
		EXPECT_EQ(body(":FF000000" + digits(n) + "CS\n"), digits(n));
	}
}

// Digits are taken 16 at a time where they are all upper case; a byte of
// any other kind, anywhere in a run, is translated or dropped on its own.
TEST_F(Records, RunsWithOneOddByte)
{
	// Lengths just below, at and just above one and two groups of 16, and three full groups, so
	// that the odd byte falls both in full groups and in the digits left over.
	for (std::size_t n : {15u, 16u, 17u, 31u, 32u, 33u, 48u}) {
		for (std::size_t at = 0; at < n; at++) {
			// A lower-case digit, a letter that is no digit, a byte with its high bit set, a zero
			// byte and a carriage return: the first is translated and the others are dropped.
			for (char odd : {'c', 'G', '\x80', '\0', '\r'}) {
				SCOPED_TRACE(std::to_string(n) + " digits, " + hex(std::string(1, odd)) + " at " + std::to_string(at));
				std::string data = digits(n);
				std::string expected = data;
				data[at] = odd;
				if (odd == 'c')
					expected[at] = 'C';
				else
					expected.erase(at, 1);
				EXPECT_EQ(body(":00000000" + data + "CS\n"), expected);
			}
		}
	}
}

TEST_F(Records, TokenLongerThanABlockKeepsOnlyItsEdges)
{
	// Over three million stray characters part the two pairs of digits, so the token spans many
	// blocks. Its head must be remembered throughout, and the final CS held back until the end of
	// the file shows that it was the checksum.
	std::string token = ":00000000" "12" + std::string(3 << 20, 'x') + "34" "CS";
	EXPECT_EQ(body(token), "1234");
}

TEST_F(Records, TokensCrossingBlockBoundaries)
{
	std::string text;
	std::string expected;
	for (std::size_t k = 0; text.size() < (300u << 10); k++) {
		// Zero to four digits and zero to 22 blanks vary with different periods, so the line
		// lengths repeat only after 115 lines and block ends fall at different places in a token.
		// The text passes 307,200 bytes, more than four blocks of 65,536.
		text += ":00000000" + digits(k % 5) + "CS" + std::string(k % 23, ' ') + "\r\n";
		// The records have no byte count and share address 0, so their digits are expected in the
		// order read.
		expected += digits(k % 5);
	}
	EXPECT_EQ(body(text), expected);
}

// A head cut by a block's end at every place, with the rest of the token
// whole in the next block.
TEST_F(Records, HeadCutByABlockEnd)
{
	// The blanks leave room for `cut` characters in the first block: at 1 the colon alone, at 9
	// the whole head, at 12 the head and three data digits.
	for (std::size_t cut = 1; cut <= 12; cut++) {
		SCOPED_TRACE(cut);
		EXPECT_EQ(body(std::string(65536 - cut, ' ') + record(0x9327, digits(32))), digits(32));
	}
}

TEST_F(Records, FailedReadIsRecorded)
{
#ifdef _WIN32
	GTEST_SKIP() << "Windows refuses to open a directory as a file";
#endif
	TempDir dir;
	// Opening a directory for reading succeeds here, and it is the first read that fails. The
	// stream is kept in objet so that TearDown closes it.
	objet = std::fopen(dir.path().string().c_str(), "rb");
	ASSERT_NE(objet, nullptr);
	LitRecords(objet);
	// A failed read also yields no bytes, so without a look at the stream's error it would pass
	// for an empty file.
	EXPECT_EQ(erreur, LECTURE);
}

#ifndef _WIN32
// A stream whose first read gives the start of a record, and whose next
// read fails.
ssize_t startThenFail(void *cookie, char *p, std::size_t n)
{
	// The cookie is the test's own counter of calls, which lets the function behave differently
	// the second time.
	int &reads = *static_cast<int *>(cookie);
	// A buffer of fewer than three bytes fails as well, so the copy below cannot run past it.
	if (reads++ > 0 || n < 3) {
		errno = EIO;
		return -1;
	}
	std::memcpy(p, ":03", 3);
	return 3;
}
#endif

// Before the prompt, a read that fails counts even after part of a block.
TEST_F(Records, FailedReadAfterPartOfABlockIsFoundFirst)
{
#ifdef _WIN32
	GTEST_SKIP() << "no stream of its own functions on Windows";
#else
	int reads = 0;
	// Just the read function is given. With no close function, TearDown can close the stream after
	// `reads` has gone out of scope, as nothing then touches the cookie.
	objet = fopencookie(&reads, "r", {startThenFail, nullptr, nullptr, nullptr});
	ASSERT_NE(objet, nullptr);
	// The three bytes received start with a colon and look like a good beginning, so the failure
	// has to be noticed from the stream and not from the text.
	CommenceRecords(objet);
	EXPECT_EQ(erreur, LECTURE);
#endif
}

TEST_F(Records, LoopEndsOnceOutputFailed)
{
	input(":0100000001FE\n:0100000002FD\n");
	signale(ECRITURE);
	LitRecords(objet);
	EXPECT_LE(written().size(), static_cast<std::size_t>(offprg));
	EXPECT_EQ(erreur, ECRITURE);
}

}  // namespace
