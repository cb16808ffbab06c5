// The locale library behind the client locale set-up: loading a locale by
// name (from its locale object files, or the operating system's locale),
// short names, code-set numbers, message directories and the character
// tests of the client locale.
#include "base/loc_backend.h"

#include <string.h>

#include <string>

#include "base/char_tables.h"
#include "base/loc_hooks.h"
#include "locale/cx_ctype.h"
#include "locale/cx_errors.h"
#include "locale/cx_hooks.h"
#include "locale/cx_registry.h"
#include "locale/cx_setlocale.h"

#include "locale/cx_cv.h"

namespace {

// Adapts the locale library to the loc_backend table through which the client set-up reaches it.
// Each adapter prepares the library's arguments, makes the call and reduces the result to the
// table's conventions, such as 0 or a positive error number, or 0 or -1. Both load and short_name
// first resolve a name to its object file through object_file. The adapters that test characters
// or convert text clear the object's error field after use, so that one call's error is not taken
// for the next one's. The constant table at the end is what the rest of the program receives.
const char* const kKeys[6] = {"CX_CTYPE",    "CX_COLLATE", "CX_NUMERIC",
                              "CX_MONETARY", "CX_TIME",    "CX_MESSAGES"};

void cache_registry() {
  int err = 0;
  cx_cache_registry(&err, nullptr);
}

// The locale object file name of a specification, or "".
std::string object_file(const std::string& spec) {
  char fname[512];
  int err = 0;
  // An empty specification and a failed lookup both give "", which callers read as "no object
  // file".
  if (spec.empty() || cx_lc_spec2lc_fname(&err, spec.c_str(), fname, nullptr, nullptr) != 0)
    return "";
  return fname;
}

int has_object_file(const char* name) { return name && !object_file(name).empty() ? 1 : 0; }

// The value of one keyword of a composite text (at most 36 characters).
std::string composite_value(const std::string& text, const char* key) {
  // The search includes the " = " that loc_composite_text writes after a key, and the value ends
  // at " ;". From "CX_CTYPE = en_US.819 ; " the key CX_CTYPE gives "en_US.819".
  std::string k = std::string(key) + " = ";
  size_t at = text.find(k);
  if (at == std::string::npos) return "";
  at += k.size();
  size_t end = text.find(" ;", at);
  std::string v = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  return v.substr(0, 36);
}

int load(const char* text, int force_os, cx_locale** out, int from_file[6]) {
  std::string t = text;
  std::string load_text;
  if (t.find("CX_CTYPE") == std::string::npos) {
    std::string f = force_os ? "" : object_file(t);
    // One plain name serves all six categories. Without an object file, or with force_os set, it
    // gets the operating-system prefix: "en_US.819" becomes "os/en_US.819".
    load_text = f.empty() ? "os/" + t : f;
    for (int i = 0; i < 6; i++) from_file[i] = f.empty() ? 0 : 1;
  } else {
    std::string values[6];
    const char* ptrs[6];
    for (int i = 0; i < 6; i++) {
      // Each category is resolved on its own, so one composite can mix object files with "os/"
      // names.
      std::string v = composite_value(t, kKeys[i]);
      std::string f = force_os ? "" : object_file(v);
      values[i] = f.empty() ? "os/" + v : f;
      from_file[i] = f.empty() ? 0 : 1;
      ptrs[i] = values[i].c_str();
    }
    char composite[2048];
    loc_composite_text(ptrs, composite, sizeof composite);
    load_text = composite;
  }
  cx_locale* loc = nullptr;
  if (cx_create_null_locale_4(&loc) != 0) return loc && loc->error ? loc->error : CX_E_NOMEM;
  char* r = cx_setlocale_4(loc, CX_LC_ALL, load_text.c_str());
  int err = loc->error;
  // CX_E_MIXEDCS counts as a failure even when a result string came back. On success the caller
  // owns the locale and releases it through unload.
  if (r != nullptr && err != CX_E_MIXEDCS) {
    cx_destroystring(r);
    loc->error = 0;
    *out = loc;
    return 0;
  }
  if (r != nullptr) cx_destroystring(r);
  cx_destroy_locale(loc);
  // A failure without an error number must not come out as 0, so it is reported as 8, which
  // loc_map_status turns into LOC_ERR_LOAD.
  return err != 0 ? err : 8;
}

void unload(cx_locale* loc) { cx_destroy_locale(loc); }

int short_name(const char* name, char* out, size_t size) {
  std::string f = object_file(name ? name : "");
  if (f.empty()) return -1;
  char lang_terr[64] = {}, codeset[64] = {}, modifier[64] = {}, spec[256] = {};
  int err = 0;
  // The file name is taken apart and a specification built from the pieces, so spellings that
  // resolve to the same file get the same short form.
  if (cx_lc_fname2lc_pieces(&err, f.c_str(), lang_terr, codeset, modifier) != 0) return -1;
  if (cx_lc_pieces2lc_spec(&err, lang_terr, codeset, modifier[0] ? modifier : nullptr, spec) != 0)
    return -1;
  size_t n = strlen(spec);
  // The terminator counts: a 64-byte buffer takes 63 characters, and a longer result leaves out
  // untouched.
  if (n + 1 > size) return -1;
  memcpy(out, spec, n + 1);
  return 0;
}

int codeset(const char* spec, unsigned* number) {
  int err = 0;
  unsigned n = cx_lc_spec2cs_num(&err, spec, nullptr);
  if (n == CX_CS_BAD) return -1;
  *number = n;
  return 0;
}

int msg_dname(const char* spec, char* out, size_t size) {
  char d[64] = {};
  int err = 0;
  if (cx_lc_spec2msg_dname(&err, spec, d, nullptr, nullptr) != 0) return -1;
  size_t n = strlen(d);
  if (n == 0 || n + 1 > size) return -1;
  memcpy(out, d, n + 1);
  return 0;
}

int char_len(cx_locale* loc, const unsigned char* s, size_t n) {
  // The library takes an int length, so a larger size_t is clamped instead of wrapping to a
  // negative number.
  int len = _qmx_cx_full_mblen(loc, reinterpret_cast<const char*>(s),
                               n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n));
  loc->error = 0;
  return len;
}

