// The printf conversions of a message text, reduced to the kinds of argument
// they consume, so that a text can be checked against the arguments its
// callers declare.  A text whose conversions differ from its declared
// signature is rejected at build time: a catalog text must never make a
// tool read an argument it was not given.
#pragma once

#include <string>
#include <vector>

namespace tqmsg {

// Argument kinds, written in signatures as these tokens:
//   d  int (conversions d i)        u  unsigned int (u o x X)
//   c  int as a character (c)       ld long (ld li)
//   lu unsigned long (lu lo lx lX)  s  string (s)
//   f  double (f F e E g G a A)     p  pointer (p)
// A '*' width or precision consumes an int and appears as d.
struct PrintfScan {
  std::vector<std::string> kinds;  // one token per argument consumed
  std::string error;               // empty when the text is a valid format
};

PrintfScan scan_printf(const std::string& text);

// Parses a declared signature such as "s d d d" (tokens separated by blanks
// or commas); returns false with a reason for an unknown token.
bool parse_signature(const std::string& decl, std::vector<std::string>& kinds, std::string& error);

std::string join_kinds(const std::vector<std::string>& kinds);

}  // namespace tqmsg
