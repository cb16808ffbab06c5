// Number and money settings of the thread: the decimal point and thousands
// separator of numbers, and the MONEY symbols, from DBMONEY or from the
// client locale's monetary conventions; and the MONEY text helpers.
#include <string.h>

#include <string>

#include "base/types/display.h"
#include "base/types/types_locale.h"
#include "base/types/types_seam.h"

namespace {

std::string first_char(const char* text) {
  if (text == nullptr || *text == 0) return std::string();
  size_t len = strlen(text);
  int n = types_locale()->char_length(text, len);
  if (n <= 0) n = 1;
  if (n > 4) n = 4;
  return std::string(text, static_cast<size_t>(n));
}

std::string cut(const char* text, size_t max) {
  if (text == nullptr) return std::string();
  std::string s = text;
  if (s.size() > max) s.resize(max);
  return s;
}

int single(int v) { return v < 0 || v > 126 ? -1 : v; }

void load_conventions(tqtypes::NumberSettings& ns) {
  types_lconv lc;
  memset(&lc, 0, sizeof lc);
  if (types_locale()->localeconv(&lc) != 0) return;
  ns.num_point = first_char(lc.decimal_point);
  ns.num_sep = cut(lc.thousands_sep, 4);
  ns.grouping = cut(lc.grouping, 16);
  ns.int_curr = cut(lc.int_curr_symbol, 64);
  ns.curr = cut(lc.currency_symbol, 64);
  ns.mon_point = lc.mon_decimal_point && *lc.mon_decimal_point ? first_char(lc.mon_decimal_point)
                                                               : ns.num_point;
  ns.mon_sep =
      lc.mon_thousands_sep && *lc.mon_thousands_sep ? cut(lc.mon_thousands_sep, 4) : ns.num_sep;
  ns.mon_grouping = cut(lc.mon_grouping, 16);
  ns.pos_sign = cut(lc.positive_sign, 8);
  ns.neg_sign = cut(lc.negative_sign, 8);
  ns.int_frac_digits = single(lc.int_frac_digits);
  ns.frac_digits = single(lc.frac_digits);
  ns.p_cs_precedes = single(lc.p_cs_precedes);
  ns.p_sep_by_space = single(lc.p_sep_by_space);
  ns.n_cs_precedes = single(lc.n_cs_precedes);
  ns.n_sep_by_space = single(lc.n_sep_by_space);
  ns.p_sign_posn = single(lc.p_sign_posn);
  ns.n_sign_posn = single(lc.n_sign_posn);
}

}  // namespace

namespace tqtypes {

const NumberSettings& numbers() {
  dbmoney_setup();
  return thread_state().numbers;
}

}  // namespace tqtypes

