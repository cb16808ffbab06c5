// Reading the module configuration file: one definition per line, a module
// NAME ("library", "global options", "connection options") or a list
// NAME member [, member ...] whose members are earlier names or new module
// definitions.  Names are compared without regard to case.
#include "net/csm_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/checked_open.h"

namespace {

// T_END closes the token list of a line, so the parser can look ahead without testing a length.
// Only T_NAME and T_STRING carry text.
enum TokKind { T_END, T_NAME, T_STRING, T_LPAREN, T_RPAREN, T_COMMA };

struct Token {
  TokKind kind;
  std::string text;
};

bool is_name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Splits one line into tokens; false on a syntax error.
bool tokenize(const char* p, size_t n, std::vector<Token>& out) {
  size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r') {
      ++i;
    } else if (c == '#') {
      // A comment runs to the end of the line. A # inside quotes never gets here, because the
      // string branch consumes it.
      break;
    } else if (c == '(' || c == ')' || c == ',') {
      out.push_back({c == '(' ? T_LPAREN : c == ')' ? T_RPAREN : T_COMMA, {}});
      ++i;
    } else if (c == '"') {
      std::string s;
      ++i;
      bool closed = false;
      while (i < n) {
        char d = p[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          if (i >= n) return false;
          d = p[i++];
        }
        // Tested after the escape is resolved, so a NUL is refused in either form. The strings are
        // later passed on as C strings and would end early at it.
        if (d == '\0') return false;
        s.push_back(d);
      }
      if (!closed) return false;
      out.push_back({T_STRING, std::move(s)});
    } else if (is_name_char(c)) {
      size_t start = i;
      while (i < n && is_name_char(static_cast<unsigned char>(p[i]))) ++i;
      if (i - start > CSM_NAME_MAX) return false;
      out.push_back({T_NAME, std::string(p + start, i - start)});
    } else {
      return false;
    }
  }
  out.push_back({T_END, {}});
  return true;
}

// Recursive descent over the tokens of one line. Entries are added to cfg as they are recognized,
// even if the line fails later, so the caller must discard cfg on an error.
struct Parser {
  csm_config* cfg;
  std::vector<Token> toks;
  size_t pos = 0;

  // Needs no bounds check: pos is advanced only past a token already seen not to be T_END, so it
  // stops at the closing one at the latest.
  const Token& peek() const { return toks[pos]; }

  // ( "lib" [, "global" [, "conn"]] ) after the name; returns an error or 0.
  int module_def(const std::string& name, csm_entry** made) {
    ++pos;  // '('
    std::vector<std::string> strings;
    if (peek().kind == T_STRING) {
      for (;;) {
        // Reached again after a comma, so ("lib",) fails here instead of being read as one string.
        if (peek().kind != T_STRING) return CSM_E_CONFIG_SYNTAX;
        strings.push_back(peek().text);
        ++pos;
        if (strings.size() > 3) return CSM_E_CONFIG_SYNTAX;
        if (peek().kind == T_COMMA) {
          ++pos;
          continue;
        }
        break;
      }
    }
    if (peek().kind != T_RPAREN) return CSM_E_CONFIG_SYNTAX;
    ++pos;
    if (strings.size() > 3) return CSM_E_CONFIG_SYNTAX;
    // Both NAME () and an empty first string end here, with their own code and not as a syntax
    // error.
    if (strings.empty() || strings[0].empty()) return CSM_E_CONFIG_NO_PATH;
    auto* e = new csm_entry;
    e->name = name;
    e->library = strings[0];
    e->has_library = true;
    if (strings.size() > 1) e->global_options = strings[1];
    if (strings.size() > 2) e->conn_options = strings[2];
    // From here cfg->entries owns the module. The caller gets a borrowed pointer, which a list may
    // also keep among its members.
    cfg->entries.push_back(e);
    *made = e;
    return 0;
  }

  int line() {
    if (peek().kind == T_END) return 0;
    if (peek().kind != T_NAME) return CSM_E_CONFIG_SYNTAX;
    std::string name = peek().text;
    // Looked up before anything is added, so names differing only in case, such as Sec and SEC,
    // count as duplicates.
    if (csm_config_find(cfg, name)) return CSM_E_CONFIG_DUPLICATE;
    ++pos;
    if (peek().kind == T_LPAREN) {
      csm_entry* e = nullptr;
      int rc = module_def(name, &e);
      if (rc) return rc;
      return peek().kind == T_END ? 0 : CSM_E_CONFIG_SYNTAX;
    }
    if (peek().kind == T_END) return CSM_E_CONFIG_UNDEFINED;
    if (peek().kind != T_NAME) return CSM_E_CONFIG_SYNTAX;
    // A list; its name is known from here on, so a list naming itself is
    // caught by the check of the whole.
    auto* list = new csm_entry;
    list->name = name;
    list->is_list = true;
    cfg->entries.push_back(list);
    for (;;) {
      if (peek().kind != T_NAME) return CSM_E_CONFIG_SYNTAX;
      std::string member = peek().text;
      ++pos;
      csm_entry* e = csm_config_find(cfg, member);
      if (e) {
        TokKind k = peek().kind;
        // A known name followed by a parenthesis would define that module a second time, hence the
        // duplicate error.
        if (k != T_COMMA && k != T_END && k != T_NAME) return CSM_E_CONFIG_DUPLICATE;
      } else {
        if (peek().kind != T_LPAREN) return CSM_E_CONFIG_UNDEFINED;
        int rc = module_def(member, &e);
        if (rc) return rc;
      }
      // Members are borrowed from cfg->entries. The same module may stand in several lists and
      // still has one owner.
      list->members.push_back(e);
      if (peek().kind == T_COMMA) {
        ++pos;
        // A trailing comma is an error, so NAME a, is refused while NAME a, b is accepted.
        if (peek().kind == T_END) return CSM_E_CONFIG_SYNTAX;
        continue;
      }
      if (peek().kind == T_END) return 0;
    }
  }
};