// Class bits of the client tables for one character of the locale, with
// CC_ALPHA for a letter that has no case.
int char_class(cx_locale* loc, const unsigned char* s, int len) {
  unsigned m = _qmx_cx_im_ismctype(loc, reinterpret_cast<const char*>(s), len, 0xFFFFu);
  loc->error = 0;
  int bits = 0;
  if (m & CX_UPPER) bits |= CC_UPPER;
  if (m & CX_LOWER) bits |= CC_LOWER;
  // CC_ALPHA is for caseless letters; an upper-case letter gets CC_UPPER without it.
  if ((m & CX_ALPHA) && !(m & (CX_UPPER | CX_LOWER))) bits |= CC_ALPHA;
  if (m & CX_DIGIT) bits |= CC_DIGIT;
  if (m & CX_SPACE) bits |= CC_SPACE;
  if (m & CX_PUNCT) bits |= CC_PUNCT;
  if (m & CX_CNTRL) bits |= CC_CNTRL;
  if (m & CX_XDIGIT) bits |= CC_XDIGIT;
  if (m & CX_PRINT) bits |= CC_PRINT;
  return bits;
}

int char_lower(cx_locale* loc, const unsigned char* s, int len, unsigned char* out, int size) {
  // The call below is given no output size, so a buffer under 4 bytes is refused beforehand.
  if (size < 4) return -1;
  int r =
      _qmx_cx_im_tomlower(loc, reinterpret_cast<char*>(out), reinterpret_cast<const char*>(s), len);
  loc->error = 0;
  // The result packs two numbers: the part above the low byte must equal len, and the low byte is
  // returned. With len 1, 0x101 gives 1 and 0x201 gives -1.
  if (r <= 0 || (r >> 8) != len) return -1;
  return r & 0xff;
}

// The object converting from b to a: 0 (*out null when the code sets are
// equal), or the library's error.
int cv_load(const char* a, const char* b, cx_cv_object** out) {
  cx_cv_object* cv = nullptr;
  int rc = cx_cv_load(&cv, a, b, nullptr, nullptr);
  if (rc >= 0) {
    *out = rc == 1 ? cv : nullptr;
    return 0;
  }
  // The error is read here because the object may be unloaded on the next line.
  int err = cv != nullptr ? cv->error : 8;
  if (cv != nullptr && !cx_cv_is_fallback(cv)) cx_cv_unload(cv);
  *out = nullptr;
  return err != 0 ? err : 8;
}

void cv_unload(cx_cv_object* cv) {
  if (cv != nullptr && !cx_cv_is_fallback(cv)) cx_cv_unload(cv);
}

int convert(cx_cv_object* cv, const char* in, size_t n, char* out, size_t size, size_t* in_used,
            size_t* out_used) {
  const char* ip = in;
  int il = n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n);
  char* op = out;
  int left = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
  int lossy = 0;
  // The call moves ip and op forward, so the differences below report progress even when the
  // conversion stops early.
  int rc = cx_miconv(cv, &ip, &il, &op, &left, &lossy);
  *in_used = static_cast<size_t>(ip - in);
  *out_used = static_cast<size_t>(op - out);
  if (rc == 0) return 0;
  int err = cv->error;
  cv->error = 0;
  return err != 0 ? err : 13;
}

double growth(cx_cv_object* cv) { return cx_iconv_expansion(cv); }

// The initialisers are positional and must follow the field order of loc_backend.
const loc_backend kBackend = {
    cache_registry, load,     unload,     has_object_file, short_name,
    codeset,        cv_load,  cv_unload,  convert,         growth,
    msg_dname,      char_len, char_class, char_lower,      loc_register_callbacks};

}  // namespace

extern "C" const loc_backend* loc_library_backend(void) { return &kBackend; }
