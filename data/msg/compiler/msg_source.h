// Reader of the message catalog sources: one entry per message number, each
// with its declared printf signature and its text written as C string
// literals.
//
//   # a comment line
//   -206 (s)  "The table %s is not in the database."
//   19112 (s d d d) "{ TABLE %s row size = %d number of columns = %d "
//                   "index size = %d }\n"
//
// A line that starts with blanks and a quote continues the text of the
// entry above it; adjacent literals are joined.  The text is what a program
// receives with the trailing newline removed: the compiler adds that newline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tqmsg {

struct MsgEntry {
  int32_t number = 0;
  std::vector<std::string> signature;  // argument kinds, see printf_sig.h
  std::string text;                    // escapes resolved, no final newline added
  int line = 0;                        // source line of the number
};

struct MsgSource {
  std::vector<MsgEntry> entries;    // in source order
  std::vector<std::string> errors;  // "file:line: reason"
};

// Parses the text of a source file; `name` prefixes the error locations.
MsgSource parse_msg_source(const std::string& content, const std::string& name);

// Resolves C escapes in the body of one literal (without its quotes).
// Returns false with a reason for a malformed escape or a NUL byte.
bool unescape_c(const std::string& body, std::string& out, std::string& error);

}  // namespace tqmsg
