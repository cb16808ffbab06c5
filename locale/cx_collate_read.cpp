// The COLLATE section of a locale object file: kind line, collation map,
// counts, level directions, contractions, expansions and weight tables,
// then the single-byte expansion and contraction-start tables.  Every count
// and index is checked against what the tables hold.
#include <ctype.h>
#include <string.h>

#include "locale/cx_collate.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_internal.h"
#include "locale/cx_token.h"

namespace {
const int kMaxElements = 65536;     // elements are 16-bit map values
const int kMaxExpansions = 0x4000;  // a weight names one in its low 14 bits
const int kMaxContractions = 65536;

// Returns -1 so that a caller can set the error and leave in one statement. It frees nothing, so
// tables allocated before a failure stay in loc->collate for cx_collate_release.
int fail(cx_locale* loc, int err) {
  cx_set_error(loc, err);
  return -1;
}
}  // namespace

// Frees the inner chars arrays before the arrays that hold them, with exp_count and con_count as
// loop bounds. Those counts must match the allocated lengths even after a read that stopped
// halfway.
void cx_collate_release(cx_collate* c) {
  cx_map_free(c->map);
  for (int i = 0; i < 8; i++) {
    cx_free(c->weights[i]);
    cx_free(c->sb_exp[i]);
  }
  if (c->expansions) {
    for (int i = 0; i < c->exp_count; i++) cx_free(c->expansions[i].chars);
    cx_free(c->expansions);
  }
  if (c->contractions) {
    for (int i = 0; i < c->con_count; i++) cx_free(c->contractions[i].chars);
    cx_free(c->contractions);
  }
  cx_free(c->con_starts);
  // The cleared map pointer is also what makes cx_lc_read_collate build a new map.
  memset(c, 0, sizeof *c);
}

// Overwrites the pointers without freeing them, so a structure that already holds tables has to go
// through cx_collate_release first.
int cx_collate_init(cx_collate* c) {
  memset(c, 0, sizeof *c);
  uint16_t zero = 0;
  c->map = cx_map_create(2, 0, &zero);
  return c->map ? 0 : -1;
}

