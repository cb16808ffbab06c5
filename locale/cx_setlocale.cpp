// setlocale: loading categories from the files a specification names (or
// the environment), the shared-locale list with its reference counts, the
// category copy, and releasing locales.
#include "locale/cx_setlocale.h"

#include <inttypes.h>
#include <string.h>

#include "locale/cx_categories.h"
#include "locale/cx_collate.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_internal.h"
#include "locale/cx_registry.h"

namespace {

// Fills a locale one category at a time and tracks who may free the result. cx_setlocale_dir calls
// load_category for each wanted category, which picks a file with file_for, opens it and hands it
// to read_category. CX_LC_CTYPE has to be loaded first, since the other categories are checked
// against its code set. cx_lc_load puts finished locales in g_shared, where cx_lc_unload and
// cx_free_nonshared_loc count references down. cx_copy_cat lets one locale borrow another's data,
// recorded through the lender and borrowers links.
const char* const kKeywords[6] = {"CX_CTYPE",    "CX_COLLATE", "CX_NUMERIC",
                                  "CX_MONETARY", "CX_TIME",    "CX_MESSAGES"};
// Holds the longest text result_text builds: 57 characters of keywords, 6 * 6 of separators and 6
// * 31 of file names make 279, plus the terminator.
const size_t kResultSize = 311;
const size_t kPathMax = 1024;

struct Shared {
  char* key;
  cx_locale* loc;
  int count;
  Shared* next;
};
Shared* g_shared = nullptr;

// Returns the link that points at the entry, so callers can unlink it with *p = e->next, at the
// head as elsewhere.
Shared** find_entry(const cx_locale* loc) {
  for (Shared** p = &g_shared; *p; p = &(*p)->next)
    if ((*p)->loc == loc) return p;
  return nullptr;
}

// The file name a specification gives a category, into out (size bytes);
// false when it does not fit.
bool file_for(int category, const char* spec, char* out, size_t size) {
  const char* kw = kKeywords[CX_CAT_INDEX(category)];
  const char* value = nullptr;
  if (spec && *spec) {
    // With "CX_CTYPE = a.lco ; CX_TIME = b.lco", the time category gets "b.lco": the value runs
    // from after the = and its blanks to the next blank. This is the form result_text writes. A
    // spec without the category's keyword is used whole.
    const char* hit = strstr(spec, kw);
    if (hit) {
      const char* eq = strchr(hit + strlen(kw), '=');
      if (eq) {
        value = eq + 1;
        while (*value == ' ') value++;
      } else {
        value = "";
      }
      size_t n = strcspn(value, " ");
      if (n + 1 > size) return false;
      memcpy(out, value, n);
      out[n] = '\0';
      return true;
    }
    value = spec;
  } else {
    // CX_ALL overrides the category's own variable, which overrides CX_LANG.
    value = cx_getenv_set("CX_ALL");
    if (!value) value = cx_getenv_set(kw);
    if (!value) value = cx_getenv_set("CX_LANG");
    if (!value) value = "default.lco";
  }
  if (strlen(value) + 1 > size) return false;
  strcpy(out, value);
  return true;
}

// Reads one category's file after the stream is open (header, code-set
// check, marker, section).
int read_category(cx_locale* loc, int category, FILE* s) {
  int idx = CX_CAT_INDEX(category);
  char cs[21];
  int err = 0;
  if (!cx_lc_read_header(s, cs, &err)) {
    cx_set_error(loc, err);
    return -1;
  }
  strcpy(loc->cs_name[idx], cs);
  if (category != CX_LC_CTYPE) {
    // Look-up errors go to dummy so that the locale reports just CX_E_CSDIFF. Comparing numbers
    // lets two names of one code set match, such as "8859-1" and "latin-1" in the built-in table.
    int dummy = 0;
    unsigned mine = cx_cs_name2cs_num(&dummy, cs, nullptr);
    unsigned ctype = cx_cs_name2cs_num(&dummy, loc->cs_name[CX_CAT_INDEX(CX_LC_CTYPE)], nullptr);
    // Two unknown code sets are not known to be the same one.
    if (mine != ctype || mine == CX_CS_BAD) {
      cx_set_error(loc, CX_E_CSDIFF);
      return -1;
    }
  }
  if (!cx_lc_find_marker(s, category)) {
    cx_set_error(loc, CX_E_FORMAT);
    return -1;
  }
  return cx_lc_read_section(s, loc, category);
}

int load_category(cx_locale* loc, int category, const char* spec, const char* dir) {
  char name[kPathMax];
  if (!file_for(category, spec, name, sizeof name)) {
    cx_set_error(loc, CX_E_NOFILE);
    return -1;
  }
  const char* recorded = name;
  const char* file = name;
  // "native" reads default.lco but is recorded as "native", so the locale's text keeps the name
  // that was asked for.
  if (strcmp(name, "native") == 0) file = "default.lco";
  // The locale records at most 31 characters of a file name.
  if (strlen(recorded) > 31) {
    cx_set_error(loc, CX_E_INVAL);
    return -1;
  }
  FILE* s = nullptr;
  if (dir) {
    char path[kPathMax];
    if (strlen(dir) + 1 + strlen(file) + 1 <= sizeof path) {
      strcpy(path, dir);
      strcat(path, "\\");
      strcat(path, file);
      s = _cx_ext_fopen(path, "r");
    }
    if (!s) cx_set_error(loc, CX_E_NOFILE);
  } else {
    // The locale itself serves as the error context here, which requires it to begin with its int
    // error code.
    s = cx_open_libfile(reinterpret_cast<int*>(loc), file, "lc", "11");
  }
  if (!s) return -1;
  // Cleared after the file is open, so a missing file leaves the category's earlier contents in
  // place.
  cx_make_null_category(loc, category);
  int r = read_category(loc, category, s);
  _cx_ext_fclose(s);
  if (r != 0) {
    // The failing category is left null, never half read.
    int keep = cx_get_error(loc);
    cx_make_null_category(loc, category);
    cx_lc_finish_quiet(loc);
    cx_set_error(loc, keep);
    return -1;
  }
  int idx = CX_CAT_INDEX(category);
  memset(loc->file_name[idx], 0, sizeof loc->file_name[idx]);
  strcpy(loc->file_name[idx], recorded);
  return 0;
}

void result_text(const cx_locale* loc, int category, char* out) {
  if (category != CX_LC_ALL) {
    strcpy(out, loc->file_name[CX_CAT_INDEX(category)]);
    return;
  }
  out[0] = '\0';
  for (int c = 2; c <= 7; c++) {
    strcat(out, kKeywords[CX_CAT_INDEX(c)]);
    strcat(out, " = ");
    strcat(out, loc->file_name[CX_CAT_INDEX(c)]);
    strcat(out, " ; ");
  }
}

}  // namespace

