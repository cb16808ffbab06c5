// NUMERIC, MONETARY, MESSAGES and TIME categories: section readers, the
// set-ups (wide copies, lconv, eras, joined lists, keyword tries), and
// clearing and releasing their data.
#include "locale/cx_categories.h"

#include <limits.h>
#include <string.h>

#include "locale/cx_calendar.h"
#include "locale/cx_ctype.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_internal.h"
#include "locale/cx_mbchar.h"
#include "locale/cx_token.h"
#include "locale/cx_trie.h"

namespace {

// Most names a month list, or era and digit lists, may hold.
const int kMaxMonths = 64;
// Also the size of the two era arrays on the stack of cx_lc_setup_time. read_list holds era_count
// to this limit, so that function fills them without a check of its own; raising it costs stack
// there.
const int kMaxList = 1024;

// n must be the count the list was allocated with. The strings belong to the list and go with it.
void free_texts(char** list, int n) {
  if (!list) return;
  for (int i = 0; i < n; i++) cx_free(list[i]);
  cx_free(list);
}
void free_wides(cx_wchar** list, int n) {
  if (!list) return;
  for (int i = 0; i < n; i++) cx_free(list[i]);
  cx_free(list);
}

// Reads a count and that many strings; NULL list for a count of 0.
int read_list(FILE* s, int max, int* count, char*** out, int* error) {
  int bad = 0;
  int n = cx_read_int_chk(s, &bad);
  // A bad count is refused before anything is allocated or stored, so the caller's list and count
  // stay as they were.
  if (bad || n < 0 || n > max) {
    *error = CX_E_FORMAT;
    return -1;
  }
  *count = 0;
  *out = nullptr;
  if (n == 0) return 0;
  char** list = static_cast<char**>(cx_malloc(sizeof(char*) * n));
  if (!list) {
    *error = CX_E_NOMEM;
    return -1;
  }
  // The list is handed to the caller before its strings are read, so after a failure half-way the
  // owner's release walks all n entries. Zeroing makes the unread ones null instead of garbage.
  memset(list, 0, sizeof(char*) * n);
  *out = list;
  *count = n;
  for (int i = 0; i < n; i++) {
    int e = 0;
    list[i] = cx_lc_read_string(s, &e);
    // Failures other than a format error are reported as lack of memory, so the caller sees one of
    // two numbers.
    if (!list[i]) {
      *error = e == CX_E_FORMAT ? CX_E_FORMAT : CX_E_NOMEM;
      return -1;
    }
  }
  return 0;
}

// Fills slots the caller already has, unlike read_list. Strings read before a failure stay in the
// array for the owner's release; with n = 1 it reads one plain field.
int read_fixed(FILE* s, char** arr, int n, int* error) {
  for (int i = 0; i < n; i++) {
    int e = 0;
    arr[i] = cx_lc_read_string(s, &e);
    if (!arr[i]) {
      *error = e == CX_E_FORMAT ? CX_E_FORMAT : CX_E_NOMEM;
      return -1;
    }
  }
  return 0;
}

// Copy of a text for the lconv record: NULL for 256 bytes or more.
// The copies below leave CX_E_NOMEM in loc when memory runs out (and
// nothing when there is nothing to copy).
// After copies begun with a cleared error cell: -1 when one ran out of
// memory (the cell says so), else 0 with the cell as it was before.
int out_of_memory_or(cx_locale* loc, int kept) {
  if (cx_get_error(loc) == CX_E_NOMEM) return -1;
  // Other error numbers left by the copies are overwritten here too, so lack of memory is the one
  // thing that fails a build.
  cx_set_error(loc, kept);
  return 0;
}

char* lconv_copy(cx_locale* loc, const char* s) {
  // A missing or over-long text gives null without an error, so the build goes on: 255 bytes are
  // copied, 256 are not.
  if (!s || strlen(s) >= 256) return nullptr;
  char* c = cx_dup_text(s);
  if (!c) cx_set_error(loc, CX_E_NOMEM);
  return c;
}

// Widens byte by byte without decoding, because grouping bytes are sizes and not characters. The
// cast to unsigned char keeps a byte of 0xFF as 255, and the loop runs to n inclusive to take the
// final zero along.
cx_wchar* bytes_wide(cx_locale* loc, const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s);
  cx_wchar* w = static_cast<cx_wchar*>(cx_malloc(sizeof(cx_wchar) * (n + 1)));
  if (!w) {
    cx_set_error(loc, CX_E_NOMEM);
    return nullptr;
  }
  for (size_t i = 0; i <= n; i++) w[i] = static_cast<unsigned char>(s[i]);
  return w;
}

