// The built-in "C" time locale: a locale object made in memory, without
// any file, that the time formatter, its measure and the parser run on when
// no locale was loaded.  Its data are those of the C locale: ASCII classes
// and case pairs (bytes past 127 are characters of no class), the English
// day and month names, AM/PM, the POSIX date and time formats, no eras and
// no alternative digits, the Gregorian calendar.  Each thread has its own,
// since every call stores its error in the object.
#include <string.h>

#include <initializer_list>

#include "locale/cx_categories.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_internal.h"
#include "locale/cx_locale.h"
#include "locale/cx_map.h"
#include "locale/cx_time.h"

namespace {

const char* const kAbDay[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kDay[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};
const char* const kAbMon[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMon[12] = {"January",   "February", "March",    "April",
                              "May",       "June",     "July",     "August",
                              "September", "October",  "November", "December"};

// Class masks as the CTYPE section stores them.
enum : unsigned {
  kUpper = 1,
  kLower = 2,
  kAlpha = 4,
  kDigit = 8,
  kSpace = 16,
  kCntrl = 32,
  kPunct = 64,
  kGraph = 128,
  kPrint = 256,
  kXdigit = 512,
  kBlank = 1024
};

unsigned ascii_class(int b) {
  if (b >= 128) return 0;
  unsigned m = 0;
  bool up = b >= 'A' && b <= 'Z', low = b >= 'a' && b <= 'z', dig = b >= '0' && b <= '9';
  if (up) m |= kUpper | kAlpha;
  if (low) m |= kLower | kAlpha;
  if (dig) m |= kDigit;
  if (dig || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F')) m |= kXdigit;
  if (b == ' ' || (b >= 9 && b <= 13)) m |= kSpace;
  if (b == ' ' || b == '\t') m |= kBlank;
  if (b < 32 || b == 127) m |= kCntrl;
  if (b > 32 && b < 127) m |= kGraph;
  if (b >= 32 && b < 127) m |= kPrint;
  if (b > 32 && b < 127 && !up && !low && !dig) m |= kPunct;
  return m;
}

// A one-byte map of 16-bit values where every byte is a character.
cx_map* byte_map(unsigned (*value)(int)) {
  uint16_t zero = 0;
  cx_map* m = cx_map_create(2, 0, &zero);
  if (!m) return nullptr;
  size_t bytes = static_cast<size_t>(256) << m->slot_shift;
  m->root.page = static_cast<unsigned char*>(cx_malloc(bytes));
  if (!m->root.page) {
    cx_map_free(m);
    return nullptr;
  }
  memset(m->root.page, 0, bytes);
  for (int b = 0; b < 256; b++) {
    m->root.classes[b] = CX_CLASS_END;
    uint16_t v = static_cast<uint16_t>(value(b));
    memcpy(m->root.page + (static_cast<size_t>(b) << m->slot_shift), &v, 2);
  }
  m->mb_max = m->mb_min = 1;
  m->page_count = 1;
  return m;
}

// Case pairs 1..26 are A/a .. Z/z.
unsigned ascii_pair(int b) {
  if (b >= 'A' && b <= 'Z') return static_cast<unsigned>(b - 'A' + 1);
  if (b >= 'a' && b <= 'z') return static_cast<unsigned>(b - 'a' + 1);
  return 0;
}

bool set_ctype(cx_locale* loc) {
  cx_free_category(loc, CX_LC_CTYPE);
  cx_ctype_data* c = &loc->ctype;
  c->class_map = byte_map(ascii_class);
  c->case_map = byte_map(ascii_pair);
  c->pairs = static_cast<cx_case_pair*>(cx_malloc(sizeof(cx_case_pair) * 27));
  if (!c->class_map || !c->case_map || !c->pairs) return false;
  memset(c->pairs, 0, sizeof(cx_case_pair) * 27);
  for (int i = 1; i <= 26; i++) {
    c->pairs[i].upper = static_cast<cx_wchar>('A' + i - 1);
    c->pairs[i].lower = static_cast<cx_wchar>('a' + i - 1);
  }
  c->pair_count = 26;
  return true;
}

bool copy_list(char** dst, const char* const* src, int n) {
  for (int i = 0; i < n; i++)
    if (!(dst[i] = cx_dup_text(src[i]))) return false;
  return true;
}

// Whether the set-up made every wide text and keyword trie (it leaves one
// out, without failing, when memory runs out for it).
bool complete(const cx_time* t) {
  for (int i = 0; i < 7; i++)
    if (!t->w_abday[i] || !t->w_day[i]) return false;
  if (!t->w_abmon || !t->w_mon) return false;
  for (int i = 0; i < 12; i++)
    if (!t->w_abmon[i] || !t->w_mon[i]) return false;
  const cx_wchar* const singles[] = {t->w_d_t_fmt,    t->w_d_fmt, t->w_t_fmt,
                                     t->w_t_fmt_ampm, t->w_am,    t->w_pm};
  for (const cx_wchar* w : singles)
    if (!w) return false;
  for (int trie : {CX_TRIE_ABDAY, CX_TRIE_DAY, CX_TRIE_ABMON, CX_TRIE_MON, CX_TRIE_AMPM})
    if (!t->tries[trie]) return false;
  return true;
}

bool set_time(cx_locale* loc) {
  cx_time* t = &loc->time;
  t->abmon = static_cast<char**>(cx_malloc(sizeof(char*) * 12));
  t->mon = static_cast<char**>(cx_malloc(sizeof(char*) * 12));
  if (!t->abmon || !t->mon) return false;
  memset(t->abmon, 0, sizeof(char*) * 12);
  memset(t->mon, 0, sizeof(char*) * 12);
  t->abmon_count = t->mon_count = 12;
  if (!copy_list(t->abday, kAbDay, 7) || !copy_list(t->day, kDay, 7) ||
      !copy_list(t->abmon, kAbMon, 12) || !copy_list(t->mon, kMon, 12))
    return false;
  struct One {
    char** field;
    const char* text;
  } ones[] = {
      {&t->d_t_fmt, "%a %b %e %H:%M:%S %Y"}, {&t->d_fmt, "%m/%d/%y"}, {&t->t_fmt, "%H:%M:%S"},
      {&t->t_fmt_ampm, "%I:%M:%S %p"},       {&t->am, "AM"},          {&t->pm, "PM"}};
  for (const One& o : ones)
    if (!(*o.field = cx_dup_text(o.text))) return false;
  return cx_lc_setup_time(loc) == 1 && complete(t);
}

cx_locale* build() {
  cx_locale* loc = nullptr;
  if (cx_create_null_locale_4(&loc) != 0) return nullptr;
  if (!set_ctype(loc) || cx_lc_set_methods(loc) != 0 || !set_time(loc)) {
    cx_destroy_locale(loc);
    return nullptr;
  }
  loc->error = 0;
  return loc;
}

struct Holder {
  cx_locale* loc = nullptr;
  ~Holder() { cx_destroy_locale(loc); }
};

}  // namespace

extern "C" {

const char* const* cx_time_c_names(int kind) {
  switch (kind) {
    case 0: return kAbDay;
    case 1: return kDay;
    case 2: return kAbMon;
    case 3: return kMon;
    default: return nullptr;
  }
}

cx_locale* cx_time_c_locale(void) {
  thread_local Holder h;
  if (!h.loc) h.loc = build();
  return h.loc;
}

}  // extern "C"
