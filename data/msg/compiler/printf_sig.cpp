// Reads printf conversions the way the C library does (flags, width,
// precision, length, conversion character) and names the argument kind each
// one consumes.  Only the forms a message text needs are accepted; %n,
// positional arguments and unusual length modifiers are refused, because a
// catalog text has no business with them.
#include "data/msg/compiler/printf_sig.h"

#include <cstring>

namespace tqmsg {

namespace {

// The names scan_printf produces. Declared and scanned kinds are compared as strings, so a kind
// added to one place must be added to the other.
const char* const kKnownKinds[] = {"d", "u", "c", "ld", "lu", "s", "f", "p"};

bool is_known_kind(const std::string& k) {
  for (const char* known : kKnownKinds) {
    if (k == known) return true;
  }
  return false;
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

// Lists the arguments in the order printf takes them: "%-*.*ld" gives d, d, ld. The first bad
// conversion ends the scan with error set, and kinds then holds just what was found before it.
PrintfScan scan_printf(const std::string& text) {
  PrintfScan out;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (text[i] != '%') {
      i++;
      continue;
    }
    const size_t start = i;
    i++;
    // "%%" prints a percent sign and takes no argument, so it adds no kind.
    if (i < n && text[i] == '%') {
      i++;
      continue;
    }
    while (i < n && std::strchr("-+ #0", text[i]) != nullptr) i++;
    // A '*' takes an int argument of its own ahead of the value, so its kind is pushed before the
    // conversion's.
    if (i < n && text[i] == '*') {
      out.kinds.push_back("d");
      i++;
    } else {
      size_t digits = i;
      while (i < n && is_digit(text[i])) i++;
      // Digits are a width in "%5d" but an argument position in "%1$s"; the '$' after them tells
      // which.
      if (i < n && text[i] == '$' && i > digits) {
        out.error = "positional argument at offset " + std::to_string(start);
        return out;
      }
    }
    if (i < n && text[i] == '.') {
      i++;
      if (i < n && text[i] == '*') {
        out.kinds.push_back("d");
        i++;
      } else {
        while (i < n && is_digit(text[i])) i++;
      }
    }
    bool is_long = false;
    if (i < n && text[i] == 'l') {
      is_long = true;
      i++;
      if (i < n && text[i] == 'l') {
        out.error = "length modifier ll at offset " + std::to_string(start);
        return out;
      }
    } else if (i < n && std::strchr("hLjztq", text[i]) != nullptr) {
      out.error =
          std::string("length modifier '") + text[i] + "' at offset " + std::to_string(start);
      return out;
    }
    if (i >= n) {
      out.error = "incomplete conversion at offset " + std::to_string(start);
      return out;
    }
    const char conv = text[i++];
    std::string kind;
    switch (conv) {
      case 'd':
      // %i and %d take the same argument, so a signature declares d for both.
      case 'i': kind = is_long ? "ld" : "d"; break;
      case 'u':
      case 'o':
      case 'x':
      case 'X': kind = is_long ? "lu" : "u"; break;
      // An empty kind marks a form that is refused below. With l, %c and %s would take wide
      // characters, for which there is no kind.
      case 'c': kind = is_long ? "" : "c"; break;
      case 's': kind = is_long ? "" : "s"; break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        kind = "f";  // %lf is a double as well
        break;
      case 'p': kind = is_long ? "" : "p"; break;
      case 'n': out.error = "%n at offset " + std::to_string(start); return out;
      default: break;
    }
    if (kind.empty()) {
      out.error = "unknown conversion '" + text.substr(start, i - start) + "' at offset " +
                  std::to_string(start);
      return out;
    }
    out.kinds.push_back(kind);
  }
  return out;
}

// Blanks and commas both separate, so "s d" and "s,d" declare the same. An empty declaration
// succeeds with no kinds. After a failure, kinds keeps the tokens read before the unknown one.
bool parse_signature(const std::string& decl, std::vector<std::string>& kinds, std::string& error) {
  kinds.clear();
  size_t i = 0;
  while (i < decl.size()) {
    if (decl[i] == ' ' || decl[i] == '\t' || decl[i] == ',') {
      i++;
      continue;
    }
    size_t j = i;
    while (j < decl.size() && decl[j] != ' ' && decl[j] != '\t' && decl[j] != ',') j++;
    std::string tok = decl.substr(i, j - i);
    if (!is_known_kind(tok)) {
      error = "unknown argument kind '" + tok + "'";
      return false;
    }
    kinds.push_back(tok);
    i = j;
  }
  return true;
}

// Puts a list into the form used in the sources for error texts: s and d give "(s d)", and an
// empty list gives "()".
std::string join_kinds(const std::vector<std::string>& kinds) {
  std::string s = "(";
  for (size_t i = 0; i < kinds.size(); i++) {
    if (i) s += ' ';
    s += kinds[i];
  }
  return s + ")";
}

}  // namespace tqmsg
