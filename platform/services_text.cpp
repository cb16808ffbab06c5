// Readers and writers of the service control manager's small texts.
#include "platform/services_text.h"

#include <string.h>

namespace pf::sc {

namespace {

// Turns stored bytes and process status lines into checked values, and writes deletion marks in
// the one spelling that their parser accepts. The numbers of marks and status lines pass through
// one strict decimal reader, so a sign, a stray letter or an overflow fails the parse. A failed
// number or mark leaves the caller's output untouched, whereas the list reader clears its output
// first.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void add_entry(std::string s, std::vector<std::string>* out) {
  size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) b++;
  while (e > b && is_blank(s[e - 1])) e--;
  if (e > b) out->push_back(s.substr(b, e - b));
}

// A decimal number of at most `max`, the whole text, without leading zeros.
bool parse_decimal(const std::string& s, uint64_t max, uint64_t* out) {
  if (s.empty() || s.size() > 20) return false;
  if (s.size() > 1 && s[0] == '0') return false;  // one spelling per number
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    uint64_t d = (uint64_t)(c - '0');
    // Tested before multiplying, so v cannot wrap. With max 4294967295 and v 429496729, a digit 5
    // passes, but 6 lowers the bound to 429496728 and is refused.
    if (v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

}  // namespace

bool parse_principals(const void* data, size_t size, uint32_t type, std::vector<std::string>* out) {
  out->clear();
  const char* p = static_cast<const char*>(data);
  if (p == nullptr) size = 0;
  if (type == 1 /*REG_SZ*/ || type == 2 /*REG_EXPAND_SZ*/) {
    const char* nul = size ? static_cast<const char*>(memchr(p, '\0', size)) : nullptr;
    add_entry(std::string(p ? p : "", nul ? (size_t)(nul - p) : size), out);
    return true;
  }
  if (type != 7 /*REG_MULTI_SZ*/) return false;
  size_t start = 0;
  // Runs one step past the data so that an unterminated last item is still added; testing i ==
  // size first keeps p[size] unread.
  for (size_t i = 0; i <= size; i++) {
    if (i == size || p[i] == '\0') {
      if (i == start) break;  // an empty item ends the list
      add_entry(std::string(p + start, i - start), out);
      start = i + 1;
    }
  }
  return true;
}

std::string format_marker(const Marker& m) {
  return std::to_string(m.pid) + " " + std::to_string(m.start_time);
}

bool parse_marker(const std::string& text, Marker* out) {
  // Splits at the first blank; a second one falls into the start time, where parse_decimal refuses
  // it.
  size_t sp = text.find(' ');
  if (sp == std::string::npos) return false;
  uint64_t pid = 0, start = 0;
  if (!parse_decimal(text.substr(0, sp), 0xFFFFFFFFull, &pid) || pid == 0) return false;
  if (!parse_decimal(text.substr(sp + 1), UINT64_MAX, &start)) return false;
  out->pid = (uint32_t)pid;
  out->start_time = start;
  return true;
}

bool parse_proc_start_time(const std::string& stat_line, uint64_t* out) {
  // The command name ends at the last ')'; fields 3.. follow, blank-separated.
  size_t close = stat_line.rfind(')');
  if (close == std::string::npos) return false;
  size_t pos = close + 1;
  // The name just passed is field 2, so in "7 (a b) S 1" the S counts as 3.
  int field = 2;
  while (pos < stat_line.size()) {
    while (pos < stat_line.size() && stat_line[pos] == ' ') pos++;
    if (pos >= stat_line.size()) break;
    size_t end = stat_line.find(' ', pos);
    if (end == std::string::npos) end = stat_line.size();
    field++;
    if (field == 22) {
      std::string f = stat_line.substr(pos, end - pos);
      while (!f.empty() && (f.back() == '\n' || f.back() == '\r')) f.pop_back();
      return parse_decimal(f, UINT64_MAX, out);
    }
    pos = end;
  }
  return false;
}

}  // namespace pf::sc