char* grouping_bytes(cx_locale* loc, const int* sizes, int count) {
  // An empty or over-long grouping is no error and gives a null field.
  if (count < 1 || count > 255) return nullptr;
  char* g = static_cast<char*>(cx_malloc(count + 4));
  if (!g) {
    cx_set_error(loc, CX_E_NOMEM);
    return nullptr;
  }
  for (int i = 0; i < count; i++) g[i] = static_cast<char>(sizes[i]);
  // Sizes {3, 3} become the bytes 3, 3, 0, 0, 0, 0. The zeros also end the strlen in bytes_wide.
  memset(g + count, 0, 4);
  return g;
}

// Common start of the category set-ups: -1 when the methods cannot be set, 0 when no character map
// is loaded, 1 to go on. The callers return 0 or less unchanged, so in the second case nothing is
// built although CX_E_NOCTYPE is stored.
int setup_start(cx_locale* loc) {
  if (cx_lc_set_methods(loc) != 0) return -1;
  if (cx_map_mb_max(loc->ctype.class_map) == 0) {
    cx_set_error(loc, CX_E_NOCTYPE);
    return 0;
  }
  return 1;
}

// Joins texts with the code set's newline between them.
char* join(cx_locale* loc, char** list, int n) {
  unsigned char nl[4];
  // The newline is encoded with the locale's unit length, so it may take more than one byte in the
  // joined text.
  int nll = cx_wchar_bytes(10, cx_term_len(loc), nl);
  size_t total = 0;
  // First pass: measures the result and gives up on a text that cannot be measured, before
  // anything is allocated. Texts of 3 and 4 bytes with a one-byte newline need 3 + 4 + 1 = 8
  // bytes, plus the terminator.
  for (int i = 0; i < n; i++) {
    int b = cx_text_bytes(loc, list[i]);
    if (b < 0) return nullptr;
    total += b + (i ? nll : 0);
  }
  char* out = static_cast<char*>(cx_malloc(total + 4));
  // No error number is stored on this path or the one above; cx_lc_setup_time stores CX_E_NOMEM
  // for both.
  if (!out) return nullptr;
  size_t pos = 0;
  for (int i = 0; i < n; i++) {
    if (i) {
      memcpy(out + pos, nl, nll);
      pos += nll;
    }
    int b = cx_text_bytes(loc, list[i]);
    memcpy(out + pos, list[i], b);
    pos += b;
  }
  // Four zero bytes end the text for code units of up to four bytes.
  memset(out + pos, 0, 4);
  return out;
}

// Wide text back into the code set, with four zero bytes.
char* narrow(cx_locale* loc, const cx_wchar* w, int n) {
  // Sized for the worst case of four bytes a character, so the loop needs no bounds check.
  char* out = static_cast<char*>(cx_malloc(static_cast<size_t>(n) * 4 + 4));
  if (!out) return nullptr;
  int pos = 0;
  for (int i = 0; i < n; i++) {
    if (loc->single_byte) {
      // A single-byte code set has no byte for such a value, and the whole text is refused rather
      // than cut.
      if (w[i] >= 256) {
        cx_free(out);
        return nullptr;
      }
      out[pos++] = static_cast<char>(w[i]);
      continue;
    }
    int dummy = 0;
    unsigned char b[4];
    int l = cx_wchar_bytes(w[i], cx_term_len(loc), b);
    // A character must both have an encoding and be found in the locale's map; one that fails
    // either test fails the whole text.
    if (l == 0 || !cx_map_wlookup(&dummy, w[i], loc->ctype.class_map)) {
      cx_free(out);
      return nullptr;
    }
    memcpy(out + pos, b, l);
    pos += l;
  }
  memset(out + pos, 0, 4);
  return out;
}

// A cursor over zero-terminated wide text. The terminator matches neither a digit nor an expected
// separator, so the steps stop there. A failed step may already have moved pos, so the caller has
// to give up at the first failure instead of trying another form from the same place.
struct EraParser {
  const cx_wchar* w;
  int pos = 0;
  bool expect(cx_wchar c) {
    if (w[pos] != c) return false;
    pos++;
    return true;
  }
  // Takes an optional minus and at least one digit.
  bool number(int* out) {
    bool neg = false;
    if (w[pos] == '-') {
      neg = true;
      pos++;
    }
    if (w[pos] < '0' || w[pos] > '9') return false;
    long long v = 0;
    while (w[pos] >= '0' && w[pos] <= '9') {
      v = v * 10 + (w[pos] - '0');
      // Tested after each digit, so v stays far from overflowing long long. The limit applies
      // before the sign: -2147483647 is accepted and -2147483648 is not.
      if (v > INT_MAX) return false;
      pos++;
    }
    *out = static_cast<int>(neg ? -v : v);
    return true;
  }
  // Reads year/month/day and stops at the first part that does not match. It checks the form, not
  // the ranges of month and day.
  bool date(int* y, int* m, int* d) {
    return number(y) && expect('/') && number(m) && expect('/') && number(d);
  }
};

}  // namespace

