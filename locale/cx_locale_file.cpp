// Locale objects and the locale object file loader: empty and null
// categories, the header, string and number-list tokens, the CTYPE section,
// whole-file loads (default.lco) and releasing a locale.
#include <ctype.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "locale/cx_collate.h"
#include "locale/cx_categories.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_internal.h"
#include "locale/cx_locale.h"
#include "locale/cx_token.h"

namespace {
// Builds, fills and releases locale objects. A new locale starts zeroed with six null categories;
// the file loader then checks the header and, for categories 2 to 7 in turn, finds the marker
// line, reads the section and sets it up. A category that fails is made null again, and the flags
// and slots are recomputed for what was loaded before it. Load errors end up in the locale, where
// callers read them. Releasing a category first settles who owns its data, because locales can
// borrow categories from one another.
cx_locale static_locale(int error) {
  cx_locale l;
  memset(&l, 0, sizeof l);
  l.error = error;
  return l;
}
}  // namespace

extern "C" {
cx_locale cx_nomem_locale = static_locale(CX_E_NOMEM);
cx_locale cx_nofile_locale = static_locale(CX_E_NOFILE);
}

namespace {

const char* const kMarkers[6] = {"### LC_CTYPE\n",    "### LC_COLLATE\n", "### LC_NUMERIC\n",
                                 "### LC_MONETARY\n", "### LC_TIME\n",    "### LC_MESSAGES\n"};
const char* const kCatWords[6] = {"ctype", "collate", "numeric", "monetary", "time", "messages"};

// Reads a line into buf (size bytes) and cuts its last character, and a
// carriage return before it, so that CR LF files read like LF files.
bool read_cut_line(FILE* s, char* buf, int size) {
  if (!_cx_ext_fgets(buf, size, s)) return false;
  size_t n = strlen(buf);
  if (n > 0) buf[--n] = '\0';
  if (n > 0 && buf[n - 1] == '\r') buf[--n] = '\0';
  return true;
}

// Skips the rest of a line, however long; false at end of file.
bool skip_line(FILE* s) {
  int c;
  while ((c = _cx_ext_fgetc(s)) != EOF)
    if (c == '\n') return true;
  return false;
}

// The maps, class names and pairs are freed just when this locale owns them, but the three fast
// tables go in either case, since they belong to the locale itself even when its CTYPE data are
// borrowed.
void ctype_release(cx_locale* loc) {
  cx_ctype_data* c = &loc->ctype;
  if (!loc->borrowed[0]) {
    cx_map_free(c->class_map);
    cx_map_free(c->case_map);
    for (int i = 0; i < c->extra_count; i++) cx_free(c->extra[i].name);
    cx_free(c->extra);
    cx_free(c->pairs);
  }
  memset(c, 0, sizeof *c);
  cx_free(loc->upper);
  cx_free(loc->lower);
  cx_free(loc->classes);
  loc->upper = loc->lower = nullptr;
  loc->classes = nullptr;
}

}  // namespace

// Reads lines until one is the category's marker; false at end of file.
bool cx_lc_find_marker(FILE* s, int category) {
  const char* marker = kMarkers[CX_CAT_INDEX(category)];
  char line[32];
  while (_cx_ext_fgets(line, sizeof line, s)) {
    size_t n = strlen(line);
    if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') {
      line[n - 2] = '\n';
      line[n - 1] = '\0';
    }
    if (strcmp(line, marker) == 0) return true;
  }
  return false;
}

