// File variants for fixtures: see mutate.h.
#include "data/csx/gen/mutate.h"

namespace csxgen {

namespace {

// Offset just past the first line equal to text.
size_t after_line(const std::string& f, const std::string& text, const SourceLine& line) {
  // Lines are compared whole and without their newline; a match on an unterminated last line
  // returns the file size.
  size_t pos = 0;
  while (pos < f.size()) {
    size_t nl = f.find('\n', pos);
    size_t end = nl == std::string::npos ? f.size() : nl;
    if (f.compare(pos, end - pos, text) == 0) return nl == std::string::npos ? f.size() : nl + 1;
    pos = end + 1;
  }
  line.fail("no line \"" + text + "\" in the file");
}

}  // namespace

// i is the index of the operation's name, so arg(1) is its first operand. The result is a new
// string and f stays as it was.
std::string mutate(const std::string& f, const SourceLine& line, size_t i) {
  const auto& t = line.tokens;
  auto arg = [&](size_t k) -> const std::string& {
    if (i + k >= t.size()) line.fail("missing argument");
    return t[i + k];
  };
  const std::string& op = arg(0);
  if (op == "replace-line") {
    unsigned long n = parse_number(line, arg(1));
    size_t pos = 0;
    for (unsigned long k = 1; k < n; ++k) {
      pos = f.find('\n', pos);
      if (pos == std::string::npos) line.fail("the file has fewer lines");
      ++pos;
    }
    size_t end = f.find('\n', pos);
    if (end == std::string::npos) end = f.size();
    // The tail starts at the old newline, so the line ending survives; the new text may hold
    // newlines of its own.
    return f.substr(0, pos) + unquote(line, arg(2)) + f.substr(end);
  }
  if (op == "drop-line") {
    std::string text = unquote(line, arg(1));
    size_t end = after_line(f, text, line);
    return f.substr(0, end - text.size() - 1) + f.substr(end);
  }
  if (op == "truncate-after") {
    size_t end = after_line(f, unquote(line, arg(1)), line) + parse_number(line, arg(2));
    // A cut exactly at the end is refused too, as it would change nothing.
    if (end >= f.size()) line.fail("the cut lies past the end");
    return f.substr(0, end);
  }
  if (op == "replace-after") {
    size_t start = after_line(f, unquote(line, arg(1)), line);
    std::string old = unquote(line, arg(2));
    // The search starts on the line after the match and may run on into later lines.
    size_t at = f.find(old, start);
    if (at == std::string::npos) line.fail("no \"" + old + "\" after that line");
    return f.substr(0, at) + unquote(line, arg(3)) + f.substr(at + old.size());
  }
  if (op == "cut-end") {
    unsigned long n = parse_number(line, arg(1));
    if (n > f.size()) line.fail("the file is shorter");
    return f.substr(0, f.size() - n);
  }
  if (op == "append") return f + unquote(line, arg(1));
  line.fail("unknown operation " + op);
}

}  // namespace csxgen