// ---- clearing and releasing -------------------------------------------------

void cx_numeric_clear(cx_locale* loc) { memset(&loc->numeric, 0, sizeof loc->numeric); }

// Frees the category's own texts and wide copies. The lconv record holds separate copies, which
// cx_lconv_release_numeric frees.
void cx_numeric_release(cx_locale* loc) {
  cx_numeric* n = &loc->numeric;
  cx_free(n->decimal_point);
  cx_free(n->thousands_sep);
  cx_free(n->positive_sign);
  cx_free(n->negative_sign);
  cx_free(n->w_decimal_point);
  cx_free(n->w_thousands_sep);
  cx_free(n->w_positive_sign);
  cx_free(n->w_negative_sign);
  memset(n, 0, sizeof *n);
}

void cx_monetary_clear(cx_locale* loc) {
  memset(&loc->monetary, 0, sizeof loc->monetary);
  // INT_MAX marks a number that was not given; cx_lconv_build_monetary turns it into 127.
  for (int& v : loc->monetary.numbers) v = INT_MAX;
}

void cx_monetary_release(cx_locale* loc) {
  cx_monetary* m = &loc->monetary;
  char* texts[] = {m->int_curr_symbol,   m->currency_symbol, m->mon_decimal_point,
                   m->mon_thousands_sep, m->positive_sign,   m->negative_sign};
  for (char* t : texts) cx_free(t);
  cx_wchar* wides[] = {m->w_int_curr_symbol,   m->w_currency_symbol, m->w_mon_decimal_point,
                       m->w_mon_thousands_sep, m->w_positive_sign,   m->w_negative_sign};
  for (cx_wchar* w : wides) cx_free(w);
  // Clearing through this function rather than with memset puts the numbers back to INT_MAX.
  cx_monetary_clear(loc);
}

void cx_messages_clear(cx_locale* loc) { memset(&loc->messages, 0, sizeof loc->messages); }

void cx_messages_release(cx_locale* loc) {
  cx_messages* m = &loc->messages;
  cx_free(m->yesexpr);
  cx_free(m->noexpr);
  cx_free(m->yesstr);
  cx_free(m->nostr);
  cx_free(m->w_yesexpr);
  cx_free(m->w_noexpr);
  cx_free(m->w_yesstr);
  cx_free(m->w_nostr);
  memset(m, 0, sizeof *m);
}

// count must be the number of eras allocated. Eras that were never parsed are still zeroed by
// cx_lc_setup_time, so a partly filled array can be passed.
void cx_eras_release(cx_era* eras, int count) {
  if (!eras) return;
  for (int i = 0; i < count; i++) {
    cx_free(eras[i].name);
    cx_free(eras[i].second);
    cx_free(eras[i].third);
    cx_free(eras[i].w_third);
  }
  cx_free(eras);
}

void cx_time_clear(cx_locale* loc) {
  memset(&loc->time, 0, sizeof loc->time);
  // Zero is not a calendar kind, and the calendar conversions would reject it, so an empty TIME
  // category is Gregorian.
  loc->time.calendar = CX_CAL_GREGORIAN;
}

namespace {
// Frees the wide copies and leaves the narrow texts. The list lengths come from the narrow counts,
// so it must run while these still match the wide lists. Pointers are set to null because
// cx_lc_setup_time calls this before it builds new copies. The wide texts inside the eras are not
// covered here.
void time_wides_release(cx_time* t) {
  for (int i = 0; i < 7; i++) {
    cx_free(t->w_abday[i]);
    cx_free(t->w_day[i]);
    t->w_abday[i] = t->w_day[i] = nullptr;
  }
  free_wides(t->w_abmon, t->abmon_count);
  free_wides(t->w_mon, t->mon_count);
  free_wides(t->w_alt_digits, t->alt_count);
  t->w_abmon = t->w_mon = t->w_alt_digits = nullptr;
  cx_wchar** singles[] = {&t->w_d_t_fmt,   &t->w_d_fmt,      &t->w_t_fmt,     &t->w_t_fmt_ampm,
                          &t->w_am,        &t->w_pm,         &t->w_era_d_fmt, &t->w_era_d_t_fmt,
                          &t->w_era_t_fmt, &t->w_era_joined, &t->w_alt_joined};
  for (cx_wchar** w : singles) {
    cx_free(*w);
    *w = nullptr;
  }
}
}  // namespace

