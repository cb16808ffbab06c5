// Readable source files of the code-set data: line splitting, tokens,
// quoted strings with C escapes, UTF-8 decoding and the error that names
// the file and line of a fault.  Every reader of data/csx/src uses these.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace csxgen {

struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SourceLine {
  std::string file;
  int number = 0;
  std::vector<std::string> tokens;  // quoted strings keep their quotes
  [[noreturn]] void fail(const std::string& what) const;
};

// Reads a source file: '#' starts a comment outside quotes, blank lines are
// dropped, tokens are separated by blanks; "..." is one token.
std::vector<SourceLine> read_source(const std::string& path);

// True when the token is a quoted string; unquote() decodes its C escapes.
bool is_quoted(const std::string& token);
std::string unquote(const SourceLine& line, const std::string& token);

// UTF-8 text to scalar values; a malformed sequence is an error.
std::vector<uint32_t> utf8_decode(const SourceLine& line, const std::string& text);
std::string utf8_encode(uint32_t cp);

// A character token: one UTF-8 character, or U+XXXX.
std::vector<uint32_t> char_token(const SourceLine& line, const std::string& token);

unsigned long parse_number(const SourceLine& line, const std::string& token, int base = 10);
long parse_signed(const SourceLine& line, const std::string& token);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

}  // namespace csxgen
