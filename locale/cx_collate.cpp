// Multi-level collation over the COLLATE tables: contraction marking, the
// weight stream of one string at one level, sort keys, and the general,
// multibyte and single-byte compares.  All compares run the same weight
// streams and the same value rules as the key writer, so the sign of a
// compare is always the sign of comparing the two sort keys.
#include <string.h>

#include <vector>

#include "locale/cx_collate.h"
#include "locale/cx_ctype.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_internal.h"
#include "locale/cx_string.h"

namespace {

// A view that owns nothing: exactly one of w and b is set, and len counts wide values or bytes
// accordingly. at() lets the table code treat both alike.
struct Text {
  const cx_wchar* w;
  const unsigned char* b;
  int len;
  cx_wchar at(int i) const { return w ? w[i] : b[i]; }
};

struct Mark {
  int con;  // contraction index + 1, 0 for none
  int idx;  // position inside the contraction
};

// Maps a code to its row in the weight tables. -1 means the code is unmapped or its row lies above
// the highest one, and Stream then ends the level there.
int element_of(const cx_collate* c, cx_wchar wc) {
  int dummy = 0;
  const void* v = cx_map_wlookup(&dummy, wc, c->map);
  if (!v) return -1;
  int el = static_cast<int>(cx_map_value16(v));
  return el > c->highest ? -1 : el;
}

// Bit 0x8000 takes precedence over 0x4000: 0x4003 refers to expansion 3, while 0xC003 is a weight
// that carries the character's code.
bool is_expansion(unsigned w) { return (w & 0x4000) && !(w & 0x8000); }

// The value a weight or code stands for in keys and compares alike: values
// below 2 cannot be written as key digits and count as 2.
cx_wchar key_value(cx_wchar v) { return v < 2 ? 2 : v; }
// Drops the flag bits of a code-carrying weight: 0x8005 counts as 5, and 0x8001 as 1, which is
// then raised to 2.
unsigned weight_value(unsigned w) { return key_value((w & 0x8000) ? (w & 0x3FFF) : w); }

// Scans left to right and takes the first table entry that matches, so the order of the table
// decides between a longer and a shorter contraction. Matches do not overlap. If the entry for
// "ch" has index 2, "cha" is marked {3,0}, {3,1}, {0,0}. An empty result means that there is
// nothing to mark.
std::vector<Mark> mark_contractions(const cx_collate* c, const Text& t) {
  std::vector<Mark> marks;
  if (c->con_count == 0 || t.len == 0) return marks;
  marks.assign(t.len, Mark{0, 0});
  int pos = 0;
  while (pos < t.len) {
    cx_wchar first = t.at(pos);
    bool matched = false;
    // The quick filter covers only first codes below 256; larger ones go through the whole list.
    if (!(first < 256 && c->con_starts && !c->con_starts[first])) {
      for (int k = 0; k < c->con_count && !matched; k++) {
        const cx_contraction& con = c->contractions[k];
        if (static_cast<int>(con.count) > t.len - pos) continue;
        unsigned j = 0;
        while (j < con.count && t.at(pos + j) == con.chars[j]) j++;
        if (j < con.count) continue;
        for (j = 0; j < con.count; j++) marks[pos + j] = Mark{k + 1, static_cast<int>(j)};
        pos += con.count;
        matched = true;
      }
    }
    if (!matched) pos++;
  }
  return marks;
}

// Yields the weights of one text at one level, one per call to next(). It only borrows the text
// and the marks, so both must outlive it.
struct Stream {
  const cx_collate* c;
  const Text* t;
  const Mark* marks;
  const uint16_t* table;
  int dir;
  int pos;
  bool ended = false;
  const cx_expansion* exp = nullptr;
  int exp_i = 0;
  int pending = 0;

  Stream(const cx_collate* col, const Text* text, const Mark* m, int level)
      : c(col), t(text), marks(m), table(col->weights[level]) {
    // A backward level starts at the last unit and moves down; the marks themselves are still made
    // left to right.
    dir = col->direction[level] == 2 ? -1 : 1;
    pos = dir > 0 ? 0 : text->len - 1;
  }