// With release_eras at 0 the era array is left to whoever else holds it, and this locale just
// forgets its pointer.
void cx_time_release(cx_locale* loc, int release_eras) {
  cx_time* t = &loc->time;
  for (int i = 0; i < 7; i++) {
    cx_free(t->abday[i]);
    cx_free(t->day[i]);
  }
  free_texts(t->abmon, t->abmon_count);
  free_texts(t->mon, t->mon_count);
  char* singles[] = {t->d_t_fmt,   t->d_fmt,       t->t_fmt,     t->t_fmt_ampm, t->am,        t->pm,
                     t->era_d_fmt, t->era_d_t_fmt, t->era_t_fmt, t->era_joined, t->alt_joined};
  for (char* s : singles) cx_free(s);
  free_texts(t->era_strings, t->era_count);
  free_texts(t->alt_digits, t->alt_count);
  // Must come before the clearing below, which sets era_count to 0.
  if (release_eras) cx_eras_release(t->eras, t->era_count);
  for (auto& tr : t->tries) cx_trie_free(loc, tr);
  // Still needs the month and digit counts, so cx_time_clear has to be the last step.
  time_wides_release(t);
  cx_time_clear(loc);
}

// Handles the numeric half of the record and leaves the monetary half alone, so either category
// can be rebuilt by itself. The null pointers afterwards allow a repeated release.
void cx_lconv_release_numeric(cx_locale* loc) {
  cx_lconv* l = &loc->lconv;
  void* p[] = {
      l->decimal_point,     l->w_decimal_point,    l->thousands_sep,     l->w_thousands_sep,
      l->grouping,          l->w_grouping,         l->num_positive_sign, l->w_num_positive_sign,
      l->num_negative_sign, l->w_num_negative_sign};
  for (void* x : p) cx_free(x);
  l->decimal_point = l->thousands_sep = l->grouping = nullptr;
  l->num_positive_sign = l->num_negative_sign = nullptr;
  l->w_decimal_point = l->w_thousands_sep = l->w_grouping = nullptr;
  l->w_num_positive_sign = l->w_num_negative_sign = nullptr;
}

void cx_lconv_release_monetary(cx_locale* loc) {
  cx_lconv* l = &loc->lconv;
  void* p[] = {l->int_curr_symbol,   l->w_int_curr_symbol,   l->currency_symbol,
               l->w_currency_symbol, l->mon_decimal_point,   l->w_mon_decimal_point,
               l->mon_thousands_sep, l->w_mon_thousands_sep, l->mon_grouping,
               l->w_mon_grouping,    l->positive_sign,       l->w_positive_sign,
               l->negative_sign,     l->w_negative_sign};
  for (void* x : p) cx_free(x);
  l->int_curr_symbol = l->currency_symbol = l->mon_decimal_point = nullptr;
  l->mon_thousands_sep = l->mon_grouping = l->positive_sign = l->negative_sign = nullptr;
  l->w_int_curr_symbol = l->w_currency_symbol = l->w_mon_decimal_point = nullptr;
  l->w_mon_thousands_sep = l->w_mon_grouping = l->w_positive_sign = nullptr;
  l->w_negative_sign = nullptr;
  signed char* nums[] = {&l->int_frac_digits, &l->frac_digits,   &l->p_cs_precedes,
                         &l->p_sep_by_space,  &l->n_cs_precedes, &l->n_sep_by_space,
                         &l->p_sign_posn,     &l->n_sign_posn};
  // 127 is the "not available" value of the C localeconv where char is signed.
  for (signed char* n : nums) *n = 127;
}

int cx_lconv_build_numeric(cx_locale* loc) {
  cx_lconv_release_numeric(loc);
  int kept = cx_get_error(loc);
  // Cleared so that a CX_E_NOMEM from earlier work is not taken for a failure of these copies;
  // out_of_memory_or puts the old number back on success.
  cx_set_error(loc, 0);
  cx_lconv* l = &loc->lconv;
  cx_numeric* n = &loc->numeric;
  l->decimal_point = lconv_copy(loc, n->decimal_point);
  l->thousands_sep = lconv_copy(loc, n->thousands_sep);
  l->grouping = grouping_bytes(loc, n->grouping, n->grouping_count);
  l->num_positive_sign = lconv_copy(loc, n->positive_sign);
  l->num_negative_sign = lconv_copy(loc, n->negative_sign);
  // Made from the narrow lconv copy and not from the category's text, so the 256-byte limit of
  // lconv_copy governs the wide field as well.
  l->w_decimal_point = cx_wide_copy(loc, l->decimal_point);
  l->w_thousands_sep = cx_wide_copy(loc, l->thousands_sep);
  // Group sizes are numbers, so they are widened as bytes and not decoded as text.
  l->w_grouping = bytes_wide(loc, l->grouping);
  l->w_num_positive_sign = cx_wide_copy(loc, l->num_positive_sign);
  l->w_num_negative_sign = cx_wide_copy(loc, l->num_negative_sign);
  return out_of_memory_or(loc, kept);
}

