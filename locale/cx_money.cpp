// Money amounts written and read the way a locale's MONETARY category
// describes them: the layouts of symbol, sign, amount, spaces and
// parentheses built from the placement numbers, the formatter
// (cx_wcsfmon, cx_mbsfmon) and the parser (cx_wcspmon, cx_mbspmon).
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_money.h"
#include "locale/cx_number.h"
#include "locale/cx_string.h"

namespace {

using WStr = std::vector<cx_wchar>;

// The numbers are those used in the layout tables of cx_money_layout. None is 0, because 0 fills
// the unused end of a table row.
enum Tok { kOpen = 1, kSym = 2, kVal = 3, kSign = 4, kSpace = 5, kClose = 6 };

// Stands in as the negative sign when the locale gives none, both for writing and for reading.
const cx_wchar kMinus[] = {'-', 0};

// One parsed directive. The defaults describe a directive without flags, and parse_mon changes
// only what the format mentions.
struct MonDirective {
  cx_wchar fill = ' ';
  bool no_group = false, plus = false, paren = false, no_sym = false, left = false;
  bool group_flag = false, zero = false;
  // -1 means not given, which differs from 0: a right precision of 0 asks for no decimals, while
  // -1 leaves the number to the locale.
  int width = -1, lprec = -1, rprec = -1;
  cx_wchar conv = 0;
};

// Consumes all digits but stops adding them once the value reaches 100000, so the result stays
// below 1000000 and cannot overflow: "1234567" gives 123456.
int read_num(const cx_wchar** p) {
  long v = 0;
  while (**p >= '0' && **p <= '9') {
    if (v < 100000) v = v * 10 + (**p - '0');
    (*p)++;
  }
  return static_cast<int>(v);
}

// Parses a money directive after '%'; returns 0 or CX_E_NOTFOUND (format ended).
int parse_mon(const cx_wchar** fmt, MonDirective* d) {
  const cx_wchar* p = *fmt;
  const cx_wchar* q = p;
  while (*q >= '0' && *q <= '9') q++;
  // A leading position such as "2$" is skipped without being used. Digits with no '$' behind them
  // are left in place, to be read as the zero flag or the width.
  if (q != p && *q == '$') p = q + 1;
  // Flags may come in any order and may repeat. As an example, "=*#6.2n" gives fill '*', left
  // precision 6, right precision 2 and conversion 'n'.
  for (bool more = true; more;) {
    switch (*p) {
      case '=':
        if (!p[1]) return CX_E_NOTFOUND;
        d->fill = p[1];
        p += 2;
        break;
      case '^':
        d->no_group = true;
        p++;
        break;
      case '+':
        d->plus = true;
        p++;
        break;
      case '(':
        d->paren = true;
        p++;
        break;
      case '!':
        d->no_sym = true;
        p++;
        break;
      case '-':
        d->left = true;
        p++;
        break;
      case '\'':
        d->group_flag = true;
        p++;
        break;
      case '0':
        d->zero = true;
        p++;
        // A zero ends the flags, so the digits behind it are the width: "010n" sets zero and width
        // 10.
        more = false;
        break;
      default: more = false;
    }
  }
  if (*p >= '0' && *p <= '9') d->width = read_num(&p);
  if (*p == '#') {
    p++;
    d->lprec = read_num(&p);
  }
  if (*p == '.') {
    p++;
    d->rprec = read_num(&p);
  }
  if (!*p) {
    *fmt = p;
    return CX_E_NOTFOUND;
  }
  // Any character is accepted as the conversion here; the callers reject those other than 'i' and
  // 'n'.
  d->conv = *p++;
  *fmt = p;
  return 0;
}

}  // namespace

