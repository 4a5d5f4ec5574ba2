#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifndef _WIN32
#include <sys/wait.h>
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

void writeFile(const fs::path &path, const std::string &bytes)
{
	std::ofstream out(path, std::ios::binary);
	out << bytes;
	if (!out.flush())
		throw std::runtime_error("cannot write " + path.string());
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

static std::string quoted(const std::string &arg)
{
	return '"' + arg + '"';
}

Result runKolven(const std::vector<std::string> &args, const std::string &input)
{
	TempDir io;
	writeFile(io / "stdin", input);
	std::string command = quoted(KOLVEN_EXE);
	for (const std::string &arg : args)
		command += ' ' + quoted(arg);
	command += " < " + quoted((io / "stdin").string()) + " > " + quoted((io / "console").string()) + " 2>&1";
#ifdef _WIN32
	// cmd.exe drops the first and the last quote of the line it runs.
	command = '"' + command + '"';
#endif
	std::fflush(nullptr);
	int status = std::system(command.c_str());
#ifndef _WIN32
	if (status == -1 || !WIFEXITED(status))
		throw std::runtime_error("kolven did not exit: " + command);
	status = WEXITSTATUS(status);
#endif
	return {status, readFile(io / "console")};
}