int cx_lconv_build_monetary(cx_locale* loc) {
  cx_lconv_release_monetary(loc);
  int kept = cx_get_error(loc);
  cx_set_error(loc, 0);
  cx_lconv* l = &loc->lconv;
  cx_monetary* m = &loc->monetary;
  l->int_curr_symbol = lconv_copy(loc, m->int_curr_symbol);
  l->currency_symbol = lconv_copy(loc, m->currency_symbol);
  l->mon_decimal_point = lconv_copy(loc, m->mon_decimal_point);
  l->mon_thousands_sep = lconv_copy(loc, m->mon_thousands_sep);
  l->mon_grouping = grouping_bytes(loc, m->grouping, m->grouping_count);
  l->positive_sign = lconv_copy(loc, m->positive_sign);
  l->negative_sign = lconv_copy(loc, m->negative_sign);
  l->w_int_curr_symbol = cx_wide_copy(loc, l->int_curr_symbol);
  l->w_currency_symbol = cx_wide_copy(loc, l->currency_symbol);
  l->w_mon_decimal_point = cx_wide_copy(loc, l->mon_decimal_point);
  l->w_mon_thousands_sep = cx_wide_copy(loc, l->mon_thousands_sep);
  l->w_mon_grouping = bytes_wide(loc, l->mon_grouping);
  l->w_positive_sign = cx_wide_copy(loc, l->positive_sign);
  l->w_negative_sign = cx_wide_copy(loc, l->negative_sign);
  // The order must match that of monetary.numbers, since the loop pairs the two by index.
  signed char* nums[] = {&l->int_frac_digits, &l->frac_digits,   &l->p_cs_precedes,
                         &l->p_sep_by_space,  &l->n_cs_precedes, &l->n_sep_by_space,
                         &l->p_sign_posn,     &l->n_sign_posn};
  for (int i = 0; i < 8; i++) {
    // A value that is unset or does not fit a signed char becomes 127: 2 stays 2, while 200 and
    // INT_MAX both give 127.
    int v = m->numbers[i];
    *nums[i] = (v == INT_MAX || v > 127 || v < -128) ? 127 : static_cast<signed char>(v);
  }
  return out_of_memory_or(loc, kept);
}

extern "C" {

// ---- readers -----------------------------------------------------------------

int cx_lc_read_numeric(FILE* s, cx_numeric* d, int* error) {
  // The order of the calls is the order of the fields in the section. Each string goes straight
  // into d, so after a failure those already read stay there for cx_numeric_release.
  if (!(d->decimal_point = cx_lc_read_string(s, error))) return -1;
  if (!(d->thousands_sep = cx_lc_read_string(s, error))) return -1;
  if (cx_lc_read_numlist(s, d->grouping, &d->grouping_count, error) != 0) return -1;
  if (!(d->positive_sign = cx_lc_read_string(s, error))) return -1;
  if (!(d->negative_sign = cx_lc_read_string(s, error))) return -1;
  return 0;
}

int cx_lc_read_monetary(FILE* s, cx_monetary* d, int* error) {
  if (!(d->int_curr_symbol = cx_lc_read_string(s, error))) return -1;
  if (!(d->currency_symbol = cx_lc_read_string(s, error))) return -1;
  if (!(d->mon_decimal_point = cx_lc_read_string(s, error))) return -1;
  if (!(d->mon_thousands_sep = cx_lc_read_string(s, error))) return -1;
  if (cx_lc_read_numlist(s, d->grouping, &d->grouping_count, error) != 0) return -1;
  if (!(d->positive_sign = cx_lc_read_string(s, error))) return -1;
  if (!(d->negative_sign = cx_lc_read_string(s, error))) return -1;
  int bad = 0;
  // The flag is looked at after the loop, so a bad number is reported once the whole group has
  // been read.
  for (int& v : d->numbers) {
    v = cx_read_int_chk(s, &bad);
    cx_skip_space(s);
  }
  if (bad) {
    *error = CX_E_FORMAT;
    return -1;
  }
  return 0;
}

int cx_lc_read_messages(FILE* s, cx_messages* d, int* error) {
  // Read in section order. As in the other readers, a failure leaves the earlier strings in d.
  if (!(d->yesexpr = cx_lc_read_string(s, error))) return -1;
  if (!(d->noexpr = cx_lc_read_string(s, error))) return -1;
  if (!(d->yesstr = cx_lc_read_string(s, error))) return -1;
  if (!(d->nostr = cx_lc_read_string(s, error))) return -1;
  return 0;
}

int cx_lc_read_time(FILE* s, cx_time* t, int* error) {
  char line[32];
  // The first line names the calendar. The longest accepted one, "gregorian" with CR LF, is 11
  // characters and fits easily; a longer line is cut by the buffer and matches no entry.
  if (!_cx_ext_fgets(line, sizeof line, s)) {
    *error = CX_E_FORMAT;
    return -1;
  }
  size_t n = strlen(line);
  // The table's lines end in a bare LF, so "hebrew\r\n" is shortened to "hebrew\n" before the
  // lookup.
  if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') {
    line[n - 2] = '\n';
    line[n - 1] = '\0';
  }
  const cx_calendar_entry* cal = cx_calendar_by_line(line);
  if (!cal) {
    *error = CX_E_CALENDAR;
    return -1;
  }
  t->calendar = cal->kind;
  if (read_fixed(s, t->abday, 7, error) != 0) return -1;
  if (read_fixed(s, t->day, 7, error) != 0) return -1;
  if (read_list(s, kMaxMonths, &t->abmon_count, &t->abmon, error) != 0) return -1;
  if (read_list(s, kMaxMonths, &t->mon_count, &t->mon, error) != 0) return -1;
  // Equal counts mean that one month-name index is valid in both the short and the full list.
  if (t->abmon_count != t->mon_count) {
    *error = CX_E_FORMAT;
    return -1;
  }
  // The array follows the order of the texts in the section, with the am/pm format after the two
  // am/pm texts. Reordering it would put texts into the wrong fields.
  char** formats[] = {&t->d_t_fmt, &t->d_fmt, &t->t_fmt, &t->am, &t->pm, &t->t_fmt_ampm};
  for (char** f : formats)
    if (read_fixed(s, f, 1, error) != 0) return -1;
  if (read_list(s, kMaxList, &t->era_count, &t->era_strings, error) != 0) return -1;
  // Section order again: the era time format comes before the combined date and time format.
  char** era_formats[] = {&t->era_d_fmt, &t->era_t_fmt, &t->era_d_t_fmt};
  for (char** f : era_formats)
    if (read_fixed(s, f, 1, error) != 0) return -1;
  if (read_list(s, kMaxList, &t->alt_count, &t->alt_digits, error) != 0) return -1;
  cx_skip_space(s);
  return 0;
}