// Writes the order of the parts to tokens, which needs room for 5, and returns their number. A
// placement number out of range gives 0, which callers take as no layout.
extern "C" int cx_money_layout(int cs_precedes, int sep_by_space, int sign_posn, int* tokens) {
  // Rows are chosen by sign position, then by spacing, and used when the symbol comes before the
  // amount. Position 1 with spacing 0 gives 4, 2, 3: sign, symbol, amount.
  static const int before[5][3][5] = {{{1, 2, 3, 6}, {1, 2, 5, 3, 6}, {1, 2, 3, 6}},
                                      {{4, 2, 3}, {4, 2, 5, 3}, {4, 5, 2, 3}},
                                      {{2, 3, 4}, {2, 5, 3, 4}, {2, 3, 4}},
                                      {{4, 2, 3}, {4, 2, 5, 3}, {4, 5, 2, 3}},
                                      {{2, 4, 3}, {2, 4, 5, 3}, {2, 5, 4, 3}}};
  static const int after[5][3][5] = {{{1, 3, 2, 6}, {1, 3, 5, 2, 6}, {1, 3, 2, 6}},
                                     {{4, 3, 2}, {4, 3, 5, 2}, {4, 3, 2}},
                                     {{3, 2, 4}, {3, 5, 2, 4}, {3, 2, 5, 4}},
                                     {{3, 4, 2}, {3, 5, 4, 2}, {3, 4, 5, 2}},
                                     {{3, 2, 4}, {3, 5, 2, 4}, {3, 2, 5, 4}}};
  if ((cs_precedes != 0 && cs_precedes != 1) || sign_posn < 0 || sign_posn > 4 ||
      sep_by_space < 0 || sep_by_space > 2)
    return 0;
  const int* row = cs_precedes ? before[sign_posn][sep_by_space] : after[sign_posn][sep_by_space];
  int n = 0;
  // The bound of 5 is needed because the longest rows, such as 1, 2, 5, 3, 6, have no zero behind
  // them.
  while (n < 5 && row[n]) {
    tokens[n] = row[n];
    n++;
  }
  return n;
}

