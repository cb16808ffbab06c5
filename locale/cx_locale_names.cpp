// Locale specifications: parsing the short form ll_TT[.codeset][@mod] and
// the long form of keywords, and converting between specifications, code-
// set numbers, locale file names, message directories and conversion file
// names.  Results are built in bounded buffers; a result of 1024 bytes or
// more is refused as malformed rather than cut.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_registry.h"

namespace {

// Works on locale specifications as text, apart from code-set lookups and a check that a locale
// file opens. Two parsers carry the work: one takes a short specification at a position and
// reports where it stopped, the other walks keyword entries and calls the first for each value.
// Going to a file name writes the code set as four hex digits; coming back gives a decimal number.
// Results are put together as strings and copied to the caller's buffer at the end, while failures
// return -1 or CX_CS_BAD.
const char* const kSpecKeywords[6] = {"CX_CTYPE",    "CX_COLLATE", "CX_TIME",
                                      "CX_MONETARY", "CX_NUMERIC", "CX_MESSAGES"};
// Order of the long text that cx_lc_short2lc_long writes.
const int kLongOrder[6] = {0, 1, 4, 3, 2, 5};
// Also the size a caller's buffer needs for results that go through put_out: at most 1023
// characters and the terminator.
const size_t kOutMax = 1024;

struct Short {
  std::string lang, terr, codeset, modifier;
  bool has_codeset = false;
};

bool alpha(char c) { return isalpha(static_cast<unsigned char>(c)) != 0; }
// The @ is left out because it starts the modifier. A space is not punctuation, so the " ; "
// between long entries ends a code-set name, while a dot or semicolon alone does not.
bool cs_char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (isalnum(u) || ispunct(u)) && c != '@';
}