// Searches the members of list, depth first, for target. Past depth 64 it answers true, which ends
// the recursion on a loop that does not pass through target and also makes overly deep nesting
// count as a cycle.
bool contains(const csm_entry* list, const csm_entry* target, int depth) {
  if (depth > 64) return true;
  for (const csm_entry* m : list->members) {
    if (m == target) return true;
    if (m->is_list && contains(m, target, depth + 1)) return true;
  }
  return false;
}

// Runs after the last line, when the lists are complete. It fills st itself, so csm_config_parse
// returns without setting another error.
int check_whole(const csm_config* cfg, csm_status* st) {
  for (const csm_entry* e : cfg->entries) {
    if (e->name.empty()) return csm_error(st, CSM_E_CONFIG_NO_NAME, nullptr);
    if (e->is_list) {
      if (contains(e, e, 0)) return csm_error(st, CSM_E_CONFIG_CYCLE, e->name.c_str());
    } else if (!e->has_library) {
      return csm_error(st, CSM_E_MODULE_NO_LIBRARY, e->name.c_str());
    }
  }
  return 0;
}

// Deletes through the entries vector only. Following the members of lists as well would delete a
// shared module twice.
void free_entries(csm_config* cfg) {
  for (csm_entry* e : cfg->entries) delete e;
  cfg->entries.clear();
}

}  // namespace

csm_entry* csm_config_find(const csm_config* cfg, const std::string& name) {
  for (csm_entry* e : cfg->entries) {
    // The sizes are compared first, because strncasecmp over name.size() characters alone would
    // let "ab" match "abc".
    if (e->name.size() == name.size() &&
        strncasecmp(e->name.c_str(), name.c_str(), name.size()) == 0)
      return e;
  }
  return nullptr;
}

extern "C" int csm_config_parse(csm_config** out, const char* text, size_t length, csm_status* st) {
  if (!out) return csm_error(st, CSM_E_CONFIG_PARSE, nullptr);
  *out = nullptr;
  csm_config* cfg = new (std::nothrow) csm_config;
  if (!cfg) return csm_error(st, CSM_E_NOMEM, nullptr);
  int rc = 0;
  try {
    size_t i = 0;
    while (i < length && rc == 0) {
      const char* nl = static_cast<const char*>(memchr(text + i, '\n', length - i));
      size_t end = nl ? static_cast<size_t>(nl - text) : length;
      size_t n = end - i;
      // The tokenizer would skip this carriage return anyway; dropping it here keeps it out of the
      // length limit.
      if (n > 0 && text[i + n - 1] == '\r') --n;
      if (n > CSM_LINE_MAX) {
        rc = CSM_E_CONFIG_SYNTAX;  // an overlong line is refused, not cut
        break;
      }
      Parser p{cfg, {}};
      if (!tokenize(text + i, n, p.toks)) rc = CSM_E_CONFIG_SYNTAX;
      else rc = p.line();
      // Steps over the newline. With the text "A\nB" (length 3) the first line ends at 1 and i
      // becomes 2; the last has no newline, so end is 3 and i becomes 4, which ends the loop.
      i = end + 1;
    }
  } catch (const std::bad_alloc&) {
    rc = CSM_E_NOMEM;
  }
  if (rc != 0) {
    free_entries(cfg);
    delete cfg;
    return csm_error(st, rc, nullptr);
  }
  if (check_whole(cfg, st) != 0) {
    free_entries(cfg);
    delete cfg;
    return -1;
  }
  *out = cfg;
  return 0;
}

// The file names which libraries are loaded into the process, so it must
// belong to the user or to root and be writable by nobody else.
static bool file_is_trusted(int fd) {
  struct stat s;
  if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) return false;
  if (s.st_uid != getuid() && s.st_uid != 0) return false;
  // Mode 0644 passes, since 0644 & 0022 is 0; mode 0664 leaves 0020 and is refused.
  return (s.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

extern "C" int csm_config_read(csm_config** out, const char* file_name, csm_status* st) {
  if (out) *out = nullptr;
  if (!file_name) return csm_error(st, CSM_E_CONFIG_OPEN, "");
  // Opened without following a link or blocking on a FIFO, then judged by
  // its descriptor.
  FILE* f = pf_fopen_checked(file_name, nullptr, nullptr);
  if (!f) return csm_error(st, CSM_E_CONFIG_OPEN, file_name);
  if (!file_is_trusted(fileno(f))) {
    fclose(f);
    return csm_error(st, CSM_E_CONFIG_OPEN, file_name);
  }
  std::string text;
  char chunk[4096];
  size_t got;
  bool nomem = false;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) {
    try {
      text.append(chunk, got);
    } catch (const std::bad_alloc&) {
      // Only noted here, so that the stream is closed on the common path below before the error is
      // returned.
      nomem = true;
      break;
    }
  }
  // fread returns 0 both at the end of the file and on an error, and ferror tells them apart. It
  // has to be asked before fclose.
  bool failed = ferror(f) != 0;
  fclose(f);
  if (nomem) return csm_error(st, CSM_E_NOMEM, nullptr);
  if (failed) return csm_error(st, CSM_E_CONFIG_OPEN, file_name);
  // An empty file is valid and gives a configuration without entries.
  return csm_config_parse(out, text.data(), text.size(), st);
}
