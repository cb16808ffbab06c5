// Plain decimal text to a DECIMAL value of up to 16 base-100 digit pairs,
// rounded at the 17th pair; exponents outside the DECIMAL range fail.
#include "tools/tqbulk/ld_decimal.h"

#include <string.h>

namespace {

void set_zero(ld_decimal* v) {
  memset(v, 0, sizeof *v);
  v->exponent = -64;
  v->sign = 1;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

extern "C" int ld_decimal_from_text(const char* text, int len, ld_decimal* value) {
  if (len < 0) len = static_cast<int>(strlen(text));
  int i = 0;
  while (i < len && is_blank(text[i])) i++;
  if (i == len) {
    memset(value, 0, sizeof *value);
    value->sign = -1;
    return 0;
  }
  int negative = 0;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  // Significant digits (leading zeros dropped, 34 kept: enough to round at
  // the 17th pair) and the decimal exponent of the first kept digit.
  char digs[34];
  int ndig = 0;
  long point = 0;  // digits before the decimal point, counted from the first kept digit
  bool seen_digit = false, seen_point = false;
  for (; i < len; i++) {
    char c = text[i];
    if (c == '.') {
      if (seen_point) break;
      seen_point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    seen_digit = true;
    if (ndig == 0 && c == '0') {
      if (seen_point) point--;
      continue;
    }
    if (ndig < 34) digs[ndig++] = c;
    if (!seen_point) point++;
  }
  if (!seen_digit) {
    set_zero(value);
    return -1213;
  }
  if (i < len && (text[i] == 'e' || text[i] == 'E')) {
    i++;
    int esign = 1;
    if (i < len && (text[i] == '+' || text[i] == '-')) esign = text[i++] == '-' ? -1 : 1;
    if (i >= len || text[i] < '0' || text[i] > '9') {
      set_zero(value);
      return -1213;
    }
    long e = 0;
    for (; i < len && text[i] >= '0' && text[i] <= '9'; i++) {
      e = e * 10 + (text[i] - '0');
      if (e > 100000) e = 100000;
    }
    point += esign * e;
    if (esign * e < -129 || esign * e > 125) {
      set_zero(value);
      return -1213;
    }
  }
  while (i < len && is_blank(text[i])) i++;
  if (i < len && text[i] != '\n') {
    set_zero(value);
    return -1213;
  }
  if (ndig == 0) {
    set_zero(value);
    return 0;
  }
  // Align to pairs: the value is 0.d1d2... x 10^point; with an odd point a
  // leading zero digit makes it a power of 100.
  char aligned[36];
  int na = 0;
  if (point % 2 != 0) aligned[na++] = '0';
  long exp100 = point % 2 != 0 ? (point + 1) / 2 : point / 2;
  for (int k = 0; k < ndig; k++) aligned[na++] = digs[k];
  if (na % 2) aligned[na++] = '0';
  int npairs = na / 2;
  unsigned char pairs[18] = {0};
  for (int k = 0; k < npairs; k++)
    pairs[k] = static_cast<unsigned char>((aligned[2 * k] - '0') * 10 + (aligned[2 * k + 1] - '0'));
  if (npairs > 16) {
    bool up = pairs[16] >= 50;
    npairs = 16;
    for (int k = 15; up && k >= 0; k--) {
      if (pairs[k] == 99) {
        pairs[k] = 0;
      } else {
        pairs[k]++;
        up = false;
      }
    }
    if (up) {  // carried out of the first pair
      memmove(pairs + 1, pairs, 15);
      pairs[0] = 1;
      exp100++;
    }
  }
  while (npairs > 0 && pairs[npairs - 1] == 0) npairs--;
  if (exp100 > 63 || exp100 < -64) {
    set_zero(value);
    return -1213;
  }
  memset(value, 0, sizeof *value);
  value->exponent = static_cast<int16_t>(exp100);
  value->sign = negative ? 0 : 1;
  value->count = static_cast<int16_t>(npairs);
  memcpy(value->pairs, pairs, static_cast<size_t>(npairs));
  return 0;
}