// Parses a short specification at s; *end is where it stopped.
bool parse_short(const char* s, Short* out, const char** end, bool need_codeset) {
  // The tests stop at the first mismatch, so a text that ends early is not read past its
  // terminator. For en_US.850@ab the parts are en, US, 850 and ab, and *end is the terminator;
  // text after the parts is left for the caller to judge.
  if (!alpha(s[0]) || !alpha(s[1]) || s[2] != '_' || !alpha(s[3]) || !alpha(s[4])) return false;
  out->lang.assign(s, 2);
  out->terr.assign(s + 3, 2);
  const char* p = s + 5;
  if (*p == '.') {
    p++;
    if (*p == '#' || !cs_char(*p)) return false;
    const char* q = p;
    while (cs_char(*q) && q - p < 21) q++;
    if (cs_char(*q)) return false;  // longer than 21 characters
    out->codeset.assign(p, q - p);
    out->has_codeset = true;
    p = q;
  } else if (need_codeset) {
    return false;
  }
  if (*p == '@') {
    p++;
    const char* q = p;
    while (isalnum(static_cast<unsigned char>(*q)) && q - p < 4) q++;
    // Five or more letters or digits are refused, not cut. An @ with nothing after it passes as an
    // empty modifier.
    if (isalnum(static_cast<unsigned char>(*q))) return false;
    out->modifier.assign(p, q - p);
    p = q;
  }
  *end = p;
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// EN_us with a code set that resolves to 850 gives en_us\0352.lco, as 850 is 352 in hex. num
// receives the unmasked number, so callers compare code sets in full rather than by the four
// digits.
bool short_fname(int* errctx, const Short& sh, const char* reg, std::string* out, unsigned* num) {
  unsigned n = cx_cs_name2cs_num(errctx, sh.codeset.c_str(), reg);
  if (n == CX_CS_BAD) return false;
  char hex[8];
  snprintf(hex, sizeof hex, "%04x", n & 0xFFFF);
  *out = lower(sh.lang) + "_" + lower(sh.terr) + "\\" + hex + sh.modifier + ".lco";
  if (num) *num = n;
  return true;
}

// start and end point into the parsed text, which must outlive the entry; sh holds copies.
struct Entry {
  int keyword;  // index in kSpecKeywords
  const char* start;
  const char* end;
  Short sh;
};

int keyword_at(const char* p) {
  for (int k = 0; k < 6; k++)
    if (strncmp(p, kSpecKeywords[k], strlen(kSpecKeywords[k])) == 0) return k;
  return -1;
}

// Parses a long specification; seps receives the separator after each entry.
bool parse_long(const char* spec, std::vector<Entry>* entries, bool need_codeset,
                bool* trailing_sep) {
  // Entries may come in any order and some may be left out, but a repeated keyword is refused;
  // callers that need the six check the count themselves. Entries parsed before a failure stay in
  // the vector.
  bool seen[6] = {};
  const char* p = spec;
  *trailing_sep = false;
  for (;;) {
    int k = keyword_at(p);
    if (k < 0 || seen[k]) return false;
    seen[k] = true;
    p += strlen(kSpecKeywords[k]);
    if (strncmp(p, " = ", 3) != 0) return false;
    p += 3;
    Entry e;
    e.keyword = k;
    e.start = p;
    if (!parse_short(p, &e.sh, &e.end, need_codeset)) return false;
    p = e.end;
    entries->push_back(e);
    if (*p == '\0') return true;
    if (strncmp(p, " ; ", 3) != 0) return false;
    p += 3;
    if (*p == '\0') {
      *trailing_sep = true;
      return true;
    }
  }
}

bool starts_with_keyword(const char* s) { return keyword_at(s) >= 0; }

int put_out(int* errctx, const std::string& s, char* out) {
  if (s.size() >= kOutMax) {
    cx_set_error(errctx, CX_E_INCOMPLETE);
    return -1;
  }
  memcpy(out, s.c_str(), s.size() + 1);
  return 0;
}

int fail7(int* errctx) {
  cx_set_error(errctx, CX_E_INCOMPLETE);
  return -1;
}

// Reads spec, which must be a short specification and nothing else, for a
// conversion into out; false (with the error set) when either is null or
// the text is not one.
bool whole_short(int* errctx, const char* spec, const char* out, Short* sh) {
  if (!spec || !out) {
    cx_set_error(errctx, CX_E_NULLARG);
    return false;
  }
  const char* end;
  if (!parse_short(spec, sh, &end, true) || *end != '\0') {
    fail7(errctx);
    return false;
  }
  return true;
}

// File-name form of a specification; dir (when given) goes before each
// long entry with the directory mark.
bool spec_fname(int* errctx, const char* spec, const char* reg, const char* dir, std::string* out) {
  if (!starts_with_keyword(spec)) {
    Short sh;
    const char* end;
    if (!parse_short(spec, &sh, &end, true) || *end != '\0') {
      cx_set_error(errctx, CX_E_INCOMPLETE);
      return false;
    }
    return short_fname(errctx, sh, reg, out, nullptr);
  }
  std::vector<Entry> entries;
  bool trailing;
  if (!parse_long(spec, &entries, true, &trailing)) {
    cx_set_error(errctx, CX_E_INCOMPLETE);
    return false;
  }
  std::string text;
  unsigned first = 0;
  for (size_t i = 0; i < entries.size(); i++) {
    std::string f;
    unsigned n;
    if (!short_fname(errctx, entries[i].sh, reg, &f, &n)) return false;
    if (i == 0) first = n;
    // Entries must agree on the code-set number, not on its spelling, so two names with the same
    // number can be mixed.
    if (n != first) {
      cx_set_error(errctx, CX_E_INCOMPLETE);
      return false;
    }
    if (i) text += " ; ";
    text += kSpecKeywords[entries[i].keyword];
    text += " = ";
    if (dir) {
      text += dir;
      text += '\xff';
    }
    text += f;
  }
  if (trailing) text += " ; ";
  *out = text;
  return true;
}

// Pieces of a file-name form ll_tt\XXXXmmmm.lco.
int fname_pieces(int* errctx, const char* f, std::string* lt, unsigned* num, std::string* mod,
                 const char** end) {
  if (!alpha(f[0]) || !alpha(f[1]) || f[2] != '_' || !alpha(f[3]) || !alpha(f[4]))
    return fail7(errctx);
  if (f[5] != '/' && f[5] != '\\') return -1;
  *lt = lower(std::string(f, 2)) + "_" + upper(std::string(f + 3, 2));
  const char* p = f + 6;
  // Up to four hex digits form the number: 0352 gives 3*256 + 5*16 + 2 = 850. short_fname writes
  // exactly four, which keeps a modifier such as ab from being taken as digits.
  unsigned v = 0;
  int digits = 0;
  while (digits < 4 && isxdigit(static_cast<unsigned char>(*p))) {
    v = v * 16 + static_cast<unsigned>(isdigit(static_cast<unsigned char>(*p))
                                           ? *p - '0'
                                           : tolower(static_cast<unsigned char>(*p)) - 'a' + 10);
    p++;
    digits++;
  }
  if (digits == 0) return fail7(errctx);
  const char* q = p;
  while (*q && *q != '.' && *q != ' ' && q - p < 4) q++;
  mod->assign(p, q - p);
  // The extension is optional, and what stands at *end is left to the caller, so the same code
  // reads a single name and an entry inside a long text.
  if (*q == '.') {
    if (strncmp(q, ".lco", 4) != 0) return fail7(errctx);
    q += 4;
  }
  *num = v;
  if (end) *end = q;
  return 0;
}

}  // namespace