// ---- set-ups -----------------------------------------------------------------

int cx_lc_setup_numeric(cx_locale* loc) {
  int r = setup_start(loc);
  if (r <= 0) return r;
  cx_numeric* n = &loc->numeric;
  // The set-up may run again on the same locale, so the previous wide copies go first. Each
  // pointer is assigned anew below before anything reads it.
  cx_free(n->w_decimal_point);
  cx_free(n->w_thousands_sep);
  cx_free(n->w_positive_sign);
  cx_free(n->w_negative_sign);
  int kept = cx_get_error(loc);
  cx_set_error(loc, 0);
  n->w_decimal_point = cx_wide_copy(loc, n->decimal_point);
  n->w_thousands_sep = cx_wide_copy(loc, n->thousands_sep);
  n->w_positive_sign = cx_wide_copy(loc, n->positive_sign);
  n->w_negative_sign = cx_wide_copy(loc, n->negative_sign);
  // The category's own copies are judged first, which also restores the error cell; the lconv
  // build then saves and clears the cell for itself.
  if (out_of_memory_or(loc, kept) != 0 || cx_lconv_build_numeric(loc) != 0) return -1;
  return 1;
}

int cx_lc_setup_monetary(cx_locale* loc) {
  int r = setup_start(loc);
  if (r <= 0) return r;
  cx_monetary* m = &loc->monetary;
  cx_wchar** w[] = {&m->w_int_curr_symbol,   &m->w_currency_symbol, &m->w_mon_decimal_point,
                    &m->w_mon_thousands_sep, &m->w_positive_sign,   &m->w_negative_sign};
  // Entry i is the source of the wide copy in w[i], so both arrays must keep the same order.
  char* t[] = {m->int_curr_symbol,   m->currency_symbol, m->mon_decimal_point,
               m->mon_thousands_sep, m->positive_sign,   m->negative_sign};
  int kept = cx_get_error(loc);
  cx_set_error(loc, 0);
  for (int i = 0; i < 6; i++) {
    cx_free(*w[i]);
    *w[i] = cx_wide_copy(loc, t[i]);
  }
  if (out_of_memory_or(loc, kept) != 0 || cx_lconv_build_monetary(loc) != 0) return -1;
  return 1;
}

int cx_lc_setup_messages(cx_locale* loc) {
  int r = setup_start(loc);
  if (r <= 0) return r;
  cx_messages* m = &loc->messages;
  cx_wchar** w[] = {&m->w_yesexpr, &m->w_noexpr, &m->w_yesstr, &m->w_nostr};
  char* t[] = {m->yesexpr, m->noexpr, m->yesstr, m->nostr};
  // Messages have no fields in the lconv record, so the set-up ends with the wide copies.
  for (int i = 0; i < 4; i++) {
    cx_free(*w[i]);
    *w[i] = cx_wide_copy(loc, t[i]);
  }
  return 1;
}

