// libFuzzer target.  The input is a program name (up to its first line
// feed) and an object file (the rest).  It is converted in process by the
// same steps as a run of kolven, and the file written is checked against
// the format's rules and against a plain reading of the records; any
// difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "etat.h"
#include "records.h"
#include "writer.h"

namespace {

[[noreturn]] void echoue(const char *why)
{
	std::fprintf(stderr, "kolven_fuzz: %s\n", why);
	std::abort();
}

bool adresse(const std::string &t)
{
	return t[0] == ':' && t[7] == '0' && t[8] >= '1' && t[8] <= '5';
}

// The digits the program must hold, read the slow and obvious way.
std::string digits(const std::uint8_t *p, std::size_t n)
{
	std::string out, token;
	auto record = [&] {
		if (token.size() > 11 && !adresse(token))
			for (std::size_t i = 9; i < token.size() - 2; i++) {
				char c = token[i];
				if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
					out += c;
				else if (c >= 'a' && c <= 'f')
					out += static_cast<char>(c - 'a' + 'A');
			}
		token.clear();
	};
	for (std::size_t i = 0; i < n && p[i] != 0x1A; i++) {
		char c = static_cast<char>(p[i]);
		if (c == '\r')
			continue;
		if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f')
			record();
		else
			token += c;
	}
	record();
	return out;
}

unsigned word(const std::string &f, std::size_t at)
{
	return static_cast<unsigned char>(f[at]) | static_cast<unsigned char>(f[at + 1]) << 8;
}

FILE *stream(const std::uint8_t *p, std::size_t n)
{
	FILE *f = std::tmpfile();
	if (!f || std::fwrite(p, 1, n, f) != n)
		echoue("cannot make a temporary file");
	std::rewind(f);
	return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	const void *lf = std::memchr(data, '\n', size);
	std::size_t namelen = lf ? static_cast<const std::uint8_t *>(lf) - data : size;
	const std::uint8_t *object = lf ? data + namelen + 1 : data + size;
	std::size_t objectlen = data + size - object;

	std::memset(nomprg, 0, sizeof nomprg);
	std::memcpy(nomprg, data, namelen < sizeof nomprg ? namelen : sizeof nomprg);
	taille = checksum = 0;
	erreur = AUCUNE;
	fin = stream(object, objectlen);
	fout = std::tmpfile();
	if (!fout)
		echoue("cannot make a temporary file");

	EcritDebut();
	EcritNom();
	LitRecords();
	std::fclose(fin);
	if (erreur == AUCUNE)
		EcritFin();
	if (erreur == AUCUNE)
		FinitFichier();
	std::string f;
	std::fflush(fout);
	std::rewind(fout);
	for (int c; (c = std::getc(fout)) != EOF;)
		f += static_cast<char>(c);
	std::fclose(fout);

	const std::string body = digits(object, objectlen) + "\x3F\xD4\x3F" "0000" "\x3F\xD4";
	const std::size_t n = body.size();
	if (longentree + n > maxtaille) {
		if (erreur != TROPLONG)
			echoue("a program over the 16-bit limit was not refused");
		return 0;
	}
	if (erreur != AUCUNE)
		echoue("a conversion that fits failed");

	static const char head[] = "**TI83**\x1A\x0A" "\0" "Comment: assembly programm" "................";
	if (f.size() != 74 + n)
		echoue("file length is not 74 + N");
	if (f.compare(0, 53, head, 53) != 0)
		echoue("wrong file head");
	if (word(f, 53) != 17 + n)
		echoue("data section length is not 17 + N");
	if (word(f, 55) != 11 || static_cast<unsigned char>(f[59]) != 0x05)
		echoue("wrong variable header length or type");
	if (word(f, 57) != n + 2 || word(f, 68) != n + 2)
		echoue("a variable data length is not N + 2");
	if (word(f, 70) != n)
		echoue("program length is not N");
	if (f.compare(60, 8, nomprg, 8) != 0)
		echoue("wrong name field");
	for (std::size_t i = 72; i < 72 + n - 9; i++)
		if (!std::strchr("0123456789ABCDEF", f[i]) || f[i] == 0)
			echoue("the body holds a token that is not a digit");
	if (f.compare(72, n, body) != 0)
		echoue("the body is not the records' digits and the closing sequence");
	unsigned sum = 0;
	for (std::size_t i = 55; i < 72 + n; i++)
		sum += static_cast<unsigned char>(f[i]);
	if (word(f, 72 + n) != (sum & 0xFFFF))
		echoue("wrong checksum");
	return 0;
}