extern "C" {

int cx_is_static_locale(const cx_locale* loc) {
  return loc == &cx_nomem_locale || loc == &cx_nofile_locale;
}

void cx_free_category(cx_locale* loc, int category) {
  if (!loc || cx_is_static_locale(loc) || category < 2 || category > 7) return;
  int idx = CX_CAT_INDEX(category);
  // A borrower leaves its owner's list; an owner with borrowers hands the
  // data to the first of them instead of freeing it.
  if (loc->borrowed[idx]) {
    // A borrower unlinks itself from the owner's list; its flag stays set so that the switch below
    // leaves the data to the owner.
    cx_locale* owner = loc->lender[idx];
    if (owner) {
      cx_locale** link = &owner->borrowers[idx];
      while (*link && *link != loc) link = &(*link)->next_borrower[idx];
      if (*link) *link = loc->next_borrower[idx];
    }
  } else if (loc->borrowers[idx]) {
    // The first borrower becomes the owner and the rest are hung under it. With borrowers B and C,
    // releasing the owner leaves B owning the data, C as its one borrower, and C's lender pointing
    // at B; without that last step C would later search the list of a locale that may be gone.
    cx_locale* heir = loc->borrowers[idx];
    cx_locale* rest = heir->next_borrower[idx];
    heir->borrowed[idx] = 0;
    heir->lender[idx] = nullptr;
    heir->next_borrower[idx] = nullptr;
    heir->borrowers[idx] = rest;
    for (cx_locale* b = rest; b; b = b->next_borrower[idx]) b->lender[idx] = heir;
    // Eras have their own ownership flag. If the heir shares this locale's eras, it takes them
    // over too; if not, they stay with this locale and, unless borrowed, are freed in the switch
    // below.
    if (category == CX_LC_TIME && heir->time_eras_borrowed && heir->time.eras == loc->time.eras) {
      heir->time_eras_borrowed = 0;
      loc->time_eras_borrowed = 1;  // the eras went with the rest
    }
    loc->borrowed[idx] = 1;  // released below as borrowed: nothing freed
  }
  loc->lender[idx] = nullptr;
  loc->borrowers[idx] = nullptr;
  loc->next_borrower[idx] = nullptr;
  switch (category) {
    case CX_LC_CTYPE: ctype_release(loc); break;
    case CX_LC_COLLATE:
      if (!loc->borrowed[idx]) cx_collate_release(&loc->collate);
      memset(&loc->collate, 0, sizeof loc->collate);
      break;
    case CX_LC_NUMERIC:
      if (!loc->borrowed[idx]) cx_numeric_release(loc);
      cx_lconv_release_numeric(loc);
      memset(&loc->numeric, 0, sizeof loc->numeric);
      break;
    case CX_LC_MONETARY:
      if (!loc->borrowed[idx]) cx_monetary_release(loc);
      cx_lconv_release_monetary(loc);
      memset(&loc->monetary, 0, sizeof loc->monetary);
      break;
    case CX_LC_TIME:
      if (!loc->borrowed[idx]) {
        cx_time_release(loc, !loc->time_eras_borrowed);
      } else if (!loc->time_eras_borrowed) {
        cx_eras_release(loc->time.eras, loc->time.era_count);
      }
      memset(&loc->time, 0, sizeof loc->time);
      loc->time_eras_borrowed = 0;
      break;
    case CX_LC_MESSAGES:
      if (!loc->borrowed[idx]) cx_messages_release(loc);
      memset(&loc->messages, 0, sizeof loc->messages);
      break;
  }
  loc->borrowed[idx] = 0;
  memset(loc->cs_name[idx], 0, sizeof loc->cs_name[idx]);
  memset(loc->file_name[idx], 0, sizeof loc->file_name[idx]);
}

// Releases whatever the category holds, then gives it an empty but usable state. It has no result:
// a failed allocation of the CTYPE maps or the COLLATE data shows up as CX_E_NOMEM in the locale,
// which the caller has to check.
void cx_make_null_category(cx_locale* loc, int category) {
  if (!loc || cx_is_static_locale(loc) || category < 2 || category > 7) return;
  cx_free_category(loc, category);
  switch (category) {
    case CX_LC_CTYPE: {
      uint16_t zero = 0;
      loc->ctype.class_map = cx_map_create(2, 0, &zero);
      loc->ctype.case_map = cx_map_create(2, 0, &zero);
      if (!loc->ctype.class_map || !loc->ctype.case_map) cx_set_error(loc, CX_E_NOMEM);
      break;
    }
    case CX_LC_COLLATE:
      if (cx_collate_init(&loc->collate) != 0) cx_set_error(loc, CX_E_NOMEM);
      break;
    case CX_LC_NUMERIC: cx_numeric_clear(loc); break;
    case CX_LC_MONETARY:
      cx_monetary_clear(loc);
      cx_lconv_build_monetary(loc);
      break;
    case CX_LC_TIME: cx_time_clear(loc); break;
    case CX_LC_MESSAGES: cx_messages_clear(loc); break;
  }
}

int cx_create_null_locale_4(cx_locale** out) {
  cx_locale* loc = static_cast<cx_locale*>(cx_malloc(sizeof(cx_locale)));
  if (!loc) {
    *out = &cx_nomem_locale;
    return -1;
  }
  // Zeroing comes first because making a category null releases it, and that reads the ownership
  // flags, links and data pointers.
  memset(loc, 0, sizeof *loc);
  loc->case_factor = 1.0;
  for (int c = 2; c <= 7; c++) cx_make_null_category(loc, c);
  if (cx_get_error(loc) != 0) {
    cx_destroy_locale(loc);
    *out = &cx_nomem_locale;
    return -1;
  }
  cx_lc_set_methods(loc);
  cx_lc_wide_names(loc);
  *out = loc;
  return 0;
}

void cx_destroy_locale(cx_locale* loc) {
  if (!loc || cx_is_static_locale(loc)) return;
  // A category that others borrow passes to its first borrower here, so destroying an owner leaves
  // the borrowers' data in place.
  for (int c = 2; c <= 7; c++) cx_free_category(loc, c);
  cx_free(loc->upper);
  cx_free(loc->lower);
  cx_free(loc->classes);
  cx_free(loc);
}

// Reads a byte count, a space and that many hex bytes into a new buffer that the caller owns. A
// count of 0 needs no space after it and still gives a buffer, holding four zero bytes, so null
// means failure and not an empty text.
char* cx_lc_read_string(FILE* s, int* error) {
  int bad = 0;
  int n = cx_read_int_chk(s, &bad);
  // A string longer than any text a locale holds is not a token of ours.
  if (bad || n < 0 || n > 4096) {
    *error = CX_E_FORMAT;
    return nullptr;
  }
  if (n > 0) {
    int c = _cx_ext_fgetc(s);
    if (c != ' ') {
      *error = c == EOF ? CX_E_FORMAT : CX_E_NOFILE;
      return nullptr;
    }
  }
  char* buf = static_cast<char*>(cx_malloc(static_cast<size_t>(n) + 4));
  if (!buf) {
    *error = CX_E_NOMEM;
    return nullptr;
  }
  for (int i = 0; i < n; i++) buf[i] = static_cast<char>(cx_read_hexbyte_chk(s, &bad));
  if (bad) {
    cx_free(buf);
    *error = CX_E_FORMAT;
    return nullptr;
  }
  memset(buf + n, 0, 4);
  return buf;
}

int cx_lc_read_numlist(FILE* s, int* list, int* count, int* error) {
  int bad = 0;
  int n = cx_read_int_chk(s, &bad);
  if (bad) {
    *error = CX_E_FORMAT;
    return -1;
  }
  // The limit matches the grouping[15] arrays in the locale record. The count is stored at the
  // end, so a failed read leaves the caller's count alone even though some list entries may be
  // overwritten.
  if (n < 0 || n > 15) {
    *error = CX_E_COUNT;
    return -1;
  }
  for (int i = 0; i < n; i++) list[i] = cx_read_int_chk(s, &bad);
  if (bad) {
    *error = CX_E_FORMAT;
    return -1;
  }
  *count = n;
  return 0;
}

// Returns 1 on success and 0 on failure, the reverse of the section readers. cs_name must hold 21
// bytes.
int cx_lc_read_header(FILE* s, char* cs_name, int* error) {
  char line[128];
  if (!read_cut_line(s, line, sizeof line) || strcmp(line, "FILE_TYPE=locale_object") != 0) {
    *error = CX_E_FORMAT;
    return 0;
  }
  if (!read_cut_line(s, line, sizeof line) || strcmp(line, "COMPILER_VERSION=11") != 0) {
    *error = CX_E_VERSION;
    return 0;
  }
  if (!read_cut_line(s, line, sizeof line)) {
    *error = CX_E_FORMAT;
    return 0;
  }
  const char* eq = strchr(line, '=');
  char* end = nullptr;
  long n = eq ? strtol(eq + 1, &end, 10) : 0;
  if (!eq || end == eq + 1 || n < 3) {
    *error = CX_E_FORMAT;
    return 0;
  }
  // The count includes the three lines already read: a value of 5 skips two more lines, a value of
  // 3 none, and anything below 3 was refused above.
  for (long i = 3; i < n; i++) {
    if (!skip_line(s)) {
      *error = CX_E_FORMAT;
      return 0;
    }
  }
  cx_skip_space(s);
  char name[21];
  if (!read_cut_line(s, name, sizeof name) || name[0] == '\0') {
    *error = CX_E_FORMAT;
    return 0;
  }
  strcpy(cs_name, name);
  return 1;
}

// Expects a null category: both maps must exist, and extra and pairs are replaced without being
// freed. A failure may leave part of the data in place, which cx_lc_read_all clears by making the
// category null.
int cx_lc_read_ctype(FILE* s, cx_locale* loc) {
  cx_ctype_data* c = &loc->ctype;
  if (!c->class_map || !c->case_map) {
    cx_set_error(loc, CX_E_NOMEM);
    return -1;
  }
  if (cx_map_read(s, c->class_map, 4, cx_read_value16) != 0) {
    cx_set_error(loc, cx_map_error(c->class_map));
    return -1;
  }
  int bad = 0;
  int k = cx_read_int_chk(s, &bad);
  if (bad || k < 0 || k > 256) {
    cx_set_error(loc, CX_E_FORMAT);
    return -1;
  }
  if (k > 0) {
    c->extra = static_cast<cx_extra_class*>(cx_malloc(sizeof(cx_extra_class) * k));
    if (!c->extra) {
      cx_set_error(loc, CX_E_NOMEM);
      return -1;
    }
    for (int i = 0; i < k; i++) {
      int bit = cx_read_int_chk(s, &bad);
      cx_skip_space(s);
      char word[71];
      cx_read_word(word, sizeof word, s);
      if (bad || bit < 0 || word[0] == '\0') {
        cx_set_error(loc, CX_E_FORMAT);
        return -1;
      }
      char* name = cx_dup_text(word);
      if (!name) {
        cx_set_error(loc, CX_E_NOMEM);
        return -1;
      }
      c->extra[i].bit = bit;
      c->extra[i].name = name;
      // Raised after each entry is filled, so a release after a failed read frees exactly the
      // names that exist.
      c->extra_count = i + 1;
    }
  }
  if (cx_map_read(s, c->case_map, 4, cx_read_value16) != 0) {
    cx_set_error(loc, cx_map_error(c->case_map));
    return -1;
  }
  int p = cx_read_int_chk(s, &bad);
  if (bad || p < 0 || p > 65535) {
    cx_set_error(loc, CX_E_FORMAT);
    return -1;
  }
  c->pairs = static_cast<cx_case_pair*>(cx_malloc(sizeof(cx_case_pair) * (p + 1)));
  if (!c->pairs) {
    cx_set_error(loc, CX_E_NOMEM);
    return -1;
  }
  c->pairs[0].upper = c->pairs[0].lower = 0;
  for (int i = 1; i <= p; i++) {
    cx_skip_space(s);
    c->pairs[i].upper = cx_read_hex_chk(s, 8, &bad);
    cx_skip_space(s);
    c->pairs[i].lower = cx_read_hex_chk(s, 8, &bad);
  }
  // The loop relies on bad staying set once a token fails, so one check after it is enough.
  // pair_count is set past this check and so does not count unread pairs.
  if (bad) {
    cx_set_error(loc, CX_E_FORMAT);
    return -1;
  }
  c->pair_count = p;
  char rest[128];
  // The factor is optional: a blank rest of the line or the end of the file gives 4.0. The negated
  // range test below also turns away NaN, which would slip through a test for too small or too
  // large.
  double factor = 4.0;
  if (_cx_ext_fgets(rest, sizeof rest, s)) {
    const char* q = rest;
    while (*q && isspace(static_cast<unsigned char>(*q))) q++;
    if (*q) {
      char* end = nullptr;
      factor = strtod(q, &end);
      // The factor sizes callers' buffers: it must be a sane multiplier.
      if (end == q || !(factor >= 1.0 && factor <= 64.0)) {
        cx_set_error(loc, CX_E_FORMAT);
        return -1;
      }
    }
  }
  loc->case_factor = factor;
  return 0;
}

int cx_lc_read_section(FILE* s, cx_locale* loc, int category) {
  int err = 0;
  int idx = CX_CAT_INDEX(category);
  switch (category) {
    case CX_LC_CTYPE: return cx_lc_read_ctype(s, loc);
    case CX_LC_COLLATE: return cx_lc_read_collate(s, loc);
    default: break;
  }
  // Two stages: the reader fills the category's record, then the setup step works on the whole
  // locale. The readers report success with 0 but the setup steps with a positive number, hence
  // the different tests.
  int r = 0;
  switch (category) {
    case CX_LC_NUMERIC: r = cx_lc_read_numeric(s, &loc->numeric, &err); break;
    case CX_LC_MONETARY: r = cx_lc_read_monetary(s, &loc->monetary, &err); break;
    case CX_LC_TIME: r = cx_lc_read_time(s, &loc->time, &err); break;
    case CX_LC_MESSAGES: r = cx_lc_read_messages(s, &loc->messages, &err); break;
  }
  if (r != 0) {
    cx_set_error(loc, err);
    cx_logf("Failed to read %s information\n", kCatWords[idx]);
    return -1;
  }
  switch (category) {
    case CX_LC_NUMERIC: r = cx_lc_setup_numeric(loc); break;
    case CX_LC_MONETARY: r = cx_lc_setup_monetary(loc); break;
    case CX_LC_TIME: r = cx_lc_setup_time(loc); break;
    case CX_LC_MESSAGES: r = cx_lc_setup_messages(loc); break;
  }
  if (r <= 0) {
    if (cx_get_error(loc) == 0) cx_set_error(loc, CX_E_NOMEM);
    cx_logf("Failed to initialize %s information\n", kCatWords[idx]);
    return -1;
  }
  return 0;
}

// The stream is closed on success alone; after a return of 1 the caller still has to close it.
// Sections must come in category order, as the marker search moves forward and does not rewind.
int cx_lc_read_all(FILE* s, cx_locale* loc) {
  char cs[21];
  int err = 0;
  if (!cx_lc_read_header(s, cs, &err)) {
    cx_set_error(loc, err);
    return 1;
  }
  for (int i = 0; i < 6; i++) strcpy(loc->cs_name[i], cs);
  for (int category = 2; category <= 7; category++) {
    if (!cx_lc_find_marker(s, category)) {
      cx_set_error(loc, CX_E_FORMAT);
      cx_make_null_category(loc, category);
      cx_lc_finish_quiet(loc);
      return 1;
    }
    if (cx_lc_read_section(s, loc, category) != 0) {
      // The failing category holds no half-read data: it is made null and
      // the flags and slots are recomputed for what is left.
      int keep = cx_get_error(loc);
      cx_make_null_category(loc, category);
      cx_lc_finish_quiet(loc);
      if (keep) cx_set_error(loc, keep);
      return 1;
    }
  }
  _cx_ext_fclose(s);
  return 0;
}

int cx_createlocale2_4(cx_locale** out, const char* dir) {
  cx_locale* loc = nullptr;
  if (cx_create_null_locale_4(&loc) != 0) {
    *out = loc;
    return -1;
  }
  FILE* s = nullptr;
  if (dir) {
    char path[128];
    size_t dl = strlen(dir);
    // dir is joined as it stands, so it must end with its own separator. With 11 characters for
    // the name, a dir of up to 116 characters fits; a longer one, or a file that does not open,
    // falls back to the library search.
    if (dl + strlen("default.lco") < sizeof path) {
      memcpy(path, dir, dl);
      strcpy(path + dl, "default.lco");
      s = _cx_ext_fopen(path, "r");
    }
  }
  // The locale serves as the error cell here, which works because error is its first field.
  if (!s) s = cx_open_libfile(reinterpret_cast<int*>(loc), "default.lco", "lc", "11");
  if (!s) {
    cx_destroy_locale(loc);
    *out = &cx_nofile_locale;
    return -1;
  }
  cx_set_error(loc, 0);
  // On failure the partly loaded locale is still handed out, so the caller can read its error and
  // has to release it.
  if (cx_lc_read_all(s, loc) != 0) {
    _cx_ext_fclose(s);
    *out = loc;
    return -1;
  }
  for (int i = 0; i < 6; i++) strcpy(loc->file_name[i], "default.lco");
  cx_lc_finish(loc);
  cx_lc_wide_names(loc);
  *out = loc;
  return 0;
}

void cx_lc_wide_names(cx_locale* loc) {
  // Whole arrays are copied, zero padding included, so the wide names end where the narrow ones
  // do. The unsigned cast keeps bytes above 127 from becoming negative first.
  for (int i = 0; i < 6; i++) {
    for (int j = 0; j < 21; j++)
      loc->w_cs_name[i][j] = static_cast<unsigned char>(loc->cs_name[i][j]);
    for (int j = 0; j < 32; j++)
      loc->w_file_name[i][j] = static_cast<unsigned char>(loc->file_name[i][j]);
  }
}

}  // extern "C"