int cx_lc_parse_era(cx_locale* loc, const char* text, cx_era* era) {
  // Zeroed first, so the error path can free all three texts wherever the parse stopped.
  memset(era, 0, sizeof *era);
  // Parsed as wide text so that a separator is one value in any code set; the texts are narrowed
  // again when stored. "+:2:1990/01/01:+*:A:B:C" gives direction 1, offset 2, start 1990/1/1,
  // end_kind 1, name A, second B and third C.
  cx_wchar* w = cx_wide_copy(loc, text);
  if (!w) {
    cx_set_error(loc, CX_E_NOMEM);
    return -1;
  }
  EraParser p{w};
  int err = 0;
  if (w[0] == '+') era->direction = 1;
  else if (w[0] == '-') era->direction = -1;
  else err = CX_E_ERASTR;
  // Past the sign. For an empty text this lies beyond the terminator, but err is set by then and
  // the steps below that read at pos are skipped.
  p.pos = 1;
  if (!err && !(p.expect(':') && p.number(&era->offset) && p.expect(':') &&
                p.date(&era->start_year, &era->start_month, &era->start_day) && p.expect(':')))
    err = CX_E_ERASTR;
  if (!err) {
    // The star forms are tried before a date because a date may itself begin with a minus: "-*" is
    // an open end, while "-5/1/1" is read as a date.
    if (w[p.pos] == '+' && w[p.pos + 1] == '*') {
      era->end_kind = 1;
      p.pos += 2;
    } else if (w[p.pos] == '-' && w[p.pos + 1] == '*') {
      era->end_kind = -1;
      p.pos += 2;
    } else if (!p.date(&era->end_year, &era->end_month, &era->end_day)) {
      err = CX_E_ERASTR;
    }
    if (!err && !p.expect(':')) err = CX_E_ERASTR;
  }
  char** texts[] = {&era->name, &era->second};
  for (int i = 0; i < 2 && !err; i++) {
    int start = p.pos;
    while (w[p.pos] && w[p.pos] != ':') p.pos++;
    if (w[p.pos] != ':') {
      err = CX_E_NOMEM;
      break;
    }
    *texts[i] = narrow(loc, w + start, p.pos - start);
    if (!*texts[i]) err = CX_E_NOMEM;
    p.pos++;
  }
  if (!err) {
    // The last field runs to the end of the text, so it may contain colons, unlike the two before
    // it.
    int start = p.pos;
    while (w[p.pos]) p.pos++;
    era->third = narrow(loc, w + start, p.pos - start);
    if (!era->third) err = CX_E_NOMEM;
  }
  cx_free(w);
  if (err) {
    cx_free(era->name);
    cx_free(era->second);
    cx_free(era->third);
    // Leaves no dangling pointers, as the caller then passes the whole array, this era included,
    // to cx_eras_release.
    memset(era, 0, sizeof *era);
    cx_set_error(loc, err);
    return -1;
  }
  return 0;
}

