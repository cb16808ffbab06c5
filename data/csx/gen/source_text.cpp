// Reading the readable sources: see source_text.h.
#include "data/csx/gen/source_text.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace csxgen {

// Turns source text into numbered token lines and decodes the tokens. read_source() loads a file
// through read_file() and keeps quoted tokens raw, so callers can tell them from plain words
// before passing them to unquote(). The decoders take the SourceLine along with the token, because
// their errors go through its fail(), which puts file and line number before the message.
// write_file() is the output side and replaces its target by a rename.
void SourceLine::fail(const std::string& what) const {
  throw SourceError(file + ":" + std::to_string(number) + ": " + what);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SourceError(path + ": cannot open");
  std::ostringstream s;
  // An empty file sets only the fail bit of s, so the result is then an empty string rather than
  // an error.
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& content) {
  auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::string tmp = path + ".tmp";
  {
    // The block closes the stream before the rename. Content goes to the .tmp name first, so a
    // write that fails here leaves the old file at path in place.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw SourceError(path + ": cannot write");
  }
  std::filesystem::rename(tmp, path);
}

std::vector<SourceLine> read_source(const std::string& path) {
  std::string all = read_file(path);
  std::vector<SourceLine> out;
  std::istringstream in(all);
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    SourceLine line{path, number, {}};
    size_t i = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c == ' ' || c == '\t') {
        ++i;
        continue;
      }
      // Reached only where a token would start, so a '#' inside an unquoted word such as a#b
      // belongs to the word.
      if (c == '#') break;
      size_t start = i;
      if (c == '"') {
        // A backslash skips two characters, so an escaped quote does not end the string. A
        // backslash at the end of the line carries i past the end and is reported as unterminated.
        ++i;
        while (i < text.size() && text[i] != '"') i += (text[i] == '\\') ? 2 : 1;
        if (i >= text.size()) line.fail("unterminated string");
        ++i;
      } else {
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
      }
      line.tokens.push_back(text.substr(start, i - start));
    }
    // Lines without tokens are dropped but still counted, so numbers in messages match the file.
    if (!line.tokens.empty()) out.push_back(std::move(line));
  }
  return out;
}

bool is_quoted(const std::string& t) {
  return t.size() >= 2 && t.front() == '"' && t.back() == '"';
}

static int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unquote(const SourceLine& line, const std::string& t) {
  if (!is_quoted(t)) line.fail("expected a quoted string, got " + t);
  std::string out;
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    char c = t[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    // The character after the backslash would be the closing quote, which cannot be part of an
    // escape.
    if (i + 2 >= t.size()) line.fail("bad escape");
    char e = t[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x': {
        // Exactly two digits are taken, so \x414 yields 'A' followed by the text 4.
        int h1 = i + 1 < t.size() ? hexval(t[i + 1]) : -1;
        int h2 = i + 2 < t.size() ? hexval(t[i + 2]) : -1;
        if (h1 < 0 || h2 < 0) line.fail("bad \\x escape");
        out += static_cast<char>(h1 * 16 + h2);
        i += 2;
        break;
      }
      default: line.fail(std::string("unknown escape \\") + e);
    }
  }
  return out;
}

std::vector<uint32_t> utf8_decode(const SourceLine& line, const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80             ? 1
            : (c & 0xE0) == 0xC0 ? 2
            : (c & 0xF0) == 0xE0 ? 3
            : (c & 0xF8) == 0xF0 ? 4
                                 : 0;
    if (n == 0 || i + n > s.size()) line.fail("malformed UTF-8");
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n; ++k) {
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) line.fail("malformed UTF-8");
      cp = (cp << 6) | (t & 0x3F);
    }
    // Indexed by sequence length: the smallest value that needs that many bytes. C0 80 decodes to
    // 0, below 0x80, and is refused as overlong.
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      line.fail("malformed UTF-8");
    out.push_back(cp);
    i += n;
  }
  return out;
}

std::string utf8_encode(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For U+20AC the three bytes come out as E2 82 AC: 4, 6 and 6 bits from the top down.
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// Text without the U+ form is decoded whole, so the result can hold several values; a caller that
// needs one character must check the size.
std::vector<uint32_t> char_token(const SourceLine& line, const std::string& t) {
  if (t.size() > 2 && t[0] == 'U' && t[1] == '+')
    return {static_cast<uint32_t>(parse_number(line, t.substr(2), 16))};
  return utf8_decode(line, t);
}

unsigned long parse_number(const SourceLine& line, const std::string& t, int base) {
  if (t.empty()) line.fail("expected a number");
  size_t used = 0;
  unsigned long v = 0;
  try {
    v = std::stoul(t, &used, base);
  } catch (const std::exception&) {
    line.fail("expected a number, got " + t);
  }
  // stoul stops at the first bad character and accepts a sign, even wrapping a negative number to
  // a large one; both cases are refused here.
  if (used != t.size() || t[0] == '-' || t[0] == '+') line.fail("expected a number, got " + t);
  return v;
}

long parse_signed(const SourceLine& line, const std::string& t) {
  size_t used = 0;
  long v = 0;
  // An empty token needs no test of its own, because stol throws on it.
  try {
    v = std::stol(t, &used, 10);
  } catch (const std::exception&) {
    line.fail("expected a number, got " + t);
  }
  if (used != t.size()) line.fail("expected a number, got " + t);
  return v;
}

}  // namespace csxgen
