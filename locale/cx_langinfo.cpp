// Locale information by item number: the locale's texts and their wide
// copies (see cx_ctype.h).
#include "locale/cx_calendar.h"
#include "locale/cx_ctype.h"

namespace {

// Maps an item number from 0 to 73 to a text of the locale and the wide copy of that text. One
// lookup builds the pair and the two exported functions each return one half of it, so a number
// means the same in both. The pointers lead into the locale's own data or a calendar entry, not to
// fresh copies, so a caller must not free them, and the locale's texts go when their category is
// released.
struct Item {
  char* text;
  cx_wchar* wide;
  bool ok;
};

Item item_of(cx_locale* loc, int item) {
  cx_time* t = &loc->time;
  // Month lists vary in length, so the index is checked against the stored count: with 12 months,
  // item 26 gives names[11], while item 27 is refused with CX_E_INVAL. A list without wide copies
  // still gives its narrow text.
  auto month = [&](char** names, cx_wchar** wides, int count, int i) -> Item {
    if (i >= count || !names) {
      cx_set_error(loc, CX_E_INVAL);
      return {nullptr, nullptr, false};
    }
    return {names[i], wides ? wides[i] : nullptr, true};
  };
  if (item == 0) return {t->d_t_fmt, t->w_d_t_fmt, true};
  if (item >= 1 && item <= 7) return {t->day[item - 1], t->w_day[item - 1], true};
  if (item >= 8 && item <= 14) return {t->abday[item - 8], t->w_abday[item - 8], true};
  if (item >= 15 && item <= 34) return month(t->mon, t->w_mon, t->mon_count, item - 15);
  if (item >= 35 && item <= 54) return month(t->abmon, t->w_abmon, t->abmon_count, item - 35);
  switch (item) {
    case 55: return {loc->numeric.decimal_point, loc->numeric.w_decimal_point, true};
    case 56: return {loc->numeric.thousands_sep, loc->numeric.w_thousands_sep, true};
    case 57: return {loc->messages.yesstr, loc->messages.w_yesstr, true};
    case 58: return {loc->messages.nostr, loc->messages.w_nostr, true};
    case 59: return {loc->monetary.currency_symbol, loc->monetary.w_currency_symbol, true};
    case 60: {
      int i = CX_CAT_INDEX(CX_LC_NUMERIC);
      return {loc->cs_name[i], loc->w_cs_name[i], true};
    }
    case 61: return {t->d_fmt, t->w_d_fmt, true};
    case 62: return {t->t_fmt, t->w_t_fmt, true};
    case 63: return {t->t_fmt_ampm, t->w_t_fmt_ampm, true};
    case 64: return {t->am, t->w_am, true};
    case 65: return {t->pm, t->w_pm, true};
    case 66: return {t->era_joined, t->w_era_joined, true};
    case 67: return {t->era_d_fmt, t->w_era_d_fmt, true};
    case 68: return {t->era_d_t_fmt, t->w_era_d_t_fmt, true};
    case 69: return {t->era_t_fmt, t->w_era_t_fmt, true};
    case 70: return {t->alt_joined, t->w_alt_joined, true};
    case 71: return {loc->messages.yesexpr, loc->messages.w_yesexpr, true};
    case 72: return {loc->messages.noexpr, loc->messages.w_noexpr, true};
    case 73: {
      const cx_calendar_entry* e = cx_calendar_by_kind(t->calendar);
      if (!e) return {nullptr, nullptr, true};
      return {const_cast<char*>(e->line), const_cast<cx_wchar*>(e->wline), true};
    }
    // Numbers outside the table give null and leave the error alone, unlike a month beyond the
    // count.
    default: return {nullptr, nullptr, true};
  }
}

}  // namespace

extern "C" {

char* cx_nl_langinfo(cx_locale* loc, int item) { return item_of(loc, item).text; }
cx_wchar* cx_wc_nl_langinfo(cx_locale* loc, int item) { return item_of(loc, item).wide; }

}  // extern "C"