  // The next weight of the level (0 at its end) and the code it carries.
  unsigned next(cx_wchar* code) {
    for (;;) {
      if (ended) return 0;
      // While an expansion is being read, pos stays on its source; it moves on by pending only
      // once the expansion is used up.
      if (exp) {
        if (exp_i >= exp->count) {
          exp = nullptr;
          pos += dir * pending;
          continue;
        }
        // On a backward level the expansion is read from its end too, so the level comes out fully
        // reversed.
        int idx = dir > 0 ? exp_i : exp->count - 1 - exp_i;
        exp_i++;
        cx_wchar ch = exp->chars[idx];
        int el = element_of(c, ch);
        if (el < 0) return end();
        unsigned w = table[el];
        if (w == 0) return end();
        if (w == 1 || is_expansion(w)) continue;  // nested expansions do not expand again
        *code = ch;
        return w;
      }
      if (pos < 0 || pos >= t->len) return end();
      int el, consumed;
      cx_wchar ch;
      // The position inside the contraction gives the step that clears all of it from either end.
      // For two characters, a forward scan enters at 0 and steps 2 - 0, a backward scan enters at
      // 1 and steps 1 + 1.
      if (marks && marks[pos].con) {
        const cx_contraction& k = c->contractions[marks[pos].con - 1];
        el = k.element;
        // A contraction has no single code, so it carries 1, which key_value raises to 2, the
        // lowest digit value.
        ch = 1;
        consumed = dir > 0 ? static_cast<int>(k.count) - marks[pos].idx : marks[pos].idx + 1;
      } else {
        ch = t->at(pos);
        el = element_of(c, ch);
        if (el < 0) return end();
        consumed = 1;
      }
      unsigned w = table[el];
      // Weight 0 ends the level at this point, whatever text is left, whereas weight 1 below skips
      // just this element.
      if (w == 0) return end();
      if (is_expansion(w)) {
        // The low 14 bits are the expansion's index. No weight is returned yet; the loop goes
        // round again to read its first character.
        exp = &c->expansions[w & 0x3FFF];
        exp_i = 0;
        pending = consumed;
        continue;
      }
      pos += dir * consumed;
      if (w == 1) continue;
      *code = ch;
      return w;
    }
  }
  unsigned end() {
    ended = true;
    return 0;
  }
};

// Number of base-254 digits that hold values up to range. Bytes 0 and 1 are kept for the
// terminator and the level separator, which leaves 254 byte values. The limits are powers of 254
// less one, such as 64515 = 254 * 254 - 1.
int digit_count(cx_wchar range) {
  if (range > 0xF817E00Fu) return 5;
  if (range > 16387063u) return 4;
  if (range > 64515u) return 3;
  if (range >= 254u) return 2;
  return 1;
}

// count goes on past n and with a null out, so it gives the full key length even when little or
// nothing is stored.
struct KeyOut {
  char* out;
  int n;
  int count = 0;
  void put(unsigned char b) {
    if (count < n && out) out[count] = static_cast<char>(b);
    count++;
  }
  // Writes a fixed number of digits, highest first, so that comparing bytes compares values. 300
  // in two digits is 298 = 1 * 254 + 44, stored as bytes 3 and 46.
  void digits(cx_wchar v, int nd) {
    uint32_t x = key_value(v) - 2;
    unsigned char d[5];
    for (int i = nd - 1; i >= 0; i--) {
      d[i] = static_cast<unsigned char>(x % 254 + 2);
      x /= 254;
    }
    for (int i = 0; i < nd; i++) put(d[i]);
  }
};

// The largest code that the locale's character length allows, used to fix the width of code digits
// in keys. Even single-byte codes, up to 255, take two digits.
cx_wchar code_range(const cx_locale* loc) {
  int mb = cx_map_mb_max(loc->ctype.class_map);
  if (mb <= 1) return 255;
  if (mb == 2) return 0xFFFF;
  if (mb == 3) return 0xFFFFFF;
  return 0xFFFFFFFFu;
}

// Returns the key length without the terminator. A result of n or more means that the key was cut
// and has no terminator.
int table_key(cx_locale* loc, char* out, const Text& t, int n) {
  const cx_collate* c = &loc->collate;
  KeyOut k{out, n};
  std::vector<Mark> marks = mark_contractions(c, t);
  // Both widths are the same for all weights and all levels; a width that changed with the value
  // would break the byte order of keys.
  int wd = digit_count(static_cast<cx_wchar>(c->largest));
  int cd = digit_count(code_range(loc));
  for (int l = 0; l < c->levels; l++) {
    // The separator 1 is below each digit byte, so a text whose level ends first sorts first.
    if (l > 0) k.put(1);
    Stream s(c, &t, marks.empty() ? nullptr : marks.data(), l);
    cx_wchar code = 0;
    for (unsigned w; (w = s.next(&code)) != 0;) {
      k.digits(weight_value(w), wd);
      if (w & 0x8000) k.digits(code, cd);
    }
  }
  if (k.count < n && out) out[k.count] = 0;
  return k.count;
}

int sign(long long v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int key_compare(cx_locale* loc, const Text& a, const Text& b) {
  // The first pass only measures. The extra byte in each buffer holds the terminator, which the
  // comparison leaves out.
  int na = table_key(loc, nullptr, a, 0);
  int nb = table_key(loc, nullptr, b, 0);
  std::vector<char> ka(na + 1), kb(nb + 1);
  table_key(loc, ka.data(), a, na + 1);
  table_key(loc, kb.data(), b, nb + 1);
  int m = na < nb ? na : nb;
  int r = memcmp(ka.data(), kb.data(), m);
  return r ? sign(r) : sign(na - nb);
}

int table_compare(cx_locale* loc, const Text& a, const Text& b) {
  const cx_collate* c = &loc->collate;
  std::vector<Mark> ma = mark_contractions(c, a);
  std::vector<Mark> mb = mark_contractions(c, b);
  // A later level counts only when the earlier ones are equal from end to end, as in the key,
  // where levels follow one another.
  for (int l = 0; l < c->levels; l++) {
    Stream sa(c, &a, ma.empty() ? nullptr : ma.data(), l);
    Stream sb(c, &b, mb.empty() ? nullptr : mb.data(), l);
    for (;;) {
      cx_wchar ca = 0, cb = 0;
      unsigned wa = sa.next(&ca);
      unsigned wb = sb.next(&cb);
      if (wa == 0 && wb == 0) break;
      // The text that runs out first is the smaller, matching the low separator or the shorter
      // key.
      if (wa == 0) return -1;
      if (wb == 0) return 1;
      unsigned va = weight_value(wa), vb = weight_value(wb);
      if (va != vb) return va < vb ? -1 : 1;
      bool fa = (wa & 0x8000) != 0, fb = (wb & 0x8000) != 0;
      // Both keys would have code digits next, so the codes decide here before the next weight is
      // read.
      if (fa && fb) {
        cx_wchar xa = key_value(ca), xb = key_value(cb);
        if (xa != xb) return xa < xb ? -1 : 1;
      } else if (fa != fb) {
        // Only one weight carries a code: the keys decide byte by byte.
        return key_compare(loc, a, b);
      }
    }
  }
  return 0;
}

// Collation by code: the order of the texts' multibyte bytes, which is
// what the by-code sort key holds (for code sets whose characters differ
// in length, the order of the wide values would differ from it).
int code_compare(const cx_locale* loc, const Text& a, const Text& b) {
  // Byte texts are already in key order, so they need no conversion.
  if (!a.w) {
    int m = a.len < b.len ? a.len : b.len;
    int r = m ? memcmp(a.b, b.b, m) : 0;
    return r ? (r < 0 ? -1 : 1) : sign(a.len - b.len);
  }
  int mb_min =
      loc->ctype.class_map && loc->ctype.class_map->mb_max > 0 ? loc->ctype.class_map->mb_min : 1;
  // Wide values are turned back into bytes first. Where shortest characters take one byte, 0xE0 is
  // below 0x8140 as a number, yet its byte E0 sorts after 81.
  auto bytes = [&](const Text& t) {
    std::vector<unsigned char> out;
    for (int i = 0; i < t.len; i++) {
      unsigned char b[4];
      int n = loc->single_byte ? (b[0] = static_cast<unsigned char>(t.at(i)), 1)
                               : cx_wchar_bytes(t.at(i), mb_min, b);
      out.insert(out.end(), b, b + n);
    }
    return out;
  };
  std::vector<unsigned char> x = bytes(a), y = bytes(b);
  size_t m = x.size() < y.size() ? x.size() : y.size();
  int r = m ? memcmp(x.data(), y.data(), m) : 0;
  if (r) return r < 0 ? -1 : 1;
  return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

// -1 means a terminated string and must be given for both texts or neither. Other negative lengths
// are refused.
bool lengths_ok(cx_locale* loc, int an, int bn) {
  if ((an == -1) != (bn == -1)) {
    cx_set_error(loc, CX_E_LENMIX);
    return false;
  }
  if (an < -1 || bn < -1) {
    cx_set_error(loc, CX_E_INVAL);
    return false;
  }
  return true;
}

// Multibyte copy of a wide text for the Thai routines; 4 bytes per value.
std::vector<char> to_multibyte(cx_locale* loc, const cx_wchar* w, int n, int* bytes) {
  // The 4 spare zero bytes keep the copy terminated even when each value takes 4 bytes; cx_wcsxfrm
  // passes it on without a length.
  std::vector<char> out(static_cast<size_t>(n) * 4 + 4, 0);
  *bytes = _qmx_cx_full_wcstombs(loc, out.data(), w, n, n * 4);
  return out;
}

// Errors return 0, which also means equal, so a caller that must tell them apart has to look at
// the locale's error.
int sb_compare(cx_locale* loc, const char* a, int an, const char* b, int bn) {
  if (!a || !b) {
    cx_set_error(loc, CX_E_NULLARG);
    return 0;
  }
  if (!lengths_ok(loc, an, bn)) return 0;
  Text ta{nullptr, reinterpret_cast<const unsigned char*>(a),
          an < 0 ? static_cast<int>(strlen(a)) : an};
  Text tb{nullptr, reinterpret_cast<const unsigned char*>(b),
          bn < 0 ? static_cast<int>(strlen(b)) : bn};
  if (loc->collate.kind == CX_COLL_THAI) return _qmx_cx_thaismoncoll(loc, a, an, b, bn);
  if (loc->collate.by_code) return code_compare(loc, ta, tb);
  return table_compare(loc, ta, tb);
}

}  // namespace

extern "C" {

// Returns the key length, or -1 on failure. A null out or n of 0 or less just measures.
int cx_wcsxfrm(cx_locale* loc, char* out, const cx_wchar* ws, int n) {
  if (!ws) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  if (n < 0) n = 0;
  int len = cx_wcslen(ws);
  if (loc->collate.by_code) {
    int total = 0;
    // The full length is summed before anything is written, so it is right even when n is too
    // small. A character that cannot be measured fails the call.
    for (int i = 0; i < len; i++) {
      int l = cx_wclen(loc, ws[i]);
      if (l < 0) return -1;
      total += l;
    }
    if (out && n > 0 && cx_wcstombs(loc, out, ws, n) < 0) return -1;
    return total;
  }
  if (loc->collate.kind == CX_COLL_THAI) {
    int bytes = 0;
    std::vector<char> mb = to_multibyte(loc, ws, len, &bytes);
    if (bytes < 0) return -1;
    return _cx_thaismoxfrm(loc, out, mb.data(), n);
  }
  Text t{ws, nullptr, len};
  return table_key(loc, out, t, n);
}

// Widens the string and leaves the key to cx_wcsxfrm, so both forms of a text go through the same
// key writer.
int cx_full_mbsxfrm(cx_locale* loc, char* out, const char* s, int n) {
  if (!s) {
    cx_set_error(loc, CX_E_NULLARG);
    return -1;
  }
  int chars = loc->single_byte ? static_cast<int>(strlen(s)) : _cx_im_mbslen(loc, s);
  if (chars < 0) return -1;
  cx_wchar* w = static_cast<cx_wchar*>(cx_malloc(sizeof(cx_wchar) * (chars + 1)));
  if (!w) {
    cx_set_error(loc, CX_E_NOMEM);
    return -1;
  }
  int got = loc->mbstowcs(loc, w, s, chars + 1);
  int r = -1;
  if (got >= 0) {
    // The buffer holds chars + 1 values, so the index is capped at chars to keep the terminator
    // inside it.
    w[got < chars ? got : chars] = 0;
    r = cx_wcsxfrm(loc, out, w, n);
  }
  cx_free(w);
  return r;
}

int _qmx_cx_full_wcscoll(cx_locale* loc, const cx_wchar* a, int an, const cx_wchar* b, int bn) {
  if (!a || !b) {
    cx_set_error(loc, CX_E_NULLARG);
    return 0;
  }
  if (!lengths_ok(loc, an, bn)) return 0;
  Text ta{a, nullptr, an < 0 ? cx_wcslen(a) : an};
  Text tb{b, nullptr, bn < 0 ? cx_wcslen(b) : bn};
  if (loc->collate.kind == CX_COLL_THAI) {
    int ba = 0, bb = 0;
    std::vector<char> ma = to_multibyte(loc, a, ta.len, &ba);
    std::vector<char> mb = to_multibyte(loc, b, tb.len, &bb);
    // A text that cannot be converted gives 0, the same value as equal texts.
    if (ba < 0 || bb < 0) return 0;
    return _qmx_cx_thaismoncoll(loc, ma.data(), ba, mb.data(), bb);
  }
  if (loc->collate.by_code) return code_compare(loc, ta, tb);
  return table_compare(loc, ta, tb);
}

int cx_full_wcscoll(cx_locale* loc, const cx_wchar* a, const cx_wchar* b) {
  return _qmx_cx_full_wcscoll(loc, a, -1, b, -1);
}

int _qmx_cx_im_mbfscoll(cx_locale* loc, const char* a, int an, const char* b, int bn) {
  if (!a || !b) {
    cx_set_error(loc, CX_E_NULLARG);
    return 0;
  }
  if (!lengths_ok(loc, an, bn)) return 0;
  int la = an < 0 ? cx_mbs_endpos(loc, a) : an;
  int lb = bn < 0 ? cx_mbs_endpos(loc, b) : bn;
  if (la < 0 || lb < 0) {
    cx_set_error(loc, CX_EILSEQ);
    return 0;
  }
  // Each character takes at least one byte, so the byte length bounds the number of wide values,
  // with one more for a terminator.
  std::vector<cx_wchar> wa(la + 1), wb(lb + 1);
  int na = loc->mbfstowcfs(loc, wa.data(), a, an, la + 1);
  int nb = loc->mbfstowcfs(loc, wb.data(), b, bn, lb + 1);
  if (na < 0 || nb < 0) {
    cx_set_error(loc, CX_EILSEQ);
    return 0;
  }
  // The order by code comes from the original bytes. The conversion above still matters, since it
  // turns away malformed text with CX_EILSEQ before any comparison.
  if (loc->collate.by_code) {
    Text ta{nullptr, reinterpret_cast<const unsigned char*>(a), la};
    Text tb{nullptr, reinterpret_cast<const unsigned char*>(b), lb};
    return code_compare(loc, ta, tb);
  }
  // na and nb count wide values, not bytes, and are passed on so that the text is not measured
  // again.
  return _qmx_cx_full_wcscoll(loc, wa.data(), na, wb.data(), nb);
}

int _cx_im_mbscoll(cx_locale* loc, const char* a, const char* b) {
  return _qmx_cx_im_mbfscoll(loc, a, -1, b, -1);
}

// The three single-byte routines share one byte-wise engine that handles
// backward levels, expansions and contractions together.
int _qmx_cx_is_mbfscoll_back(cx_locale* loc, const char* a, int an, const char* b, int bn) {
  return sb_compare(loc, a, an, b, bn);
}
// Passing -1 for both lengths marks both strings as terminated, the pairing that lengths_ok
// accepts.
int _cx_is_mbscoll_back(cx_locale* loc, const char* a, const char* b) {
  return sb_compare(loc, a, -1, b, -1);
}
int _qmx_cx_is_mbfscoll_exp(cx_locale* loc, const char* a, int an, const char* b, int bn) {
  return sb_compare(loc, a, an, b, bn);
}
int _cx_is_mbscoll_exp(cx_locale* loc, const char* a, const char* b) {
  return sb_compare(loc, a, -1, b, -1);
}
int _qmx_cx_is_mbfscoll_elem(cx_locale* loc, const char* a, int an, const char* b, int bn) {
  return sb_compare(loc, a, an, b, bn);
}
int _cx_is_mbscoll_elem(cx_locale* loc, const char* a, const char* b) {
  return sb_compare(loc, a, -1, b, -1);
}

}  // extern "C"
