// Loaders and lifetime of code-set conversion objects: by file name, by two
// code-set names, by two locale specifications; the static fallback
// objects handed out when no object could be made; unloading, and the
// expansion factor by which callers size their output buffers.
#include <limits.h>
#include <math.h>
#include <string.h>

#include "locale/cx_cv.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"

extern "C" {

cx_cv_object cx_cv_fallback_nomem = {
    CX_E_NOMEM, 0,  0, {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, 0.0f, {{0}}, nullptr, nullptr, nullptr,
    0,          {}, {}};
cx_cv_object cx_cv_fallback_nofile = {
    CX_E_NOFILE, 0,  0, {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, 0.0f, {{0}}, nullptr, nullptr, nullptr,
    0,           {}, {}};
cx_cv_object cx_cv_fallback_nocs = {CX_E_INCOMPLETE,
                                    0,
                                    0,
                                    {0, 0, 0, 0},
                                    {0, 0, 0, 0, 0, 0, 0},
                                    0.0f,
                                    {{0}},
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    0,
                                    {},
                                    {}};

int cx_cv_is_fallback(const cx_cv_object* cv) {
  return cv == &cx_cv_fallback_nomem || cv == &cx_cv_fallback_nofile || cv == &cx_cv_fallback_nocs;
}

// A new zeroed object, or NULL.
static cx_cv_object* new_object() {
  cx_cv_object* cv = static_cast<cx_cv_object*>(cx_malloc(sizeof(cx_cv_object)));
  if (cv) memset(cv, 0, sizeof *cv);
  return cv;
}

int cx_iconv_open1(cx_cv_object** cv, const char* name) {
  if (!cv) return -1;
  cx_cv_object* obj = new_object();
  if (!obj) {
    *cv = &cx_cv_fallback_nomem;
    return -1;
  }
  *cv = obj;
  if (!name) {
    cx_set_error(obj, CX_E_NOFILE);
    return -1;
  }
  FILE* f = cx_open_libfile(reinterpret_cast<int*>(obj), name, "cv", "9");
  if (!f) {
    cx_set_error(obj, CX_E_NOFILE);
    return -1;
  }
  return cx_cv_read(f, obj);
}

int cx_iconv_open(cx_cv_object** cv, const char* a, const char* b) {
  if (!cv) return -1;
  if (!a || !b || strcmp(a, b) == 0) {
    *cv = &cx_cv_fallback_nofile;
    return -1;
  }
  size_t need = strlen(b) + 1 + strlen(a) + 4 + 1;
  if (need > 1024) {
    *cv = &cx_cv_fallback_nofile;
    return -1;
  }
  char name[1024];
  strcpy(name, b);
  strcat(name, "_");
  strcat(name, a);
  strcat(name, ".cvo");
  return cx_iconv_open1(cv, name);
}

// The code-set part of a locale specification: after the first '.', up to
// a blank, an '@' or the end, at most 1023 bytes.  Returns its length.
static size_t codeset_part(const char* spec, char* out) {
  out[0] = '\0';
  if (!spec) return 0;
  const char* dot = strchr(spec, '.');
  if (!dot) return 0;
  size_t n = 0;
  for (const char* p = dot + 1; *p && *p != ' ' && *p != '\t' && *p != '@' && n < 1023; p++)
    out[n++] = *p;
  out[n] = '\0';
  return n;
}

int cx_cv_open(cx_cv_object** cv, const char* spec_a, const char* spec_b) {
  if (!cv) return -1;
  char a[1024], b[1024];
  if (codeset_part(spec_a, a) == 0 || codeset_part(spec_b, b) == 0) {
    *cv = &cx_cv_fallback_nofile;
    return -1;
  }
  if (strcmp(a, b) == 0) {
    *cv = nullptr;
    return 0;
  }
  return cx_iconv_open(cv, a, b) == 0 ? 1 : -1;
}

int cx_cv_unload(cx_cv_object* cv) {
  if (!cv) return -1;
  if (cx_cv_is_fallback(cv)) return 0;
  cx_map_free(cv->main_table);
  cx_map_free(cv->second_table);
  for (cx_cv_byte* t : cv->pairs) cx_free(t);
  cx_free(cv);
  return 0;
}

double cx_iconv_expansion(const cx_cv_object* cv) {
  return cv ? static_cast<double>(cv->expansion) : 0.0;
}

int cx_cv_outbuflen(const cx_cv_object* cv, int n) {
  if (!cv || n < 0) return -1;
  double f = static_cast<double>(cv->expansion);
  if (!isfinite(f) || f < 0.0) return -1;
  double whole = floor(f);
  if (f > whole) whole += 1.0;
  double product = whole * static_cast<double>(n);
  if (product > static_cast<double>(INT_MAX)) return -1;
  return static_cast<int>(product);
}

}  // extern "C"