namespace {

struct Layouts {
  // Parts for amounts that are not negative, with their count; 0 means that the placement numbers
  // were not usable.
  int pos[6], npos;
  int neg[6], nneg;
};

// A placement number the locale does not give (the largest int, or the
// lconv "not available" 127) takes the C convention: symbol before the
// amount, no space, sign before both.  Without it an empty MONETARY
// category would format every amount as nothing.
int given(int v, int fallback) { return v == 2147483647 || v == 127 ? fallback : v; }

Layouts layouts_for(cx_locale* loc, bool plus, bool paren) {
  const int* raw = loc->monetary.numbers;
  int n[8];
  for (int i = 0; i < 8; i++) n[i] = raw[i];
  // Elements 2 and 3 place the symbol and the space for positive amounts, 4 and 5 do so for
  // negative ones, and 6 and 7 are the two sign positions.
  n[2] = given(n[2], 1);
  n[3] = given(n[3], 0);
  n[4] = given(n[4], 1);
  n[5] = given(n[5], 0);
  n[6] = given(n[6], 1);
  n[7] = given(n[7], 1);
  int ppos = n[6], npos = n[7];
  // Position 0 stands for parentheses, which show no sign, so a directive asking for signs moves
  // it to position 1.
  if (plus) {
    if (ppos == 0) ppos = 1;
    if (npos == 0) npos = 1;
  }
  // Comes after the '+' handling so that parentheses win when both flags are given. Only negative
  // amounts are affected.
  if (paren) npos = 0;
  Layouts l;
  l.npos = cx_money_layout(n[2], n[3], ppos, l.pos);
  l.nneg = cx_money_layout(n[4], n[5], npos, l.neg);
  return l;
}

// A null s adds nothing, so locale strings that are not set can be passed directly.
void append(WStr& w, const cx_wchar* s) {
  for (int i = 0; s && s[i]; i++) w.push_back(s[i]);
}

int frac_digits(cx_locale* loc, const MonDirective& d) {
  // The directive's own precision wins; otherwise element 0 applies to 'i' and element 1 to 'n'.
  if (d.rprec >= 0) return d.rprec;
  int v = loc->monetary.numbers[d.conv == 'i' ? 0 : 1];
  if (v < 0 || v > 100) return 2;  // -1, or not given
  return v;
}

// The amount's text (no sign); false when it cannot be written.
bool amount_text(cx_locale* loc, double v, const MonDirective& d, int rp, WStr* out) {
  if (rp > 60) rp = 60;
  // At least one digit more than needed is printed, because the rounding is done below by hand on
  // that extra digit.
  int shown = rp + 1 > 6 ? rp + 1 : 6;
  char buf[512];
  int len = snprintf(buf, sizeof buf, "%.*f", shown, fabs(v));
  if (len < 0 || len >= static_cast<int>(sizeof buf)) return false;
  std::string s(buf);
  size_t dot = s.find('.');
  std::string ip = s.substr(0, dot);
  std::string fp = dot == std::string::npos ? "" : s.substr(dot + 1);
  // The limit fits the arrays of 256 marks below, with one digit to spare for a carry out of the
  // rounding.
  if (ip.size() > 255) return false;
  while (static_cast<int>(fp.size()) < rp + 1) fp.push_back('0');
  // Integer and decimal digits are joined without the point so that a carry can run from one into
  // the other.
  std::string digits = ip + fp.substr(0, static_cast<size_t>(rp));
  // Rounds half away from zero on the printed digits: 0.125 with two decimals has '5' as its third
  // and becomes 0.13.
  if (fp[static_cast<size_t>(rp)] >= '5') {
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0; i--) {
      if (digits[static_cast<size_t>(i)] == '9') {
        digits[static_cast<size_t>(i)] = '0';
      } else {
        digits[static_cast<size_t>(i)]++;
        break;
      }
    }
    // All digits were 9. For 9.996 with two decimals, "999" turns into "000" and then "1000",
    // which is split below into "10" and "00".
    if (i < 0) digits.insert(digits.begin(), '1');
  }
  std::string intpart = digits.substr(0, digits.size() - static_cast<size_t>(rp));
  std::string frac = digits.substr(digits.size() - static_cast<size_t>(rp));
  const cx_wchar* sep = loc->monetary.w_mon_thousands_sep;
  // Without a separator in the locale there is no grouping, whatever the grouping numbers say.
  bool group = !d.no_group && sep && sep[0];
  int nd = static_cast<int>(intpart.size());
  int marks[256];
  int nm =
      group ? cx_group_marks(loc->monetary.grouping, loc->monetary.grouping_count, nd, marks) : 0;
  if (d.lprec > nd) {
    int want = d.lprec > 255 ? 255 : d.lprec;
    int lm[256];
    int full =
        group ? cx_group_marks(loc->monetary.grouping, loc->monetary.grouping_count, want, lm) : 0;
    // Fills the place of the missing digits and also of the separators they would have brought.
    // With 3 digits, left precision 6, groups of 3 and a one-character separator this is 3 + 1 =
    // 4, so the amount is as wide as a full six-digit one.
    int fill = (want - nd) + (full - nm) * cx_wlen(sep);
    for (int i = 0; i < fill; i++) out->push_back(d.fill);
  }
  int m = nm - 1;
  for (int i = 0; i < nd; i++) {
    out->push_back(static_cast<cx_wchar>(intpart[static_cast<size_t>(i)]));
    int right = nd - 1 - i;
    // A mark is the number of digits to the right of a separator. Marks are used from the last to
    // the first: 1234567 with marks 3 and 6 gets one after the 1 and one after the 4.
    if (m >= 0 && right == marks[m]) {
      append(*out, sep);
      m--;
    }
  }
  if (rp > 0) {
    static const cx_wchar dot_w[] = {'.', 0};
    const cx_wchar* pt = loc->monetary.w_mon_decimal_point;
    append(*out, pt && pt[0] ? pt : dot_w);
    for (char c : frac) out->push_back(static_cast<cx_wchar>(c));
  }
  return true;
}

int width_of(cx_locale* loc, const WStr& w) {
  return cx_wwidth(loc, w.data(), static_cast<int>(w.size()));
}

// Renders a layout into before / amount / after pieces.
void render(const int* toks, int n, const WStr& sym, const WStr& sign, const WStr& amount,
            WStr* before, WStr* after) {
  bool seen = false;
  // An amount padded with blanks on the left already starts with a space, so the layout's own
  // space just before it is dropped.
  bool blank_start = !amount.empty() && amount[0] == ' ';
  for (int i = 0; i < n; i++) {
    WStr& dst = seen ? *after : *before;
    switch (toks[i]) {
      case kOpen: dst.push_back('('); break;
      case kClose: dst.push_back(')'); break;
      case kSym: dst.insert(dst.end(), sym.begin(), sym.end()); break;
      case kSign: dst.insert(dst.end(), sign.begin(), sign.end()); break;
      case kSpace:
        if (!(i + 1 < n && toks[i + 1] == kVal && blank_start)) dst.push_back(' ');
        break;
      // The amount itself is not copied; its place only switches the output from before to after,
      // so that the caller can put padding between the pieces.
      case kVal: seen = true; break;
    }
  }
}

