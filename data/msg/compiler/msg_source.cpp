// Line-oriented parser of catalog sources.  It does no checking of the
// texts themselves (see msg_check.cpp); it only turns lines into entries and
// reports every line it cannot read, with its location.
#include "data/msg/compiler/msg_source.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "data/msg/compiler/printf_sig.h"

namespace tqmsg {

namespace {

// Lines are split at the newline, so a file with CRLF endings leaves '\r' at the end of each line;
// counting it as blank makes both forms read alike.
bool is_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }

size_t skip_blanks(const std::string& s, size_t i) {
  while (i < s.size() && is_blank(s[i])) i++;
  return i;
}

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Reads literals from position i to the end of the line (or a '#' comment
// after them), appending their text.  Returns false with a reason.
bool read_literals(const std::string& line, size_t i, std::string& text, std::string& error) {
  // Tells a line without any literal, which is an error, from an empty literal "", which is
  // accepted.
  bool any = false;
  for (;;) {
    i = skip_blanks(line, i);
    if (i >= line.size() || line[i] == '#') break;
    if (line[i] != '"') {
      error = "expected a string literal";
      return false;
    }
    size_t j = i + 1;
    // The character after a backslash is skipped, so \" does not close the literal. A backslash at
    // the end of the line moves j past the end, which the test below reports as unterminated.
    while (j < line.size() && line[j] != '"') {
      if (line[j] == '\\') j++;
      j++;
    }
    if (j >= line.size()) {
      error = "unterminated string literal";
      return false;
    }
    std::string part;
    // Each literal is resolved by itself before joining, so an escape cannot run on into the next
    // one: "\x4" "1" gives the byte 4 and then the digit 1.
    if (!unescape_c(line.substr(i + 1, j - i - 1), part, error)) return false;
    text += part;
    any = true;
    i = j + 1;
  }
  if (!any) {
    error = "expected a string literal";
    return false;
  }
  return true;
}

}  // namespace

bool unescape_c(const std::string& body, std::string& out, std::string& error) {
  out.clear();
  for (size_t i = 0; i < body.size(); i++) {
    char ch = body[i];
    if (ch != '\\') {
      // The cast keeps bytes from 0x80 up, such as those of UTF-8 text, from counting as negative
      // where char is signed. A raw tab is let through.
      if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') {
        error = "raw control character in a literal";
        return false;
      }
      out += ch;
      continue;
    }
    if (++i >= body.size()) {
      error = "backslash at the end of a literal";
      return false;
    }
    ch = body[i];
    switch (ch) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case '\'': out += '\''; break;
      case '?': out += '?'; break;
      case 'x': {
        int value = 0, digits = 0;
        // Takes at most two digits, unlike C, where a hex escape runs on as far as it can. Here
        // \x41B is the letter A followed by B.
        while (i + 1 < body.size() && hex_value(body[i + 1]) >= 0 && digits < 2) {
          value = value * 16 + hex_value(body[++i]);
          digits++;
        }
        if (digits == 0) {
          error = "\\x without hexadecimal digits";
          return false;
        }
        if (value == 0) {
          error = "NUL byte in a text";
          return false;
        }
        out += static_cast<char>(value);
        break;
      }
      default:
        if (ch >= '0' && ch <= '7') {
          int value = ch - '0', digits = 1;
          // One to three octal digits, as in C: \101 is 65, the letter A. Three digits can reach
          // 511, hence the upper limit tested below.
          while (i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7' && digits < 3) {
            value = value * 8 + (body[++i] - '0');
            digits++;
          }
          if (value == 0 || value > 255) {
            error = value == 0 ? "NUL byte in a text" : "octal escape above 255";
            return false;
          }
          out += static_cast<char>(value);
          break;
        }
        error = std::string("unknown escape \\") + ch;
        return false;
    }
  }
  return true;
}

MsgSource parse_msg_source(const std::string& content, const std::string& name) {
  MsgSource src;
  int line_no = 0;
  size_t pos = 0;
  // Index of the entry a continuation line extends; none after a blank line.
  const size_t kNone = static_cast<size_t>(-1);
  // An index rather than a pointer, because adding entries may move the vector's storage.
  size_t open_entry = kNone;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    // The last line may lack a newline; pos then ends up past the content and the loop stops.
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(pos, end - pos);
    pos = end + 1;
    line_no++;
    // Records the problem without stopping, so one run reports all unreadable lines.
    auto fail = [&](const std::string& why) {
      src.errors.push_back(name + ":" + std::to_string(line_no) + ": " + why);
    };

    size_t i = skip_blanks(line, 0);
    if (i >= line.size() || line[i] == '#') {
      open_entry = kNone;  // a comment or blank line ends an entry
      continue;
    }
    if (line[i] == '"') {
      // A continuation must be indented, so a quote in the first column is refused even right
      // below an entry.
      if (i == 0 || open_entry == kNone) {
        fail("text continuation without an entry above it");
        continue;
      }
      std::string error;
      if (!read_literals(line, i, src.entries[open_entry].text, error)) fail(error);
      continue;
    }
    // Closed before the line is read: if this entry turns out bad, its continuation lines are
    // reported instead of being added to the entry before it.
    open_entry = kNone;
    if (i != 0) {
      fail("an entry must start in the first column");
      continue;
    }

    MsgEntry entry;
    entry.line = line_no;
    size_t j = i;
    if (j < line.size() && (line[j] == '-' || line[j] == '+')) j++;
    size_t digits = j;
    while (j < line.size() && line[j] >= '0' && line[j] <= '9') j++;
    // Ten digits are enough for any 32-bit number and keep strtoll far from overflow. A value such
    // as 9999999999 passes here and fails the range test below.
    if (j == digits || j - digits > 10) {
      fail("expected a message number");
      continue;
    }
    errno = 0;
    long long number = std::strtoll(line.substr(i, j - i).c_str(), nullptr, 10);
    if (errno != 0 || number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max()) {
      fail("message number out of range");
      continue;
    }
    entry.number = static_cast<int32_t>(number);

    j = skip_blanks(line, j);
    if (j >= line.size() || line[j] != '(') {
      fail("expected the argument signature in parentheses after the number");
      continue;
    }
    size_t close = line.find(')', j);
    if (close == std::string::npos) {
      fail("unclosed argument signature");
      continue;
    }
    std::string error;
    // An empty pair of parentheses is valid and declares that the text takes no arguments.
    if (!parse_signature(line.substr(j + 1, close - j - 1), entry.signature, error)) {
      fail(error);
      continue;
    }
    if (!read_literals(line, close + 1, entry.text, error)) {
      fail(error);
      continue;
    }
    // Reached only when number, signature and text were all read, so src.entries gets no half-read
    // entry from this path. From here on, continuation lines may extend the text.
    src.entries.push_back(std::move(entry));
    open_entry = src.entries.size() - 1;
  }
  return src;
}

}  // namespace tqmsg