extern "C" {

unsigned cx_lc_spec2cs_num(int* errctx, const char* spec, const char* reg) {
  if (!spec) {
    cx_set_error(errctx, CX_E_NULLARG);
    return CX_CS_BAD;
  }
  if (!starts_with_keyword(spec)) {
    Short sh;
    const char* end;
    if (!parse_short(spec, &sh, &end, true)) return cx_cs_name2cs_num(errctx, spec, reg);
    if (*end != '\0') return cx_cs_name2cs_num(errctx, end, reg);
    return cx_cs_name2cs_num(errctx, sh.codeset.c_str(), reg);
  }
  // The long form, with or without the " ; " after its last entry (the
  // library writes it with one).
  std::vector<Entry> entries;
  bool trailing;
  if (!parse_long(spec, &entries, true, &trailing)) {
    cx_set_error(errctx, CX_E_INCOMPLETE);
    return CX_CS_BAD;
  }
  unsigned first = CX_CS_BAD;
  for (size_t i = 0; i < entries.size(); i++) {
    unsigned n = cx_cs_name2cs_num(errctx, entries[i].sh.codeset.c_str(), reg);
    if (n == CX_CS_BAD) return CX_CS_BAD;
    if (i == 0) first = n;
    if (n != first) {
      cx_set_error(errctx, CX_E_INCOMPLETE);
      return CX_CS_BAD;
    }
  }
  return first;
}

int cx_lc_spec2lc_fname(int* errctx, const char* spec, char* out, const char* reg,
                        const char* dir) {
  if (!spec || !out) {
    cx_set_error(errctx, CX_E_NULLARG);
    return -1;
  }
  std::string f;
  if (!spec_fname(errctx, spec, reg, dir, &f)) return -1;
  return put_out(errctx, f, out);
}

int cx_lc_spec2msg_dname(int* errctx, const char* spec, char* out, const char* reg,
                         const char* dir) {
  (void)dir;  // the message directory name is always the bare ll_tt\XXXX form
  if (!spec || !out) {
    cx_set_error(errctx, CX_E_NULLARG);
    return -1;
  }
  std::string f;
  if (!spec_fname(errctx, spec, reg, nullptr, &f)) return -1;
  // In the long form the other entries have been converted too, so a bad one fails the call even
  // though just the CX_MESSAGES value is used.
  if (starts_with_keyword(spec)) {
    size_t at = f.find("CX_MESSAGES = ");
    if (at == std::string::npos) return fail7(errctx);
    f = f.substr(at + strlen("CX_MESSAGES = "));
  }
  // Ten characters are ll_tt, the backslash and four hex digits, as in en_us\0352; the copy drops
  // the modifier and the extension. out needs 11 bytes.
  if (f.size() < 10) return fail7(errctx);
  memcpy(out, f.c_str(), 10);
  out[10] = '\0';
  return 0;
}

int cx_cs_nums2cv_fname(int* errctx, unsigned a, unsigned b, char* out, const char* dir) {
  if (!out) {
    cx_set_error(errctx, CX_E_NULLARG);
    return -1;
  }
  std::string s;
  if (dir) {
    s = dir;
    s += '\xff';
  }
  char hex[16];
  // Numbers 850 and 1208 give 035204b8.cvo; the mask and the zero padding keep each number at four
  // digits, so the halves can be told apart.
  snprintf(hex, sizeof hex, "%04x%04x", a & 0xFFFF, b & 0xFFFF);
  s += hex;
  s += ".cvo";
  return put_out(errctx, s, out);
}

int cx_lc_pieces2lc_spec(int* errctx, const char* lt, const char* codeset, const char* mod,
                         char* out) {
  if (!lt || !codeset || !out) {
    cx_set_error(errctx, CX_E_NULLARG);
    return -1;
  }
  if (!alpha(lt[0]) || !alpha(lt[1]) || lt[2] != '_' || !alpha(lt[3]) || !alpha(lt[4]) || lt[5])
    return fail7(errctx);
  size_t cl = strlen(codeset);
  if (cl == 0) return fail7(errctx);
  // Five digits hold any 16-bit number in decimal. A longer code set is cut here, and a longer
  // modifier is cut to four characters below.
  if (cl > 5) cl = 5;
  for (size_t i = 0; i < cl; i++)
    if (!isxdigit(static_cast<unsigned char>(codeset[i]))) return fail7(errctx);
  std::string s = std::string(lt, 5) + "." + std::string(codeset, cl);
  if (mod && *mod) s += "@" + std::string(mod, strnlen(mod, 4));
  return put_out(errctx, s, out);
}

// lt needs 6 bytes, codeset 8 and mod 5. For en_us\0352ab.lco they receive en_US, 850 and ab: the
// hex number comes back in decimal.
int cx_lc_fname2lc_pieces(int* errctx, const char* fname, char* lt, char* codeset, char* mod) {
  if (!fname || !lt || !codeset || !mod) {
    cx_set_error(errctx, CX_E_NULLARG);
    return -1;
  }
  std::string l, m;
  unsigned num = 0;
  const char* end = nullptr;
  int r = fname_pieces(errctx, fname, &l, &num, &m, &end);
  if (r != 0) return r;
  if (*end != '\0') return fail7(errctx);
  strcpy(lt, l.c_str());
  snprintf(codeset, 8, "%u", num);
  strcpy(mod, m.c_str());
  return 0;
}

// Normalizes by a round trip through the file name: that turns the code-set name into its number
// and sets the letter case, so EN_us with a code set numbered 850 becomes en_US.850. The 8-byte
// buffers hold the largest pieces: five characters, five digits and four modifier characters.
int _cx_lc_short_spec2lc_short_norm(int* errctx, const char* spec, char* out, const char* reg) {
  Short sh;
  if (!whole_short(errctx, spec, out, &sh)) return -1;
  std::string f;
  if (!short_fname(errctx, sh, reg, &f, nullptr)) return -1;
  char lt[8], cs[8], mod[8];
  if (cx_lc_fname2lc_pieces(errctx, f.c_str(), lt, cs, mod) != 0) return -1;
  return cx_lc_pieces2lc_spec(errctx, lt, cs, mod, out);
}

int cx_lc_spec2lc_norm(int* errctx, const char* spec, char* out, const char* reg) {
  if (!spec || !out) {
    cx_set_error(errctx, CX_E_NULLARG);
    return -1;
  }
  if (!starts_with_keyword(spec)) return _cx_lc_short_spec2lc_short_norm(errctx, spec, out, reg);
  std::vector<Entry> entries;
  bool trailing;
  // The six entries are required, and they keep the order of the input. A trailing separator is
  // accepted but not written back.
  if (!parse_long(spec, &entries, true, &trailing) || entries.size() != 6) return fail7(errctx);
  std::string text;
  unsigned first = 0;
  for (size_t i = 0; i < entries.size(); i++) {
    std::string piece(entries[i].start, entries[i].end - entries[i].start);
    char norm[kOutMax];
    if (_cx_lc_short_spec2lc_short_norm(errctx, piece.c_str(), norm, reg) != 0) return -1;
    unsigned n = cx_cs_name2cs_num(errctx, entries[i].sh.codeset.c_str(), reg);
    if (i == 0) first = n;
    if (n != first) return fail7(errctx);
    if (i) text += " ; ";
    text += kSpecKeywords[entries[i].keyword];
    text += " = ";
    text += norm;
  }
  return put_out(errctx, text, out);
}

int cx_lc_short2lc_long(int* errctx, const char* spec, char* out, const char* reg) {
  Short sh;
  if (!whole_short(errctx, spec, out, &sh)) return -1;
  if (cx_cs_name2cs_num(errctx, sh.codeset.c_str(), reg) == CX_CS_BAD) return -1;
  std::string s = lower(spec);
  std::string text;
  for (int i = 0; i < 6; i++) {
    if (i) text += " ; ";
    // kLongOrder puts the entries in the order of the CX_LC_ numbers, which differs from that of
    // the keyword table.
    text += kSpecKeywords[kLongOrder[i]];
    text += " = ";
    text += s;
  }
  return put_out(errctx, text, out);
}

// Returns 0 for a well-formed long specification and -1 otherwise, so it does not work as a plain
// truth value. A short specification alone gives -1, and the entries may lack a code set.
int cx_is_lc_spec(int* errctx, const char* spec) {
  if (!spec) {
    cx_set_error(errctx, CX_E_NULLARG);
    return -1;
  }
  std::vector<Entry> entries;
  bool trailing;
  if (!starts_with_keyword(spec) || !parse_long(spec, &entries, false, &trailing))
    return fail7(errctx);
  return 0;
}

int cx_lc_spec2lc_short(int* errctx, const char* spec, char* out, const char* reg) {
  (void)reg;
  if (!spec || !out) {
    cx_set_error(errctx, CX_E_NULLARG);
    return -1;
  }
  std::vector<Entry> entries;
  bool trailing;
  if (!starts_with_keyword(spec) || !parse_long(spec, &entries, false, &trailing) ||
      entries.size() != 6)
    return fail7(errctx);
  std::string first(entries[0].start, entries[0].end - entries[0].start);
  // The values are compared as text, so en_US.850 and EN_US.850 count as different although they
  // differ just in case.
  for (const Entry& e : entries)
    if (std::string(e.start, e.end - e.start) != first) return fail7(errctx);
  return put_out(errctx, first, out);
}

int cx_lc_spec2category(int* errctx, const char* spec, int category, char* out, const char* reg) {
  (void)reg;
  if (!spec || !out) {
    cx_set_error(errctx, CX_E_NULLARG);
    return -1;
  }
  // Here 1 to 6 follow the keyword table and not the CX_LC_ numbers: 3 picks CX_TIME, whereas
  // CX_LC_COLLATE is 3.
  if (category < 1 || category > 6) {
    cx_set_error(errctx, CX_E_INVAL);
    return -1;
  }
  std::vector<Entry> entries;
  bool trailing;
  if (!starts_with_keyword(spec) || !parse_long(spec, &entries, false, &trailing))
    return fail7(errctx);
  for (const Entry& e : entries)
    if (e.keyword == category - 1)
      return put_out(errctx, std::string(e.start, e.end - e.start), out);
  return fail7(errctx);
}

int cx_lc_fname2lc_spec(int* errctx, const char* fname, char* out, const char* dir) {
  if (!fname || !out) {
    cx_set_error(errctx, CX_E_NULLARG);
    return -1;
  }
  auto exists = [&](const std::string& f) {
    FILE* s = nullptr;
    if (dir) {
      std::string path = std::string(dir) + "\\" + f;
      if (path.size() < kOutMax) s = cx_c_fopen(path.c_str(), "r");
    } else {
      // A throwaway error cell, so a failed search does not touch errctx; the caller of this check
      // reports CX_E_NOTFOUND instead.
      int dummy = 0;
      s = cx_open_libfile_c(&dummy, f.c_str(), "lc", "11");
    }
    if (s) fclose(s);
    return s != nullptr;
  };
  // Converts the one file name at f and leaves *end behind it, so the long form can go on from
  // there. If the file opens, en_us\0352.lco gives en_US.850.
  auto one = [&](const char* f, const char** end, std::string* spec) {
    std::string lt, mod;
    unsigned num;
    if (fname_pieces(errctx, f, &lt, &num, &mod, end) != 0) {
      cx_set_error(errctx, CX_E_INCOMPLETE);
      return false;
    }
    std::string file(f, *end - f);
    if (!exists(file)) {
      cx_set_error(errctx, CX_E_NOTFOUND);
      return false;
    }
    *spec = lt + "." + std::to_string(num) + (mod.empty() ? "" : "@" + mod);
    return true;
  };
  std::string text;
  if (keyword_at(fname) < 0) {
    const char* end;
    if (!one(fname, &end, &text)) return -1;
    if (*end) return fail7(errctx);
    return put_out(errctx, text, out);
  }
  const char* p = fname;
  // parse_long does not fit, since the values here are file names; the same rules on repeated
  // keywords and separators are applied by hand.
  bool seen[6] = {};
  for (;;) {
    int k = keyword_at(p);
    if (k < 0 || seen[k]) return fail7(errctx);
    seen[k] = true;
    p += strlen(kSpecKeywords[k]);
    if (strncmp(p, " = ", 3) != 0) return fail7(errctx);
    p += 3;
    std::string spec;
    const char* end;
    if (!one(p, &end, &spec)) return -1;
    if (!text.empty()) text += " ; ";
    text += kSpecKeywords[k];
    text += " = ";
    text += spec;
    p = end;
    if (*p == '\0') break;
    if (strncmp(p, " ; ", 3) != 0) return fail7(errctx);
    p += 3;
    if (*p == '\0') break;
  }
  return put_out(errctx, text, out);
}

}  // extern "C"