bool format_one(cx_locale* loc, const MonDirective& d, double v, int max_fill, WStr* out) {
  // Infinities and NaN have no digits to lay out, so they are refused before any text is built.
  if (!isfinite(v)) {
    cx_set_error(loc, CX_E_INVAL);
    return false;
  }
  int rp = frac_digits(loc, d);
  WStr amount;
  if (!amount_text(loc, v, d, rp, &amount)) {
    cx_set_error(loc, CX_E2BIG);
    return false;
  }
  WStr sym;
  if (!d.no_sym)
    append(sym, d.conv == 'i' ? loc->monetary.w_int_curr_symbol : loc->monetary.w_currency_symbol);
  bool negative = v < 0;
  const cx_wchar* ns = loc->monetary.w_negative_sign && loc->monetary.w_negative_sign[0]
                           ? loc->monetary.w_negative_sign
                           : kMinus;
  WStr possign, negsign;
  // An amount that is not negative shows the locale's positive sign only when the directive has
  // the '+' flag.
  if (d.plus) append(possign, loc->monetary.w_positive_sign);
  append(negsign, ns);
  Layouts l = layouts_for(loc, d.plus, d.paren);
  WStr before, after;
  if (negative) render(l.neg, l.nneg, sym, negsign, amount, &before, &after);
  else render(l.pos, l.npos, sym, possign, amount, &before, &after);
  int pad_before = 0, pad_after = 0;
  // With a left precision, amounts of either sign should line up in a column. Both layouts are
  // rendered, and the one in use is padded to the wider of the two on each side.
  if (d.lprec >= 0) {
    WStr pb, pa, nb, na;
    render(l.pos, l.npos, sym, possign, amount, &pb, &pa);
    render(l.neg, l.nneg, sym, negsign, amount, &nb, &na);
    int wb = std::max(width_of(loc, pb), width_of(loc, nb));
    int wa = std::max(width_of(loc, pa), width_of(loc, na));
    // If the negative form starts with "-$" and the positive one with "$", a positive amount gets
    // 2 - 1 = 1 blank between the symbol and the digits.
    pad_before = wb - width_of(loc, before);
    pad_after = wa - width_of(loc, after);
  }
  WStr text = before;
  text.insert(text.end(), static_cast<size_t>(pad_before), ' ');
  // A layout without parts has no place for the amount, so it is left out as well.
  if ((negative ? l.nneg : l.npos) > 0) text.insert(text.end(), amount.begin(), amount.end());
  text.insert(text.end(), after.begin(), after.end());
  text.insert(text.end(), static_cast<size_t>(pad_after), ' ');
  int w = width_of(loc, text);
  // Checked before the padding is built, since a format may ask for a width of several hundred
  // thousand. The room left in the output is the limit.
  if (d.width > w && d.width - w > max_fill) {
    cx_set_error(loc, CX_E2BIG);
    return false;
  }
  if (d.width > w) {
    WStr fill(static_cast<size_t>(d.width - w), ' ');
    if (d.left) text.insert(text.end(), fill.begin(), fill.end());
    else text.insert(text.begin(), fill.begin(), fill.end());
  }
  *out = text;
  return true;
}

}  // namespace

// Returns the number of wide characters written, without the terminator, or -1. The arguments come
// through a pointer so that the reading position moves on for the caller too.
extern "C" int cx_vwcsfmon(cx_locale* loc, cx_wchar* out, int max, const cx_wchar* format,
                           va_list* ap) {
  if (!loc) return -1;
  if (!out || !format || max < 0) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  int k = 0;
  const cx_wchar* f = format;
  while (*f) {
    if (*f != '%' || f[1] == '%') {
      // Here max counts characters without the terminator: k may reach max, and the final zero
      // then goes to out[max], so out needs max + 1 elements.
      if (k + 1 > max) {
        cx_set_error(loc, CX_E2BIG);
        return -1;
      }
      out[k++] = *f;
      f += *f == '%' ? 2 : 1;
      continue;
    }
    f++;
    MonDirective d;
    int rc = parse_mon(&f, &d);
    if (rc) {
      cx_set_error(loc, rc);
      return -1;
    }
    // The conversion is checked before va_arg, so no argument is taken for a directive that is not
    // a money amount.
    if (d.conv != 'i' && d.conv != 'n') {
      cx_set_error(loc, CX_E_MONEYCONV);
      return -1;
    }
    double v = va_arg(*ap, double);
    WStr text;
    if (!format_one(loc, d, v, max - k, &text)) return -1;
    if (k + static_cast<int>(text.size()) > max) {
      cx_set_error(loc, CX_E2BIG);
      return -1;
    }
    for (cx_wchar c : text) out[k++] = c;
  }
  out[k] = 0;
  return k;
}

