// The conversion routines of code-set conversion objects: the general
// trie walk, the fast paths for single-byte text and fixed two-byte text
// (held in memory as host-order 16-bit units), characters of one and two
// bytes looked up inline for the others (as when one side is single-byte),
// the stateful routine with shift sequences and two source tables, and the
// public conversion calls.
// The per-character path allocates nothing.
#include <limits.h>
#include <string.h>

#include "locale/cx_cv.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"

namespace {

enum Kind { kGeneral, kSource2, kTarget2, kSingle };

inline const unsigned char* slot(const cx_map* m, const cx_map_node* n, int b) {
  if (!n->page) return m->default_value;
  return n->page + (static_cast<size_t>(b) << m->slot_shift);
}

inline int class_at(const cx_map_node* n, int b) { return n->classes ? n->classes[b] : 0; }

inline bool is_mapping(const unsigned char* e) { return (e[0] & 0xF8) != 0; }

int stop(cx_cv_object* cv, int err, const char* log) {
  cx_log(log);
  cx_set_error(cv, err);
  return -1;
}

// Look-up of one character; returns the entry and its byte length, or NULL
// with the error set in cv.
template <Kind K>
const unsigned char* look_up(cx_cv_object* cv, const unsigned char* p, int left, int* len) {
  const cx_map* m = cv->main_table;
  if constexpr (K == kSingle) {
    *len = 1;
    if (class_at(&m->root, p[0]) != CX_CLASS_END) {
      cx_set_error(cv, CX_EILSEQ);
      return nullptr;
    }
    return slot(m, &m->root, p[0]);
  } else if constexpr (K == kSource2) {
    // The unit is in host order (low byte first): its high byte selects
    // the node below the root, its low byte the value in that node.
    if (left < 2) {
      *len = left;
      cx_set_error(cv, CX_E_INCOMPLETE);
      return nullptr;
    }
    *len = 2;
    const cx_map_node* root = &m->root;
    int hi = p[1];
    if (class_at(root, hi) != CX_CLASS_MORE || !root->children || !root->child_index ||
        root->child_index[hi] >= root->child_count) {
      cx_set_error(cv, CX_EILSEQ);
      return nullptr;
    }
    const cx_map_node* child = &root->children[root->child_index[hi]];
    if (class_at(child, p[0]) != CX_CLASS_END) {
      cx_set_error(cv, CX_EILSEQ);
      return nullptr;
    }
    return slot(m, child, p[0]);
  } else {
    // Characters of one and two bytes inline, as the map's walk finds
    // them; longer ones, and every byte sequence that is no character (for
    // its error), through the walk itself.
    const cx_map_node* root = &m->root;
    int b = p[0];
    int cls = class_at(root, b);
    if (cls == CX_CLASS_END) {
      *len = 1;
      return slot(m, root, b);
    }
    if (cls == CX_CLASS_MORE && root->children && left >= 2) {
      const cx_map_node* child = &root->children[root->child_index[b]];
      if (class_at(child, p[1]) == CX_CLASS_END) {
        *len = 2;
        return slot(m, child, p[1]);
      }
    }
    return static_cast<const unsigned char*>(
        cx_map_nlookup_len(p, m, left, len, reinterpret_cast<int*>(cv)));
  }
}

// Copies an entry's n output bytes.
inline void put_bytes(unsigned char* o, const unsigned char* from, int n) {
  switch (n) {
    case 4: o[3] = from[3]; [[fallthrough]];
    case 3: o[2] = from[2]; [[fallthrough]];
    case 2: o[1] = from[1]; [[fallthrough]];
    case 1: o[0] = from[0]; [[fallthrough]];
    case 0: break;
    default: memcpy(o, from, static_cast<size_t>(n));
  }
}

// The same for the one- and two-byte outputs of the byte tables, with a
// branch each instead of the jump of a switch.
inline void put_small(unsigned char* o, const unsigned char* from, int n) {
  if (n == 2) {
    o[0] = from[0];
    o[1] = from[1];
  } else if (n == 1) {
    o[0] = from[0];
  } else {
    put_bytes(o, from, n);
  }
}

// Eight ASCII bytes other than NUL that convert to themselves, copied at
// once: true when they were there and fitted.
inline bool ascii8(const unsigned char** pp, unsigned char** op, int* remaining, int* space) {
  const unsigned char* p = *pp;
  if (p[0] >= 0x80 || *remaining < 8 || *space < 8) return false;
  uint64_t w;
  memcpy(&w, p, 8);
  const uint64_t high = 0x8080808080808080ull, ones = 0x0101010101010101ull;
  if ((w & high) != 0 || ((w - ones) & ~w & high) != 0) return false;
  if (*op) {
    memcpy(*op, p, 8);
    *op += 8;
  }
  *pp = p + 8;
  *remaining -= 8;
  *space -= 8;
  return true;
}

// The general routine's inner loop over a text of known length: eight
// bytes that convert to themselves at once, and characters of one or two
// bytes from the byte tables, each taken whole while its output fits.
// Stops at the first character that needs the look-up (or does not fit),
// which the caller's step then takes as before.
void table_run(const cx_cv_object* cv, const unsigned char** pp, int* remaining_p,
               unsigned char** op, int* space_p, int* lossy) {
  const unsigned char* p = *pp;
  unsigned char* o = *op;
  int remaining = *remaining_p, space = *space_p;
  int run_lossy = 0;
  const bool ascii_same = cv->ascii_same != 0;
  while (remaining > 0) {
    if (ascii_same && ascii8(&p, &o, &remaining, &space)) continue;
    const cx_cv_byte* t = &cv->bytes[p[0]];
    int step = 1;
    if (!t->ok) {
      const cx_cv_byte* pair = cv->pairs[p[0]];
      if (remaining < 2 || pair == nullptr || !pair[p[1]].ok) break;
      t = &pair[p[1]];
      step = 2;
    }
    int count = t->count;
    if (space < count) break;
    run_lossy |= t->lossy;
    if (o) {
      put_small(o, t->out, count);
      o += count;
    }
    p += step;
    remaining -= step;
    space -= count;
  }
  if (run_lossy) *lossy = 1;
  *pp = p;
  *op = o;
  *remaining_p = remaining;
  *space_p = space;
}

template <Kind K>
int run(cx_cv_object* cv, const char** in, int* in_len, char** out, int* out_left, int* lossy) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*in);
  int remaining = in_len ? *in_len : INT_MAX;
  unsigned char* o = out ? reinterpret_cast<unsigned char*>(*out) : nullptr;
  int space = *out_left;
  int rc = 0;
  while (remaining > 0) {
    if constexpr (K == kGeneral) {
      if (in_len) {
        const unsigned char* start = p;
        table_run(cv, &p, &remaining, &o, &space, lossy);
        if (p != start) continue;
      }
      // Eight bytes that convert to themselves at once (in a text of known
      // length), then a byte that is a whole character from the byte
      // table, then a character of two bytes from its lead byte's table;
      // anything else (and any output that does not fit) takes the look-up
      // below.
      if (in_len && cv->ascii_same && ascii8(&p, &o, &remaining, &space)) continue;
      const cx_cv_byte& t = cv->bytes[p[0]];
      if (t.ok && space >= t.count) {
        if (t.lossy) *lossy = 1;
        if (o) {
          put_bytes(o, t.out, t.count);
          o += t.count;
        }
        p++;
        remaining--;
        space -= t.count;
        if (!in_len && t.end) break;
        continue;
      }
      if (remaining >= 2 && cv->pairs[p[0]]) {
        const cx_cv_byte& u = cv->pairs[p[0]][p[1]];
        if (u.ok && space >= u.count) {
          if (u.lossy) *lossy = 1;
          if (o) {
            put_bytes(o, u.out, u.count);
            o += u.count;
          }
          p += 2;
          remaining -= 2;
          space -= u.count;
          if (!in_len && u.end) break;
          continue;
        }
      }
    }
    int len = 0;
    const unsigned char* e = look_up<K>(cv, p, remaining, &len);
    if (!e) {
      rc = stop(cv, cx_get_error(cv), "Error in Translation.");
      break;
    }
    if (!is_mapping(e)) {
      rc = stop(cv, CX_EILSEQ, "Error in Translation (CX_EILSEQ)");
      break;
    }
    if (e[0] & CX_CV_LOSSY) *lossy = 1;
    int size = K == kTarget2 ? 2 : K == kSingle ? 1 : (e[0] & CX_CV_COUNT);
    if (space < size) {
      rc = stop(cv, CX_E2BIG, "Error in Translation (CX_E2BIG)");
      break;
    }
    if (o) {
      if constexpr (K == kTarget2) {
        o[0] = e[2];
        o[1] = e[1];
      } else if constexpr (K == kSingle) {
        o[0] = e[1];
      } else {
        put_bytes(o, e + 1, size);
      }
      o += size;
    }
    p += len;
    remaining -= len;
    space -= size;
    if (!in_len && (e[0] & CX_CV_END)) break;
  }
  *in = reinterpret_cast<const char*>(p);
  if (in_len) *in_len = remaining;
  if (o) *out = reinterpret_cast<char*>(o);
  *out_left = space;
  return rc;
}

