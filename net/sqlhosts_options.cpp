// The OPTIONS text of a server entry parsed into sqlhosts_options: items
// key=value separated by blanks or ',', '#' ending the text, parentheses
// nesting and protecting separators.  Every value is checked; a bad text is
// refused whole, never half applied.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "net/srv_lookup.h"

namespace {

constexpr size_t k_max_items = 32;

bool is_separator(char c) { return c == ',' || isspace(static_cast<unsigned char>(c)); }

// Cuts the text into items: false for unbalanced parentheses or too many
// items.
bool cut_items(const char* text, std::vector<std::string>* items) {
  std::string cur;
  int depth = 0;
  for (const char* p = text; *p; p++) {
    char c = *p;
    if (depth == 0 && c == '#') break;
    if (c == '(') depth++;
    if (c == ')' && --depth < 0) return false;
    if (depth == 0 && is_separator(c)) {
      if (!cur.empty()) items->push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  if (depth != 0) return false;
  if (!cur.empty()) items->push_back(cur);
  return items->size() <= k_max_items;
}

// Decimal digits only, at most 10 of them, at most 2147483647.
bool parse_number(const std::string& v, int* out) {
  if (v.empty() || v.size() > 10) return false;
  long long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > 2147483647LL) return false;
  *out = static_cast<int>(n);
  return true;
}

bool parse_range(const std::string& v, int lo, int hi, int* out) {
  return parse_number(v, out) && *out >= lo && *out <= hi;
}

bool copy_name(const std::string& v, char* out, size_t size) {
  if (v.size() >= size) return false;
  memcpy(out, v.c_str(), v.size() + 1);
  return true;
}

// A protocol of the TCP family: "tcp" after its first three letters.
bool tcp_protocol(const char* protocol) {
  return protocol != nullptr && strlen(protocol) >= 3 && strcmp(protocol + 3, "tcp") == 0;
}

// One item; false for a bad value.
bool apply(const std::string& key, const std::string& value, const char* protocol,
           sqlhosts_options* o, bool* csm_seen, bool* no_memory) {
  int n = 0;
  if (key == "csm") {
    if (*csm_seen) return true;
    *csm_seen = true;
    std::string v = value;
    if (!v.empty() && v.front() == '(') v.erase(0, 1);
    if (!v.empty() && v.back() == ')') v.pop_back();
    o->csm = strdup(v.c_str());
    if (o->csm == nullptr) *no_memory = true;
    return o->csm != nullptr;
  }
  if (key.size() != 1) return true;
  switch (key[0]) {
    case 'b':
      if (!tcp_protocol(protocol)) return true;
      if (!parse_range(value, 1, 32768, &n)) return false;
      o->buffer_size = n < 140 ? 140 : n;
      return true;
    case 'c':
      if (!parse_range(value, 0, 1, &n)) return false;
      o->random_start = static_cast<unsigned char>(n);
      return true;
    case 'e': return copy_name(value, o->end_group, sizeof o->end_group);
    case 'g': return copy_name(value, o->group, sizeof o->group);
    case 'i':
      if (!parse_number(value, &n)) return false;
      o->int_option = n;
      return true;
    case 'k':
      if (!parse_range(value, 0, 1, &n)) return false;
      if (n == 0) o->keepalive &= ~1;
      return true;
    case 'm':
      if (!parse_number(value, &n)) return false;
      // The record keeps multiplexing in one byte: a larger number would
      // not mean what the entry says.
      if (n > 255) return false;
      o->multiplex = static_cast<unsigned char>(n);
      return true;
    case 'r':
      if (!parse_range(value, 0, 1, &n)) return false;
      if (n == 0) o->netrc &= ~1;
      return true;
    case 's':
      if (!parse_range(value, 0, 3, &n)) return false;
      o->security = static_cast<unsigned char>(n);
      return true;
    default: return true;  // other one-letter keys are not ours
  }
}

}  // namespace

extern "C" void sqlhosts_options_defaults(sqlhosts_options* out) {
  memset(out, 0, sizeof *out);
  out->security = 3;
  out->netrc = 1;
  out->keepalive = 1;
}

extern "C" void sqlhosts_options_free(sqlhosts_options* o) {
  if (o == nullptr) return;
  free(o->csm);
  o->csm = nullptr;
}

extern "C" int sqlhosts_options_parse_text(const char* text, const char* protocol,
                                           sqlhosts_options* out) {
  if (out == nullptr) return SRV_BAD_OPTIONS;
  sqlhosts_options o;
  sqlhosts_options_defaults(&o);
  std::vector<std::string> items;
  if (text != nullptr && !cut_items(text, &items)) {
    sqlhosts_options_defaults(out);
    return SRV_BAD_OPTIONS;
  }
  bool csm_seen = false, no_memory = false;
  for (const std::string& item : items) {
    size_t eq = item.find('=');
    bool ok = eq != std::string::npos && eq + 1 < item.size() &&
              apply(item.substr(0, eq), item.substr(eq + 1), protocol, &o, &csm_seen, &no_memory);
    if (!ok) {
      sqlhosts_options_free(&o);
      sqlhosts_options_defaults(out);
      return no_memory ? SRV_NO_MEMORY : SRV_BAD_OPTIONS;
    }
  }
  if (o.csm != nullptr) o.multiplex = 0;
  *out = o;
  return 0;
}

extern "C" int sqlhosts_options_parse(const sqlhosts_entry* entry, sqlhosts_options* out) {
  if (entry == nullptr) return SRV_BAD_OPTIONS;
  return sqlhosts_options_parse_text(entry->options, entry->protocol, out);
}