// Destroys entries whatever their count, so pointers obtained from cx_lc_load must not be used
// afterwards.
void cx_reset_shared_locales(void) {
  while (g_shared) {
    Shared* n = g_shared->next;
    cx_destroy_locale(g_shared->loc);
    cx_free(g_shared->key);
    cx_free(g_shared);
    g_shared = n;
  }
}

extern "C" {

// A null spec changes nothing and just returns the current names. The text is allocated, and the
// caller releases it with cx_destroystring. With CX_LC_ALL, a failure part way returns null but
// leaves the categories loaded before it in place.
char* cx_setlocale_dir(cx_locale* loc, int category, const char* spec, const char* dir) {
  if (!loc || cx_is_static_locale(loc)) return nullptr;
  char* result = static_cast<char*>(cx_malloc(kResultSize));
  if (!result) {
    cx_set_error(loc, CX_E_NOMEM);
    return nullptr;
  }
  if (spec) {
    if (strlen(spec) >= 312 || category < 1 || category > 7) {
      cx_free(result);
      cx_set_error(loc, CX_E_INVAL);
      return nullptr;
    }
    int first = category == CX_LC_ALL ? 2 : category;
    int last = category == CX_LC_ALL ? 7 : category;
    for (int c = first; c <= last; c++) {
      if (load_category(loc, c, spec, dir) != 0) {
        cx_free(result);
        if (cx_get_error(loc) == 0) cx_set_error(loc, CX_E_SETLOCALE);
        return nullptr;
      }
    }
    cx_lc_finish(loc);
    cx_lc_wide_names(loc);
  } else if (category < 1 || category > 7) {
    cx_free(result);
    cx_set_error(loc, CX_E_INVAL);
    return nullptr;
  }
  result_text(loc, category, result);
  return result;
}

char* cx_setlocale_4(cx_locale* loc, int category, const char* spec) {
  return cx_setlocale_dir(loc, category, spec, nullptr);
}

int cx_createlocale_4(cx_locale** loc) { return cx_createlocale2_4(loc, nullptr); }

// Except when spec is null, *out is set even on failure. A locale whose loading failed is not in
// the list: cx_lc_unload ignores it, and cx_free_nonshared_loc releases it.
int cx_lc_load(cx_locale** out, const char* spec, const char* registry, const char* dir) {
  if (!spec) return -1;
  char key[kPathMax];
  int dummy = 0;
  // The key is the file-name form, so different spellings of one specification can share an entry.
  // If the conversion fails, the spec text itself is the key.
  if (cx_lc_spec2lc_fname(&dummy, spec, key, registry, nullptr) != 0) {
    if (strlen(spec) >= sizeof key) {
      *out = &cx_nofile_locale;
      return -1;
    }
    strcpy(key, spec);
  }
  for (Shared* e = g_shared; e; e = e->next) {
    if (strcmp(e->key, key) == 0) {
      e->count++;
      *out = e->loc;
      return 0;
    }
  }
  cx_locale* loc = nullptr;
  if (cx_create_null_locale_4(&loc) != 0) {
    *out = loc;
    return -1;
  }
  *out = loc;
  char* text = cx_setlocale_dir(loc, CX_LC_ALL, key, dir);
  cx_destroystring(text);
  if (cx_get_error(loc) != 0) return -1;
  Shared* e = static_cast<Shared*>(cx_malloc(sizeof(Shared)));
  char* k = cx_dup_text(key);
  if (!e || !k) {
    cx_free(e);
    cx_free(k);
    cx_set_error(loc, CX_E_NOMEM);
    return -1;
  }
  e->key = k;
  e->loc = loc;
  e->count = 1;
  e->next = g_shared;
  g_shared = e;
  return 0;
}

void cx_lc_unload(cx_locale* loc) {
  if (!loc || cx_is_static_locale(loc)) return;
  Shared** p = find_entry(loc);
  if (!p) return;
  Shared* e = *p;
  if (--e->count > 0) return;
  *p = e->next;
  cx_logf("freeing locale 0x%" PRIxPTR "\n", reinterpret_cast<uintptr_t>(loc));
  cx_destroy_locale(loc);
  cx_free(e->key);
  cx_free(e);
}

// Works for listed and unlisted locales: a listed one loses a reference and is destroyed when that
// was the last, an unlisted one is destroyed at once.
void cx_free_nonshared_loc(cx_locale* loc) {
  if (!loc || cx_is_static_locale(loc)) return;
  Shared** p = find_entry(loc);
  if (p) {
    Shared* e = *p;
    if (--e->count > 0) return;
    *p = e->next;
    cx_free(e->key);
    cx_free(e);
  }
  // Categories copied from another locale are borrowed and stay with it.
  cx_destroy_locale(loc);
}

int cx_lc_refcount(const cx_locale* loc) {
  Shared** p = find_entry(loc);
  return p ? (*p)->count : 0;
}

int cx_copy_cat(cx_locale* dst, const cx_locale* src, int category) {
  if (!dst || !src || cx_is_static_locale(dst) || cx_is_static_locale(src)) return -1;
  if (category < 1 || category > 7) {
    cx_set_error(dst, CX_E_INVAL);
    return -1;
  }
  int first = category == CX_LC_ALL ? 2 : category;
  int last = category == CX_LC_ALL ? 7 : category;
  // Checks every category before changing any, so a refused copy leaves dst's categories as they
  // were. The source needs both names set, the target neither.
  for (int c = first; c <= last; c++) {
    int i = CX_CAT_INDEX(c);
    if (!src->file_name[i][0] || !src->cs_name[i][0]) {
      cx_set_error(dst, CX_E_COPYSRC);
      return -1;
    }
    if (dst->file_name[i][0] || dst->cs_name[i][0]) {
      cx_set_error(dst, CX_E_COPYDST);
      return -1;
    }
  }
  for (int c = first; c <= last; c++) {
    int i = CX_CAT_INDEX(c);
    cx_free_category(dst, c);
    switch (c) {
      case CX_LC_CTYPE:
        dst->ctype = src->ctype;
        dst->case_factor = src->case_factor;
        break;
      case CX_LC_COLLATE: dst->collate = src->collate; break;
      case CX_LC_NUMERIC:
        dst->numeric = src->numeric;
        cx_lconv_build_numeric(dst);
        break;
      case CX_LC_MONETARY:
        dst->monetary = src->monetary;
        cx_lconv_build_monetary(dst);
        break;
      case CX_LC_TIME:
        dst->time = src->time;
        dst->time_eras_borrowed = 1;
        break;
      case CX_LC_MESSAGES: dst->messages = src->messages; break;
    }
    dst->borrowed[i] = 1;
    // Borrowed from the category's owner (src itself, or whom src borrowed
    // it from), which keeps the data alive for dst or hands them over.
    cx_locale* owner =
        src->borrowed[i] && src->lender[i] ? src->lender[i] : const_cast<cx_locale*>(src);
    // If B borrowed from A and C copies from B, C's lender is A, so C does not depend on B staying
    // alive.
    dst->lender[i] = owner;
    dst->next_borrower[i] = owner->borrowers[i];
    owner->borrowers[i] = dst;
    memcpy(dst->cs_name[i], src->cs_name[i], sizeof dst->cs_name[i]);
    memcpy(dst->file_name[i], src->file_name[i], sizeof dst->file_name[i]);
  }
  cx_lc_finish(dst);
  cx_lc_wide_names(dst);
  return 0;
}

}  // extern "C"