int convert_general(cx_cv_object* cv, const char** in, int* n, char** out, int* left, int* l) {
  return run<kGeneral>(cv, in, n, out, left, l);
}
int convert_source2(cx_cv_object* cv, const char** in, int* n, char** out, int* left, int* l) {
  return run<kSource2>(cv, in, n, out, left, l);
}
int convert_target2(cx_cv_object* cv, const char** in, int* n, char** out, int* left, int* l) {
  return run<kTarget2>(cv, in, n, out, left, l);
}
int convert_single(cx_cv_object* cv, const char** in, int* n, char** out, int* left, int* l) {
  return run<kSingle>(cv, in, n, out, left, l);
}

// Stateful conversion.  The states of a character are committed to the
// caller's record only once its output has fitted, so a caller that
// resumes at the character that did not fit resumes in the right states.
int convert_stateful(cx_cv_object* cv, cx_cv_state* st, const char** in, int* in_len, char** out,
                     int* out_left, int* lossy) {
  if (st->reset) {
    st->source_state = 0;
    st->target_state = 0;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*in);
  int remaining = in_len ? *in_len : INT_MAX;
  unsigned char* o = out ? reinterpret_cast<unsigned char*>(*out) : nullptr;
  int space = *out_left;
  int rc = 0;
  while (remaining > 0) {
    const cx_map* table =
        st->source_state == 1 && cv->second_table ? cv->second_table : cv->main_table;
    int len = 0;
    const unsigned char* e = static_cast<const unsigned char*>(
        cx_map_nlookup_len(p, table, remaining, &len, reinterpret_cast<int*>(cv)));
    if (!e) {
      rc = stop(cv, cx_get_error(cv), "Error in Translation.");
      break;
    }
    if (!is_mapping(e)) {
      rc = stop(cv, CX_EILSEQ, "Error in Translation (CX_EILSEQ)");
      break;
    }
    if (e[0] & CX_CV_LOSSY) *lossy = 1;
    int new_source = st->source_state;
    if ((e[0] & CX_CV_SWITCH) && cv->second_table) new_source ^= 1;
    int need = (e[0] & CX_CV_SHIFTED) ? 1 : 0;
    int new_target = st->target_state;
    const unsigned char* prefix = nullptr;
    int prefix_len = 0;
    if (need != new_target) {
      new_target = need;
      prefix = cv->seq[need ? 0 : 1];
      prefix_len = static_cast<int>(cv->seq_len[need ? 0 : 1]);
    }
    bool last = in_len ? remaining - len <= 0 : (e[0] & CX_CV_END) != 0;
    int suffix_len = 0;
    if (st->end && new_target == 1 && last) {
      suffix_len = static_cast<int>(cv->seq_len[1]);
      new_target = 0;
    }
    int count = e[0] & CX_CV_COUNT;
    int total = prefix_len + count + suffix_len;
    if (total > space) {
      rc = stop(cv, CX_E2BIG, "Error in Translation (CX_E2BIG)");
      break;
    }
    if (o) {
      if (prefix_len) memcpy(o, prefix, static_cast<size_t>(prefix_len));
      memcpy(o + prefix_len, e + 1, static_cast<size_t>(count));
      memcpy(o + prefix_len + count, cv->seq[1], static_cast<size_t>(suffix_len));
      o += total;
    }
    st->source_state = new_source;
    st->target_state = new_target;
    p += len;
    remaining -= len;
    space -= total;
    if (!in_len && (e[0] & CX_CV_END)) break;
  }
  *in = reinterpret_cast<const char*>(p);
  if (in_len) *in_len = remaining;
  if (o) *out = reinterpret_cast<char*>(o);
  *out_left = space;
  return rc;
}