extern "C" {

void dbmoney_setup(void) {
  tqtypes::NumberSettings& ns = tqtypes::thread_state().numbers;
  if (ns.loaded != 0) return;
  ns = tqtypes::NumberSettings();
  load_conventions(ns);
  const char* dbmoney = types_setting("DBMONEY");
  if (dbmoney != nullptr && *dbmoney != 0) {
    const char* p = dbmoney;
    std::string front;
    while (*p && *p != '.' && *p != ',') {
      front += (*p >= '0' && *p <= '9') ? '*' : *p;
      p++;
    }
    std::string point;
    if (*p) point.assign(1, *p++);
    std::string back;
    for (; *p; p++) {
      if (*p >= '0' && *p <= '9') continue;
      back += *p;
    }
    if (front.size() > 28 || back.size() > 28) {
      // A symbol longer than 28 bytes cannot be kept whole, and a cut one
      // would put its next byte in the place of the decimal point: refused,
      // and MONEY text is not written or read under it.
      ns.status = DISPLAY_E_DBMONEY;
      ns.front.clear();
      ns.back.clear();
      ns.loaded = 1;
    } else {
      if (!point.empty()) {
        ns.num_point = point;
        ns.mon_point = point;
        std::string sep = point == "." ? "," : ".";
        ns.num_sep = sep;
        ns.mon_sep = sep;
      }
      ns.front = front;
      ns.back = back;
      ns.curr = !back.empty() ? back : front;
      ns.loaded = 1;
    }
  } else {
    ns.front.clear();
    ns.back.clear();
    if (ns.p_cs_precedes != 0) ns.front = ns.curr.substr(0, 28);
    else ns.back = ns.curr.substr(0, 28);
    ns.loaded = 2;
  }
  if (ns.num_point.empty()) ns.num_point = ".";
  if (ns.mon_point.empty()) ns.mon_point = ".";
  ns.num_point_width = types_locale()->text_width(ns.num_point.data(), ns.num_point.size());
  ns.mon_point_width = types_locale()->text_width(ns.mon_point.data(), ns.mon_point.size());
  if (ns.num_point_width < 1) ns.num_point_width = 1;
  if (ns.mon_point_width < 1) ns.mon_point_width = 1;
  tqtypes::numbers_changed();
}

int money_front_length(void) { return static_cast<int>(tqtypes::numbers().front.size()); }

int money_back_length(void) { return static_cast<int>(tqtypes::numbers().back.size()); }

int money_default_places(void) {
  int f = tqtypes::numbers().frac_digits;
  if (f < 0) return 2;  // the locale leaves it undefined
  return f > 32 ? 32 : f;
}

int dbmoney_status(void) { return tqtypes::numbers().status; }

int money_text_normalise(const char* text, int length, char* buffer, size_t size) {
  const tqtypes::NumberSettings& ns = tqtypes::numbers();
  if (size == 0 || ns.status != 0) return -1;
  size_t n = length < 0 ? strlen(text) : strnlen(text, static_cast<size_t>(length));
  size_t i = 0;
  while (i < n && (text[i] == ' ' || text[i] == '\t')) i++;
  if (!ns.front.empty() && n - i >= ns.front.size() &&
      memcmp(text + i, ns.front.data(), ns.front.size()) == 0) {
    i += ns.front.size();
  }
  // The back symbol as the writer puts it, at the end (blanks may follow):
  // taken off there first, so a symbol that begins like a sign or a digit
  // ('-' in "Fr-4,57-") never cuts the amount.
  size_t end = n;
  bool back_taken = false;
  if (!ns.back.empty()) {
    size_t e = n;
    while (e > i && (text[e - 1] == ' ' || text[e - 1] == '\t')) e--;
    if (e - i >= ns.back.size() &&
        memcmp(text + e - ns.back.size(), ns.back.data(), ns.back.size()) == 0) {
      end = e - ns.back.size();
      back_taken = true;
    }
  }
  n = end;
  std::string out;
  while (i < n && text[i] != 0) {
    if (!back_taken && !ns.back.empty() && text[i] == ns.back[0]) break;
    if (!ns.mon_point.empty() && n - i >= ns.mon_point.size() &&
        memcmp(text + i, ns.mon_point.data(), ns.mon_point.size()) == 0) {
      out += ns.num_point;
      i += ns.mon_point.size();
      continue;
    }
    if (!ns.mon_sep.empty() && n - i >= ns.mon_sep.size() &&
        memcmp(text + i, ns.mon_sep.data(), ns.mon_sep.size()) == 0) {
      i += ns.mon_sep.size();
      continue;
    }
    out += text[i++];
  }
  if (out.size() + 1 > size) return -1;
  memcpy(buffer, out.c_str(), out.size() + 1);
  return 0;
}

int money_decorate(const char* number, char* buffer, size_t size) {
  const tqtypes::NumberSettings& ns = tqtypes::numbers();
  std::string out = ns.front;
  std::string num = number;
  size_t pos = num.find(ns.num_point);
  if (pos != std::string::npos && ns.num_point != ns.mon_point) {
    num.replace(pos, ns.num_point.size(), ns.mon_point);
  }
  out += num;
  out += ns.back;
  if (out.size() + 1 > size) return -1;
  memcpy(buffer, out.c_str(), out.size() + 1);
  return 0;
}

void number_locale_point(char* text, size_t length) {
  const tqtypes::NumberSettings& ns = tqtypes::numbers();
  if (ns.num_point.empty() || ns.num_point == ".") return;
  char* dot = static_cast<char*>(memchr(text, '.', strnlen(text, length)));
  if (dot == nullptr) return;
  size_t at = static_cast<size_t>(dot - text);
  size_t len = strnlen(text, length);
  size_t pl = ns.num_point.size();
  // A longer point shifts the rest right, within the length.
  size_t tail = len - at - 1;
  size_t room = length - at;  // bytes from the point to the end of the area
  if (pl > room) pl = room;
  size_t keep = tail;
  if (at + pl + keep > length) keep = length - at - pl;
  memmove(text + at + pl, dot + 1, keep);
  memcpy(text + at, ns.num_point.data(), pl);
  if (at + pl + keep < length) text[at + pl + keep] = 0;
}

}  // extern "C"