int cx_lc_setup_time(cx_locale* loc) {
  int r = setup_start(loc);
  if (r <= 0) return r;
  cx_time* t = &loc->time;
  // 1. Eras and the joined lists.
  if (!loc->time_eras_borrowed) cx_eras_release(t->eras, t->era_count);
  // A borrowed array is dropped without being freed. From here on the array is this locale's own,
  // so the borrowed mark is taken off as well.
  t->eras = nullptr;
  loc->time_eras_borrowed = 0;
  cx_free(t->era_joined);
  cx_free(t->alt_joined);
  t->era_joined = t->alt_joined = nullptr;
  if (t->era_count > 0) {
    t->eras = static_cast<cx_era*>(cx_malloc(sizeof(cx_era) * t->era_count));
    if (!t->eras) {
      cx_set_error(loc, CX_E_NOMEM);
      return -1;
    }
    // If era 3 of 5 fails to parse, the release below walks all five; zeroing gives it null
    // pointers for those not reached.
    memset(t->eras, 0, sizeof(cx_era) * t->era_count);
    for (int i = 0; i < t->era_count; i++) {
      if (cx_lc_parse_era(loc, t->era_strings[i], &t->eras[i]) != 0) {
        cx_eras_release(t->eras, t->era_count);
        t->eras = nullptr;
        return -1;
      }
    }
    t->era_joined = join(loc, t->era_strings, t->era_count);
    if (!t->era_joined) {
      cx_set_error(loc, CX_E_NOMEM);
      return -1;
    }
    // Alternative digits are joined for locales with eras; without eras alt_joined stays null.
    if (t->alt_count > 0) {
      t->alt_joined = join(loc, t->alt_digits, t->alt_count);
      if (!t->alt_joined) {
        cx_set_error(loc, CX_E_NOMEM);
        return -1;
      }
    }
  }
  // 2. Keyword tries.
  struct TrieSource {
    int slot;
    char** list;
    int count;
  };
  char* ampm[2] = {t->am, t->pm};
  char* era_names[kMaxList];
  char* era_seconds[kMaxList];
  // These arrays borrow the texts of the eras and own nothing. Without an era array the count is
  // 0, and both era tries come out empty.
  int eras = t->eras ? t->era_count : 0;
  for (int i = 0; i < eras; i++) {
    era_names[i] = t->eras[i].name;
    era_seconds[i] = t->eras[i].second;
  }
  const TrieSource sources[] = {{CX_TRIE_ABDAY, t->abday, 7},
                                {CX_TRIE_DAY, t->day, 7},
                                {CX_TRIE_ABMON, t->abmon, t->abmon_count},
                                {CX_TRIE_MON, t->mon, t->mon_count},
                                {CX_TRIE_ERA_SECOND, era_seconds, eras},
                                {CX_TRIE_ERA_NAME, era_names, eras},
                                {CX_TRIE_ALT_DIGITS, t->alt_digits, t->alt_count},
                                {CX_TRIE_AMPM, ampm, 2}};
  for (const auto& src : sources) {
    // Each trie is built in full before the old one is freed, so a failed insertion frees the
    // partial trie and leaves the slot as it was. Tries already replaced in earlier rounds stay
    // replaced.
    cx_trie_node* root = nullptr;
    for (int i = 0; i < src.count; i++) {
      // A missing text is skipped without renumbering: the text after it is still inserted with
      // its own list index.
      if (!src.list[i]) continue;
      if (cx_trie_insert(loc, &root, src.list[i], i) != 0) {
        cx_trie_free(loc, root);
        // Makes sure a failed insertion leaves some error number, without hiding a more exact one.
        if (cx_get_error(loc) == 0) cx_set_error(loc, CX_E_NOMEM);
        return -1;
      }
    }
    cx_trie_free(loc, t->tries[src.slot]);
    t->tries[src.slot] = root;
  }
  // 3. Wide copies.  A text left without its copy for want of memory
  // fails the set-up: the formatter and parser would miss it silently.
  time_wides_release(t);
  // Saved this late because the era and trie steps above report their own errors in the cell.
  int kept = cx_get_error(loc);
  cx_set_error(loc, 0);
  struct One {
    cx_wchar** w;
    const char* s;
  } ones[] = {{&t->w_d_t_fmt, t->d_t_fmt},
              {&t->w_d_fmt, t->d_fmt},
              {&t->w_t_fmt, t->t_fmt},
              {&t->w_t_fmt_ampm, t->t_fmt_ampm},
              {&t->w_era_d_fmt, t->era_d_fmt},
              {&t->w_era_d_t_fmt, t->era_d_t_fmt},
              {&t->w_era_t_fmt, t->era_t_fmt},
              {&t->w_am, t->am},
              {&t->w_pm, t->pm},
              {&t->w_era_joined, t->era_joined},
              {&t->w_alt_joined, t->alt_joined}};
  for (auto& o : ones) *o.w = cx_wide_copy(loc, o.s);
  for (int i = 0; i < eras; i++) {
    // time_wides_release does not reach into the eras, so a copy held here has to be freed
    // separately.
    cx_free(t->eras[i].w_third);
    t->eras[i].w_third = cx_wide_copy(loc, t->eras[i].third);
  }
  for (int i = 0; i < 7; i++) {
    t->w_abday[i] = cx_wide_copy(loc, t->abday[i]);
    t->w_day[i] = cx_wide_copy(loc, t->day[i]);
  }
  struct List {
    cx_wchar*** w;
    char** s;
    int n;
  } lists[] = {{&t->w_abmon, t->abmon, t->abmon_count},
               {&t->w_mon, t->mon, t->mon_count},
               {&t->w_alt_digits, t->alt_digits, t->alt_count}};
  for (auto& l : lists) {
    // An empty list keeps the null pointer set by time_wides_release.
    if (l.n == 0) continue;
    *l.w = static_cast<cx_wchar**>(cx_malloc(sizeof(cx_wchar*) * l.n));
    if (!*l.w) {
      cx_set_error(loc, CX_E_NOMEM);
      return -1;
    }
    // All entries are assigned before the next allocation can fail, so an early return leaves no
    // uninitialised pointer in a list that the release will walk.
    for (int i = 0; i < l.n; i++) (*l.w)[i] = cx_wide_copy(loc, l.s[i]);
  }
  if (out_of_memory_or(loc, kept) != 0) return -1;
  return 1;
}

// The record is part of loc and stays owned by it. The next lconv build or release frees the texts
// it points to, so callers must not keep them across a set-up.
cx_lconv* cx_localeconv(cx_locale* loc) { return &loc->lconv; }

}  // extern "C"