bool host_low_byte_first() {
  const uint16_t one = 1;
  unsigned char b[2];
  memcpy(b, &one, 2);
  return b[0] == 1;
}

// The entry of a character that ends at byte b of node n, when it is an
// ordinary one the tables can hold: true.
bool table_entry(const cx_map* m, const cx_map_node* n, int b, cx_cv_byte* t) {
  if (class_at(n, b) != CX_CLASS_END) return false;
  const unsigned char* e = slot(m, n, b);
  int count = e[0] & CX_CV_COUNT;
  if (!is_mapping(e) || count > 4 || count > m->value_size - 1) return false;
  t->ok = 1;
  t->count = static_cast<unsigned char>(count);
  t->lossy = (e[0] & CX_CV_LOSSY) ? 1 : 0;
  t->end = (e[0] & CX_CV_END) ? 1 : 0;
  memcpy(t->out, e + 1, static_cast<size_t>(count));
  return true;
}

// The byte tables of the general routine.  A table that cannot be
// allocated is left out: its characters take the look-up.
void fill_byte_table(cx_cv_object* cv) {
  cv->ascii_same = 0;
  memset(cv->bytes, 0, sizeof cv->bytes);
  for (cx_cv_byte*& t : cv->pairs) {
    cx_free(t);
    t = nullptr;
  }
  const cx_map* m = cv->main_table;
  if (!m || !m->root.classes) return;
  const cx_map_node* root = &m->root;
  for (int b = 0; b < 256; b++) {
    table_entry(m, root, b, &cv->bytes[b]);
    if (class_at(root, b) != CX_CLASS_MORE || !root->children || !root->child_index ||
        root->child_index[b] >= root->child_count)
      continue;
    const cx_map_node* child = &root->children[root->child_index[b]];
    cx_cv_byte pair[256];
    memset(pair, 0, sizeof pair);
    bool any = false;
    for (int c = 0; c < 256; c++) any = table_entry(m, child, c, &pair[c]) || any;
    if (!any) continue;
    cv->pairs[b] = static_cast<cx_cv_byte*>(cx_malloc(sizeof pair));
    if (cv->pairs[b]) memcpy(cv->pairs[b], pair, sizeof pair);
  }
  int same = 1;
  for (int b = 1; b < 0x80 && same; b++) {
    const cx_cv_byte& t = cv->bytes[b];
    if (!t.ok || t.count != 1 || t.out[0] != b || t.lossy || t.end) same = 0;
  }
  cv->ascii_same = same;
}

}  // namespace

