// The numeric picture engine: a picture of at most 80 bytes whose digit
// positions (# & * < and the floating symbols $ ( + - @) take the digits of
// a value aligned on the picture's last '.', walked from right to left.
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "base/locale_setup.h"
#include "base/types/display.h"
#include "tools/tqdump/number_text.h"

namespace {

bool is_floating(char c) { return c == '$' || c == '(' || c == '+' || c == '-' || c == '@'; }

// Positions that count as fraction places; '@' writes its symbol at once
// and takes no digit.
bool takes_digit(char c) {
  return c == '#' || c == '&' || c == '*' || c == '<' || (is_floating(c) && c != '@');
}

int kind_index(char c) {
  switch (c) {
    case '$': return 0;
    case '(': return 1;
    case '+': return 2;
    case '-': return 3;
    default: return 4;  // '@'
  }
}

struct walk_state {
  std::string digits;  // the digit stream, consumed from its right end
  size_t left = 0;     // digits not yet used
  bool negative = false;
  std::vector<char> listed;  // floating symbols in order of appearance
  bool present[5] = {};
  bool written[5] = {};
  const std::string* front = nullptr;
  const std::string* back = nullptr;
  std::string point;
  std::string thousands;
};

std::string take_digit(walk_state& w) {
  w.left--;
  return std::string(1, w.digits[w.left]);
}

// Writes the last listed symbol (taking it off the list).
std::string write_listed(walk_state& w) {
  if (w.listed.empty()) return " ";
  char s = w.listed.back();
  w.listed.pop_back();
  int k = kind_index(s);
  if (w.written[k]) return " ";
  w.written[k] = true;
  switch (s) {
    case '$': return *w.front;
    case '@': return *w.back;
    case '(': return w.negative ? "(" : " ";
    case '-': return w.negative ? "-" : " ";
    default: return w.negative ? "-" : "+";
  }
}

std::string floating_position(walk_state& w, char c) {
  if (!w.listed.empty() && w.listed.back() == '@' && !w.written[kind_index('@')])
    return write_listed(w);
  bool kind_done = w.written[kind_index(c)];
  if (w.left > 0) return kind_done ? std::string() : take_digit(w);
  if (kind_done) return " ";
  return write_listed(w);
}

// The output of picture position i.
std::string position(walk_state& w, const char* picture, size_t n, size_t i) {
  char c = picture[i];
  if (c == ',') {
    if (w.left > 0) return w.thousands;
    // Acts as the first character to its right that is not a ','.
    size_t j = i + 1;
    while (j < n && picture[j] == ',') j++;
    if (j >= n) return " ";
    c = picture[j];
    if (c == '.') return w.point;
  }
  switch (c) {
    case '#': return w.left > 0 ? take_digit(w) : " ";
    case '&': return w.left > 0 ? take_digit(w) : "0";
    case '*': return w.left > 0 ? take_digit(w) : "*";
    case '<': return w.left > 0 ? take_digit(w) : std::string();
    case '.': return w.point;
    case ')': return w.negative ? ")" : " ";
    default: break;
  }
  if (is_floating(c)) return floating_position(w, c);
  return std::string(1, c);
}

int format(const typed_value* v, const char* picture, char* out, size_t out_size) {
  if (out == nullptr || out_size == 0) return NUMBER_E_FIT;
  out[0] = 0;
  if (picture == nullptr) picture = "";
  size_t n = strnlen(picture, PICTURE_MAX + 1);
  if (n > PICTURE_MAX) return PICTURE_E_LONG;
  if (value_is_null(v)) {
    if (n + 1 > out_size) return NUMBER_E_FIT;
    memset(out, ' ', n);
    out[n] = 0;
    return 0;
  }

  dbmoney_setup();
  const tqtypes::NumberSettings& ns = tqtypes::numbers();
  bool money = strchr(picture, '$') != nullptr || strchr(picture, '@') != nullptr ||
               (v->type & 0xFF) == SQL_MONEY;
  walk_state w;
  w.point = money && !ns.mon_point.empty() ? ns.mon_point : ns.num_point;
  w.thousands = money && !ns.mon_sep.empty() ? ns.mon_sep : ns.num_sep;
  if (w.point.empty()) w.point = " ";
  if (w.thousands.empty()) w.thousands = " ";
  w.front = &ns.front;
  w.back = &ns.back;

  decimal_value dec;
  int rc = money ? value_to_decimal2(v, &dec) : value_to_decimal(v, &dec);
  if (rc != 0) return rc;

  // places: digit positions after the first '.'; the value's point goes on
  // the last '.', so only the digit positions after it take fraction digits.
  const char* first_dot = static_cast<const char*>(memchr(picture, '.', n));
  const char* last_dot = strrchr(picture, '.');
  int places = 0, tail = 0;
  if (first_dot != nullptr) {
    for (const char* p = first_dot + 1; p < picture + n; p++)
      if (takes_digit(*p)) places++;
    for (const char* p = last_dot + 1; p < picture + n; p++)
      if (takes_digit(*p)) tail++;
  }
  char digits[2 * PICTURE_MAX + 160];  // integer digits of any DECIMAL too
  int int_digits = 0, negative = 0;
  rc = dec_text(&dec, places, &int_digits, &negative, digits, sizeof digits);
  if (rc != 0) return rc;
  w.negative = negative != 0;
  w.digits.assign(digits, static_cast<size_t>(int_digits) + static_cast<size_t>(tail));
  w.left = w.digits.size();

  for (size_t i = 0; i < n; i++) {
    char c = picture[i];
    if (!is_floating(c)) continue;
    w.present[kind_index(c)] = true;
    if (w.listed.empty() || w.listed.back() != c) w.listed.push_back(c);
  }

  std::vector<std::string> produced;
  produced.reserve(n);
  for (size_t i = n; i-- > 0;) produced.push_back(position(w, picture, n, i));

  bool overflow = w.left > 0;
  for (int k = 0; k < 5; k++)
    if (w.present[k] && !w.written[k]) overflow = true;

  std::string text;
  if (overflow) {
    size_t count = 0;
    for (const std::string& p : produced)
      if (!p.empty()) count++;
    text.assign(count, '*');
  } else {
    for (size_t i = produced.size(); i-- > 0;) text += produced[i];
  }
  if (text.size() + 1 > out_size) return NUMBER_E_FIT;
  memcpy(out, text.data(), text.size());
  out[text.size()] = 0;
  return 0;
}

}  // namespace

extern "C" {

int picture_format(const typed_value* v, const char* picture, char* out, size_t out_size) {
  try {
    return format(v, picture, out, out_size);
  } catch (const std::bad_alloc&) {
    return NUMBER_E_NOMEM;
  }
}

int format_double_picture(double d, const char* picture, char* out, size_t out_size) {
  int rc = loc_ensure();
  if (rc != 0) return rc;
  typed_value v;
  value_init(&v, SQL_FLOAT);  // what a C double host variable carries
  v.indicator = 0;
  v.v.dbl = d;
  return picture_format(&v, picture, out, out_size);
}

}  // extern "C"
