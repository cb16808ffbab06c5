// Loading a conversion object by two locale specifications through the
// code-set registry: both specifications become code-set numbers, and the
// file is named by the two numbers (source first).
#include <string.h>

#include "locale/cx_cv.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_registry.h"

extern "C" int cx_cv_load(cx_cv_object** cv, const char* spec_a, const char* spec_b,
                          const char* registry, const char* dir) {
  if (!cv) return -1;
  int local = 0;
  unsigned a = spec_a ? cx_lc_spec2cs_num(&local, spec_a, registry) : CX_CS_BAD;
  unsigned b = spec_b ? cx_lc_spec2cs_num(&local, spec_b, registry) : CX_CS_BAD;
  if (a == CX_CS_BAD || b == CX_CS_BAD) {
    *cv = &cx_cv_fallback_nocs;
    return -1;
  }
  if (a == b) {
    *cv = nullptr;
    return 0;
  }
  size_t size = (dir ? strlen(dir) : 0) + 32;
  char* name = static_cast<char*>(cx_malloc(size));
  cx_cv_object* obj = static_cast<cx_cv_object*>(cx_malloc(sizeof(cx_cv_object)));
  if (!name || !obj) {
    cx_free(name);
    cx_free(obj);
    *cv = &cx_cv_fallback_nomem;
    return -1;
  }
  memset(obj, 0, sizeof *obj);
  *cv = obj;
  int* cell = reinterpret_cast<int*>(obj);
  if (cx_cs_nums2cv_fname(cell, b, a, name, dir) != 0) {
    cx_free(name);
    cx_set_error(obj, CX_E_NOFILE);
    return -1;
  }
  FILE* f = dir ? cx_open_marked(cell, name) : cx_open_libfile(cell, name, "cv", "9");
  cx_free(name);
  if (!f) {
    cx_set_error(obj, CX_E_NOFILE);
    return -1;
  }
  return cx_cv_read(f, obj) == 0 ? 1 : -1;
}