extern "C" {

void cx_cv_choose_routine(cx_cv_object* cv) {
  fill_byte_table(cv);
  const int* n = cv->numbers;
  bool low_first = host_low_byte_first();
  if (n[CX_CV_SOURCE_MIN] == 2 && n[CX_CV_SOURCE_MAX] == 2 && low_first)
    cv->routine = convert_source2;
  else if (n[CX_CV_TARGET_MIN] == 2 && n[CX_CV_TARGET_MAX] == 2 && low_first)
    cv->routine = convert_target2;
  else if (n[CX_CV_SOURCE_MAX] == 1 && n[CX_CV_TARGET_MAX] == 1) cv->routine = convert_single;
  else cv->routine = convert_general;
}

int cx_cv_mconv(cx_cv_object* cv, cx_cv_state* state, const char** in, int* in_len, char** out,
                int* out_left, int* lossy) {
  if (!cv) return -1;
  // Fallback objects and objects whose load failed have no routine: they
  // carry their error number and refuse to convert.
  if (cx_cv_is_fallback(cv)) return -1;
  if (!cv->routine || !cv->main_table) {
    if (cx_get_error(cv) == 0) cx_set_error(cv, CX_E_INVAL);
    return -1;
  }
  if (!in || !*in || !out_left) {
    cx_set_error(cv, CX_E_NULLARG);
    return -1;
  }
  int dummy = 0;
  if (!lossy) lossy = &dummy;
  *lossy = 0;
  char** o = out && *out ? out : nullptr;
  if (!cv->stateful_source && !cv->stateful_target)
    return cv->routine(cv, in, in_len, o, out_left, lossy);
  cx_cv_state local = {1, 1, 0, 0};
  return convert_stateful(cv, state ? state : &local, in, in_len, o, out_left, lossy);
}

int cx_miconv(cx_cv_object* cv, const char** in, int* in_len, char** out, int* out_left,
              int* lossy) {
  return cx_cv_mconv(cv, nullptr, in, in_len, out, out_left, lossy);
}

int cx_mconvlen(cx_cv_object* cv, cx_cv_state* state, const char** in, int* in_len, int* out_left,
                int* lossy) {
  return cx_cv_mconv(cv, state, in, in_len, nullptr, out_left, lossy);
}

}  // extern "C"
