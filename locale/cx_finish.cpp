// The finish step after any load: the single-byte and collate-by-code
// flags, the fast single-byte tables, the five method slots and the check
// that the categories share one code set.
#include <string.h>

#include "locale/cx_collate.h"
#include "locale/cx_ctype.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_internal.h"
#include "locale/cx_locale.h"
#include "locale/cx_registry.h"

namespace {

// A loaded locale is made ready for use by deriving, from its class map and collate data, the
// values that the conversion and comparison calls depend on. cx_lc_finish runs cx_lc_set_methods
// and then the code set check, while cx_lc_finish_quiet runs only the first and puts the old error
// number back. The flags must be set first, because single_byte decides both whether the 256-entry
// tables exist and which functions fill the slots. Null and static locales are left untouched.
void set_flags(cx_locale* loc) {
  loc->single_byte = cx_map_mb_max(loc->ctype.class_map) == 1 ? 1 : 0;
  loc->collate_by_code = loc->collate.by_code;
}

// Names are compared through their numbers, so two names that map to one number agree. Lookup
// errors go to dummy and do not disturb the locale's own error cell.
void code_set_check(cx_locale* loc) {
  const char* ctype = loc->cs_name[CX_CAT_INDEX(CX_LC_CTYPE)];
  if (ctype[0] == '\0') return;
  int dummy = 0;
  unsigned base = cx_cs_name2cs_num(&dummy, ctype, nullptr);
  const int cats[] = {CX_LC_COLLATE, CX_LC_NUMERIC, CX_LC_MONETARY, CX_LC_TIME};
  for (int cat : cats) {
    const char* name = loc->cs_name[CX_CAT_INDEX(cat)];
    if (name[0] == '\0') continue;  // a null category has no code set
    unsigned num = cx_cs_name2cs_num(&dummy, name, nullptr);
    // Two code sets that are both unknown are not known to be the same.
    if (num != base || num == CX_CS_BAD) {
      cx_set_error(loc, CX_E_MIXEDCS);
      return;
    }
  }
}

}  // namespace

extern "C" {

int cx_lc_set_methods(cx_locale* loc) {
  if (!loc || cx_is_static_locale(loc)) return -1;
  set_flags(loc);
  if (!loc->single_byte) {
    loc->mbstowcs = _cx_im_mbstowcs;
    loc->mbfstowcfs = _qmx_cx_im_mbfstowcfs;
    // A locale that was single-byte before may still own tables; they are freed and nulled so that
    // nothing reads stale data.
    cx_free(loc->upper);
    cx_free(loc->lower);
    cx_free(loc->classes);
    loc->upper = loc->lower = nullptr;
    loc->classes = nullptr;
  } else {
    unsigned char* up = static_cast<unsigned char*>(cx_malloc(256));
    unsigned char* low = static_cast<unsigned char*>(cx_malloc(256));
    uint16_t* cls = static_cast<uint16_t*>(cx_malloc(sizeof(uint16_t) * 256));
    // On failure only the new blocks are freed; the locale keeps its earlier tables and method
    // slots.
    if (!up || !low || !cls) {
      cx_free(up);
      cx_free(low);
      cx_free(cls);
      cx_set_error(loc, CX_E_NOMEM);
      return -1;
    }
    const cx_map* m = loc->ctype.class_map;
    for (int b = 0; b < 256; b++) {
      // Case tables already present take precedence over the towupper and towlower results. They
      // are read here, so they can be freed only after the loop.
      if (loc->upper && loc->lower) {
        up[b] = loc->upper[b];
        low[b] = loc->lower[b];
      } else {
        cx_wchar u = _cx_im_towupper(loc, static_cast<cx_wchar>(b));
        cx_wchar l = _cx_im_towlower(loc, static_cast<cx_wchar>(b));
        // A result that does not fit a byte leaves the character unchanged: if byte 255 maps to
        // 376, the table keeps 255.
        up[b] = static_cast<unsigned char>(u < 256 ? u : b);
        low[b] = static_cast<unsigned char>(l < 256 ? l : b);
      }
      // Entries are 1 << slot_shift bytes apart, so with a shift of 1 byte 65 is at offset 130.
      // Without a root page every byte takes the default value.
      const unsigned char* v = m->root.page
                                   ? m->root.page + (static_cast<size_t>(b) << m->slot_shift)
                                   : m->default_value;
      cls[b] = static_cast<uint16_t>(cx_map_value16(v));
    }
    cx_free(loc->upper);
    cx_free(loc->lower);
    cx_free(loc->classes);
    loc->upper = up;
    loc->lower = low;
    loc->classes = cls;
    loc->mbstowcs = _cx_is_mbstowcs;
    loc->mbfstowcfs = _qmx_cx_is_mbfstowcfs;
  }
  const cx_collate* c = &loc->collate;
  if (c->kind == CX_COLL_THAI) {
    loc->mbscoll = _cx_thaismocoll;
    loc->mbsncoll = _qmx_cx_thaismoncoll;
    loc->mbsxfrm = _cx_thaismoxfrm;
    return 0;
  }
  loc->mbsxfrm = cx_full_mbsxfrm;
  bool back = false;
  for (int l = 0; l < c->levels; l++) back = back || c->direction[l] == 2;
  bool exp = c->exp_count > 0, con = c->con_count > 0;
  // The fast single-byte comparisons each handle one case: expansions only, contractions only, or
  // neither. The first two also need every level to run forward. A single-byte locale with both
  // kinds, or with expansions and a backward level, takes the general multibyte pair.
  if (loc->single_byte && exp && !back && !con) {
    loc->mbscoll = _cx_is_mbscoll_exp;
    loc->mbsncoll = _qmx_cx_is_mbfscoll_exp;
  } else if (loc->single_byte && con && !back && !exp) {
    loc->mbscoll = _cx_is_mbscoll_elem;
    loc->mbsncoll = _qmx_cx_is_mbfscoll_elem;
  } else if (loc->single_byte && !exp && !con) {
    loc->mbscoll = _cx_is_mbscoll_back;
    loc->mbsncoll = _qmx_cx_is_mbfscoll_back;
  } else {
    loc->mbscoll = _cx_im_mbscoll;
    loc->mbsncoll = _qmx_cx_im_mbfscoll;
  }
  return 0;
}

void cx_lc_finish(cx_locale* loc) {
  if (!loc || cx_is_static_locale(loc)) return;
  cx_lc_set_methods(loc);
  code_set_check(loc);
}

int _cx_sl_wctomb(cx_locale* loc, unsigned char* out, cx_wchar wc) {
  const cx_map* m = loc->collate.map;
  if (!m || !cx_map_wlookup(&loc->error, wc, m)) return -1;
  return cx_wchar_bytes(wc, m->mb_min, out);
}

}  // extern "C"

void cx_lc_finish_quiet(cx_locale* loc) {
  if (!loc || cx_is_static_locale(loc)) return;
  int keep = cx_get_error(loc);
  cx_lc_set_methods(loc);
  cx_set_error(loc, keep);
}
