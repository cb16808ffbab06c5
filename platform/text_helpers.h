// Small text helpers of the platform layer: ASCII case (names of users,
// keys and computers compare and fold in ASCII only, whatever the locale),
// and the tables of numbered texts with the bounded copy that the system
// error texts and the string resources share.
#pragma once

#include <stddef.h>
#include <string.h>

#include <stdint.h>

#include <string_view>

// c in upper case when it is an ASCII lower-case letter.
inline char pf_ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

// a and b are the same text but for ASCII case.
inline bool pf_ascii_equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (pf_ascii_upper(a[i]) != pf_ascii_upper(b[i])) return false;
  return true;
}

// One text of a table of texts by number (error code, resource id).
struct pf_numbered_text {
  uint32_t number;
  const char* text;
};

// The text of number in table, or null.
template <size_t N>
const char* pf_text_of(const pf_numbered_text (&table)[N], uint32_t number) {
  for (const pf_numbered_text& t : table)
    if (t.number == number) return t.text;
  return nullptr;
}

// Copies text into buf (size >= 1 bytes), cut to fit, always terminated:
// the bytes copied.
inline size_t pf_copy_bounded(char* buf, size_t size, const char* text) {
  size_t n = strlen(text);
  if (n > size - 1) n = size - 1;
  memcpy(buf, text, n);
  buf[n] = '\0';
  return n;
}