// ---- parsing -------------------------------------------------------------

namespace {

// Tries one layout on text; on success stores the amount and the length
// consumed.
bool match_layout(cx_locale* loc, const int* toks, int n, const cx_wchar* text, const cx_wchar* sym,
                  const cx_wchar* sign, bool grouping, double* amount, int* consumed) {
  const cx_wchar* p = text;
  bool have = false;
  for (int i = 0; i < n; i++) {
    // Text that ends early does not fail the layout by itself. Once the amount has been read,
    // parts due after it, such as a closing parenthesis, may be missing at the end of the text.
    if (!*p) break;
    switch (toks[i]) {
      case kOpen:
        if (*p != '(') return false;
        p++;
        break;
      case kClose:
        if (*p != ')') return false;
        p++;
        break;
      case kSym:
        if (!sym) return false;
        // The symbol is optional in the input: it is skipped when present and not missed
        // otherwise.
        if (cx_wprefix(p, sym)) p += cx_wlen(sym);
        break;
      case kSign:
        // A missing or empty sign matches without consuming anything, whereas a nonempty one must
        // be there.
        if (sign && sign[0]) {
          if (!cx_wprefix(p, sign)) return false;
          p += cx_wlen(sign);
        }
        break;
      case kSpace: {
        // The space beside an empty sign may have been skipped as leading
        // white space of the field.
        bool empty_sign = !(sign && sign[0]);
        bool beside_sign = (i > 0 && toks[i - 1] == kSign) || (i + 1 < n && toks[i + 1] == kSign);
        if (cx_wspace(loc, *p)) p++;
        else if (!(empty_sign && beside_sign)) return false;
        break;
      }
      case kVal: {
        cx_wchar* end = const_cast<cx_wchar*>(p);
        // The readings are only attempts, so any error they leave is undone, even after success.
        int saved = loc->error;
        // The formatter groups unless told not to, so the amount is read
        // with the separators first, then without them.
        double v = cx_wcstod_num_mon(loc, p, &end, grouping ? 1 : 0, 1);
        if (end == p && grouping) v = cx_wcstod_num_mon(loc, p, &end, 0, 1);
        loc->error = saved;
        // Success is the text consumed, whatever the value.
        if (end == p) return false;
        *amount = v;
        have = true;
        p = end;
        break;
      }
    }
  }
  // A layout that ran out of text before its amount is no match, even if every part up to there
  // agreed.
  if (!have) return false;
  *consumed = static_cast<int>(p - text);
  return true;
}

}  // namespace

