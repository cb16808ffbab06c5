// Literal and name quoting for the SQL text the schema module builds.
#include "schema/sql_names.h"

#include <ctype.h>
#include <stdio.h>

#include <vector>

#include "base/ident.h"

// Turns raw values and names into pieces that can be spliced into SQL text, and steps through such
// text token by token. The quoting of literals and owners cannot refuse its input, but sql_name
// can, and sql_qualified passes that refusal on, so callers must check for -1 before they use
// *out.
std::string sql_lit(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string sql_owner(const std::string& owner) {
  std::string out = "\"";
  for (char c : owner) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

int sql_name(const std::string& name, std::string* out) {
  std::vector<char> buffer(IDENT_QUOTE_SIZE(name.size()));
  int rc = ident_quote(name.c_str(), buffer.data(), buffer.size());
  if (rc == IDENT_PLAIN || rc == IDENT_QUOTED) {
    *out = buffer.data();
    return 0;
  }
  if (rc == IDENT_NEEDS_DELIMIDENT) {
    printf("\nThe name %s must be quoted; set DELIMIDENT to write it.\n", name.c_str());
  } else {
    printf("\nThe name %s cannot be written as SQL.\n", name.c_str());
  }
  fflush(stdout);
  return -1;
}

int sql_qualified(const std::string& owner, const std::string& name, std::string* out) {
  std::string quoted;
  // *out is set only after the name has passed, so on failure it keeps its old value.
  if (sql_name(name, &quoted) != 0) return -1;
  *out = sql_owner(owner) + "." + quoted;
  return 0;
}

int sql_comment_safe(const std::string& text) {
  if (text.find('}') == std::string::npos) return 0;
  printf("\nThe name %s cannot be written inside a comment.\n", text.c_str());
  fflush(stdout);
  return -1;
}

std::string rtrim(const std::string& s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') n--;
  return s.substr(0, n);
}

namespace {
// Bytes from 0x80 up count as word characters, so a multibyte letter is not split.
bool word_char(unsigned char c) { return isalnum(c) || c == '_' || c >= 0x80; }
}  // namespace

size_t sql_token_end(const std::string& s, size_t i) {
  if (i >= s.size()) return i;
  char c = s[i];
  if (c == '\'' || c == '"') {
    size_t j = i + 1;
    while (j < s.size()) {
      if (s[j] == c) {
        // A doubled quote is stepped over as a pair: for 'it''s' starting at 0, the pair at 3 and
        // 4 is skipped and the result is 7.
        if (j + 1 < s.size() && s[j + 1] == c) {
          j += 2;
          continue;
        }
        return j + 1;
      }
      j++;
    }
    // A string with no closing quote runs to the end of the text.
    return j;
  }
  if (word_char(static_cast<unsigned char>(c))) {
    size_t j = i;
    while (j < s.size() && word_char(static_cast<unsigned char>(s[j]))) j++;
    return j;
  }
  // A blank is a token too, so a loop that moves to the result advances while i is inside the
  // text.
  return i + 1;
}

size_t sql_skip_white(const std::string& s, size_t i) {
  while (i < s.size() && isspace(static_cast<unsigned char>(s[i]))) i++;
  return i;
}