extern "C" int cx_lc_read_collate(FILE* s, cx_locale* loc) {
  cx_collate* c = &loc->collate;
  char line[128];
  if (!_cx_ext_fgets(line, sizeof line, s)) {
    c->kind = CX_COLL_NONE;
    return fail(loc, CX_E_FORMAT);
  }
  size_t ln = strlen(line);
  while (ln > 0 && (line[ln - 1] == '\n' || line[ln - 1] == '\r')) line[--ln] = '\0';
  // The Thai kind has no tables in this section: reading stops here, and the map, levels and
  // weights are left as they were.
  if (strcmp(line, "thai_smo") == 0) {
    c->kind = CX_COLL_THAI;
    return 0;
  }
  if (strcmp(line, "as_specified") != 0) {
    c->kind = CX_COLL_NONE;
    // A section that names no kind is a malformed file.
    if (cx_get_error(loc) == 0) cx_set_error(loc, CX_E_FORMAT);
    return -1;
  }
  c->kind = CX_COLL_TABLES;
  if (!c->map && cx_collate_init(c) != 0) return fail(loc, CX_E_NOMEM);
  if (cx_map_read(s, c->map, 4, cx_read_value16) != 0) return fail(loc, cx_map_error(c->map));

  int bad = 0;
  int by_code = cx_read_int_chk(s, &bad);
  int highest = cx_read_int_chk(s, &bad);
  int levels = cx_read_int_chk(s, &bad);
  int ncon = cx_read_int_chk(s, &bad);
  int nexp = cx_read_int_chk(s, &bad);
  int largest = cx_read_int_chk(s, &bad);
  // Eight levels is the size of the weights and sb_exp arrays. highest is itself a valid element
  // number, so 65535 is the largest accepted.
  if (bad || highest < 0 || highest >= kMaxElements || levels < 0 || levels > 8 || ncon < 0 ||
      ncon > kMaxContractions || nexp < 0 || nexp > kMaxExpansions || largest < 0)
    return fail(loc, CX_E_FORMAT);
  c->by_code = by_code;
  c->highest = highest;
  c->levels = levels;
  c->largest = largest;

  cx_skip_space(s);
  for (int l = 0; l < levels; l++) {
    int d = static_cast<int>(cx_read_hex_chk(s, 4, &bad));
    if (d != 1 && d != 2) return fail(loc, CX_E_FORMAT);
    c->direction[l] = d;
  }
  if (bad) return fail(loc, CX_E_FORMAT);

  if (ncon > 0) {
    c->contractions = static_cast<cx_contraction*>(cx_malloc(sizeof(cx_contraction) * ncon));
    if (!c->contractions) return fail(loc, CX_E_NOMEM);
    // Zeroed before con_count is set, so that after a failure partway the release loop meets null
    // chars pointers and not uninitialised ones.
    memset(c->contractions, 0, sizeof(cx_contraction) * ncon);
    c->con_count = ncon;
    for (int i = 0; i < ncon; i++) {
      cx_skip_space(s);
      int count = static_cast<int>(cx_read_hex_chk(s, 1, &bad));
      int element = static_cast<int>(cx_read_hex_chk(s, 4, &bad));
      // A contraction of no characters would match everywhere and consume nothing.
      if (bad || count < 1 || element > highest) return fail(loc, CX_E_FORMAT);
      cx_contraction* k = &c->contractions[i];
      k->chars = static_cast<cx_wchar*>(cx_malloc(sizeof(cx_wchar) * count));
      if (!k->chars) return fail(loc, CX_E_NOMEM);
      k->count = static_cast<unsigned>(count);
      k->element = static_cast<uint16_t>(element);
      for (int j = 0; j < count; j++) {
        cx_skip_space(s);
        k->chars[j] = cx_read_hex_chk(s, 8, &bad);
      }
      if (bad) return fail(loc, CX_E_FORMAT);
    }
  }
  if (nexp > 0) {
    c->expansions = static_cast<cx_expansion*>(cx_malloc(sizeof(cx_expansion) * nexp));
    if (!c->expansions) return fail(loc, CX_E_NOMEM);
    memset(c->expansions, 0, sizeof(cx_expansion) * nexp);
    c->exp_count = nexp;
    for (int i = 0; i < nexp; i++) {
      cx_skip_space(s);
      int count = static_cast<int>(cx_read_hex_chk(s, 1, &bad));
      if (bad) return fail(loc, CX_E_FORMAT);
      cx_expansion* e = &c->expansions[i];
      // An empty expansion is accepted, unlike an empty contraction. It still gets one slot, so
      // that a null result can be taken as lack of memory and not as the answer to a zero-size
      // request.
      e->chars = static_cast<cx_wchar*>(cx_malloc(sizeof(cx_wchar) * (count ? count : 1)));
      if (!e->chars) return fail(loc, CX_E_NOMEM);
      e->count = count;
      for (int j = 0; j < count; j++) {
        cx_skip_space(s);
        e->chars[j] = cx_read_hex_chk(s, 8, &bad);
      }
      if (bad) return fail(loc, CX_E_FORMAT);
    }
  }
  size_t entries = static_cast<size_t>(highest) + 1;
  for (int l = 0; l < levels; l++) {
    c->weights[l] = static_cast<uint16_t*>(cx_malloc(sizeof(uint16_t) * entries));
    if (!c->weights[l]) return fail(loc, CX_E_NOMEM);
  }
  int top = largest;
  // The file groups weights by element while memory groups them by level. With two levels, the
  // third value read belongs to element 1 and goes to weights[0][1].
  for (size_t e = 0; e < entries; e++) {
    for (int l = 0; l < levels; l++) {
      cx_skip_space(s);
      unsigned w = cx_read_hex_chk(s, 4, &bad);
      if (bad) return fail(loc, CX_E_FORMAT);
      if ((w & 0x4000) && !(w & 0x8000) && static_cast<int>(w & 0x3FFF) >= nexp)
        return fail(loc, CX_E_FORMAT);  // names an expansion that does not exist
      // Bit 0x8000 marks a plain value in the low 14 bits; 0x4000 without it marks an expansion,
      // which counts as 0 here. So 0x8005 gives 5, 0x4005 gives 0 and 0x0123 gives 291.
      int v = (w & 0x8000) ? static_cast<int>(w & 0x3FFF) : (w & 0x4000) ? 0 : static_cast<int>(w);
      if (v > top) top = v;
      c->weights[l][e] = static_cast<uint16_t>(w);
    }
  }
  // A key digit count fixed by a largest weight below the real one would
  // break the key order; the range covers every weight the tables hold.
  c->largest = top;
  cx_skip_space(s);

  // Single-byte expansion tables and contraction starts.
  int saved = cx_get_error(loc);
  for (int l = 0; l < levels; l++) {
    c->sb_exp[l] = static_cast<int16_t*>(cx_malloc(sizeof(int16_t) * 256));
    if (!c->sb_exp[l]) return fail(loc, CX_E_NOMEM);
    for (int b = 0; b < 256; b++) {
      // -1 means no expansion at this level. It cannot clash with an index, which is at most
      // 0x3FFF.
      c->sb_exp[l][b] = -1;
      int dummy = 0;
      const void* v = cx_map_wlookup(&dummy, static_cast<cx_wchar>(b), c->map);
      if (!v) continue;
      unsigned el = cx_map_value16(v);
      // The map was read before highest was known, so its values are bounded here before one
      // indexes the weights.
      if (static_cast<int>(el) > highest) continue;
      unsigned w = c->weights[l][el];
      if ((w & 0x4000) && !(w & 0x8000)) c->sb_exp[l][b] = static_cast<int16_t>(w & 0x3FFF);
    }
  }
  cx_set_error(loc, saved);
  if (ncon > 0) {
    c->con_starts = static_cast<int*>(cx_malloc(sizeof(int) * 256));
    if (!c->con_starts) return fail(loc, CX_E_NOMEM);
    memset(c->con_starts, 0, sizeof(int) * 256);
    // Reading chars[0] is valid because a count below 1 was rejected. Contractions that start at
    // 256 or above leave no flag, so the table speaks only for first characters below 256.
    for (int i = 0; i < ncon; i++)
      if (c->contractions[i].chars[0] < 256) c->con_starts[c->contractions[i].chars[0]] = 1;
  }
  return 0;
}