// Walks format and input together and returns the place where reading stopped, or null on a
// mismatch. Amounts read before a failure have already been stored.
extern "C" cx_wchar* cx_vwcspmon(cx_locale* loc, const cx_wchar* input, const cx_wchar* format,
                                 va_list* ap) {
  if (!loc) return nullptr;
  if (!input || !format) {
    cx_set_error(loc, CX_E_NULLARG);
    return nullptr;
  }
  const cx_wchar* in = input;
  const cx_wchar* f = format;
  while (*f) {
    // White space in the format matches any amount of it in the input, including none.
    if (cx_wspace(loc, *f)) {
      while (*f && cx_wspace(loc, *f)) f++;
      while (*in && cx_wspace(loc, *in)) in++;
      continue;
    }
    if (*f != '%' || f[1] == '%') {
      if (*f == '%') f++;
      if (*in != *f) {
        cx_set_error(loc, CX_E_CONV);
        return nullptr;
      }
      in++;
      f++;
      continue;
    }
    f++;
    MonDirective d;
    if (parse_mon(&f, &d) != 0 || (d.conv != 'i' && d.conv != 'n')) {
      cx_set_error(loc, CX_E_CONV);
      return nullptr;
    }
    // Leading white space is skipped here unless the directive has the '-' or '0' flag.
    if (!d.left && !d.zero)
      while (*in && cx_wspace(loc, *in)) in++;
    Layouts l = layouts_for(loc, d.plus, d.paren);
    if (l.npos == 0 || l.nneg == 0) return nullptr;
    WStr text;
    // A width limits the field in display columns, not characters, so a character two columns wide
    // uses up two. The field is copied and terminated so that no layout can read beyond it.
    if (d.width > 0) {
      int used = 0;
      for (const cx_wchar* p = in; *p && used < d.width; p++) {
        used += cx_wwidth(loc, p, 1);
        text.push_back(*p);
      }
    } else {
      for (const cx_wchar* p = in; *p; p++) text.push_back(*p);
    }
    text.push_back(0);
    const cx_wchar* sym =
        d.conv == 'i' ? loc->monetary.w_int_curr_symbol : loc->monetary.w_currency_symbol;
    bool grouping = !d.no_group || d.group_flag;
    double pv = 0, nv = 0;
    int pc = 0, nc = 0;
    // The sign has to come from the layout. An amount that is itself read as negative does not
    // count as a match here.
    bool pm = match_layout(loc, l.pos, l.npos, text.data(), sym, loc->monetary.w_positive_sign,
                           grouping, &pv, &pc) &&
              pv >= 0;
    const cx_wchar* ns = loc->monetary.w_negative_sign && loc->monetary.w_negative_sign[0]
                             ? loc->monetary.w_negative_sign
                             : kMinus;
    bool nm = match_layout(loc, l.neg, l.nneg, text.data(), sym, ns, grouping, &nv, &nc) && nv >= 0;
    // Taken before the outcome is known, so each directive uses exactly one pointer; a null
    // pointer discards the amount.
    double* target = va_arg(*ap, double*);
    if (pm || nm) {
      // When both layouts match, the one that consumed more text wins, and a tie goes to the
      // positive one. If the positive layout took 3 characters and the negative one 5, the amount
      // is stored negated.
      bool use_pos = pm && (!nm || pc >= nc);
      if (target) *target = use_pos ? pv : -nv;
      in += use_pos ? pc : nc;
      continue;
    }
    static const cx_wchar empty[] = {0};
    // Last attempt, with the positive layout and no sign required, for input that leaves out a
    // nonempty positive sign of the locale.
    if (!match_layout(loc, l.pos, l.npos, text.data(), sym, empty, grouping, &pv, &pc) || pv < 0) {
      cx_set_error(loc, CX_E_INVAL);
      return nullptr;
    }
    if (target) *target = pv;
    return const_cast<cx_wchar*>(in + pc);
  }
  return const_cast<cx_wchar*>(in);
}

extern "C" cx_wchar* cx_wcspmon(cx_locale* loc, const cx_wchar* input, const cx_wchar* format,
                                ...) {
  va_list ap;
  va_start(ap, format);
  cx_wchar* r = cx_vwcspmon(loc, input, format, &ap);
  va_end(ap);
  return r;
}

// Converts both strings to wide text, lets cx_vwcspmon do the reading, and translates the place it
// stopped at back into the caller's own input.
extern "C" char* cx_mbspmon(cx_locale* loc, const char* input, const char* format, ...) {
  if (!loc) return nullptr;
  cx_wchar* wi = cx_to_wide(loc, input);
  // The format is converted only if the input was, so a null wi implies a null wf.
  cx_wchar* wf = wi ? cx_to_wide(loc, format) : nullptr;
  if (!wi || !wf) {
    cx_free(wi);
    return nullptr;
  }
  va_list ap;
  va_start(ap, format);
  cx_wchar* r = cx_vwcspmon(loc, wi, wf, &ap);
  va_end(ap);
  char* res = nullptr;
  // r points into the wide copy, so its offset in characters is walked off in input to find the
  // matching byte. This has to happen before wi is freed.
  if (r)
    res = const_cast<char*>(r > wi ? cx_mbs_skip(loc, input, static_cast<int>(r - wi)) : input);
  cx_free(wi);
  cx_free(wf);
  return res;
}
