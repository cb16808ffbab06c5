// Catalog path search under the installation tree (QUELMARADIR): the
// message language (DBLANG, or LANG under DBNLS) and the client locale pick
// the directory.  A language or locale text holding "..", '/' or '\' is not
// used, so that no setting can lead the search outside the tree's message
// directories.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/env.h"
#include "base/locale_setup.h"
#include "base/msg.h"
#include "base/thread_block.h"
#include "base/thread_status.h"

namespace {

enum { kPartMax = 127, kNameAndBaseLimit = 102 };

bool unsafe_part(const char* s) {
  return strstr(s, "..") != nullptr || strchr(s, '/') != nullptr || strchr(s, '\\') != nullptr;
}

// A language or locale text: usable, unset (null), or refused.
struct part {
  const char* text = nullptr;
  bool refused = false;
};

part make_part(const char* s) {
  part p;
  if (s == nullptr || strlen(s) > kPartMax) return p;
  if (unsafe_part(s)) {
    p.refused = true;
    return p;
  }
  p.text = s;
  return p;
}

const char* message_language(lib_thread_block* b) {
  if (b->msg_lang) return b->msg_lang;
  const char* m = env_get("DBLANG");
  if (m == nullptr && env_nls_mode() != 0) m = env_get("LANG");
  if (m != nullptr) b->msg_lang = strdup(m);
  return b->msg_lang;
}

}  // namespace

extern "C" const char* msg_find_path(const char* file, const char* locale) {
  thread_status* ts = thread_status_get();
  if (ts == nullptr || file == nullptr) return nullptr;
  lib_thread_block* b = lib_thread_block_get();
  if (ts->quelmaradir == nullptr) {
    const char* d = env_get("QUELMARADIR");
    ts->quelmaradir = strdup(d ? d : "");
    if (ts->quelmaradir == nullptr) return nullptr;
  }
  std::string base = ts->quelmaradir;
  if (strlen(file) + base.size() >= kNameAndBaseLimit) return nullptr;
  char* out = ts->catalog.path;
  out[0] = '\0';
  if (*file == '\0' || unsafe_part(file)) return out;
  if (!base.empty() && base.back() != '/') base += '/';

  part m = locale ? part{} : make_part(message_language(b));
  part c = make_part(locale ? locale : env_get("CLIENT_LOCALE"));

  auto try_path = [&](const std::string& p) {
    if (p.size() >= MSG_PATH_MAX) return false;
    if (file_access_converted(p.c_str(), 4) != 0) return false;
    memcpy(out, p.c_str(), p.size() + 1);
    return true;
  };
  // Candidates that use a part: tried as base + file when it is unset,
  // skipped when it was refused.
  auto with_part = [&](const part& x, const std::string& before, const std::string& after) {
    if (x.refused) return false;
    if (x.text == nullptr) return try_path(base + file);
    return try_path(before + x.text + after);
  };
  auto with_dname = [&](const part& x) {
    if (x.refused) return false;
    if (x.text == nullptr) return try_path(base + file);
    char dname[64];
    if (loc_msg_dname(x.text, dname, sizeof dname) != 0) return false;
    return try_path(base + "msg/" + dname + "/" + file);
  };

  const std::string tail = std::string("/") + file;
  if (with_part(m, base + "msg/", tail)) return out;
  if (with_part(m, base, tail)) return out;
  if (with_dname(m)) return out;
  if (with_dname(c)) return out;
  if (with_part(c, base + "msg/", tail)) return out;
  if (with_part(m, base + "msg/", tail)) return out;
  if (with_part(m, base, tail)) return out;
  if (try_path(base + "msg/en_us/0333/" + file)) return out;
  if (try_path(base + "msg/en_US.8859-1/" + file)) return out;
  if (try_path(base + "msg/" + file)) return out;
  if (try_path(base + "msg/english/" + file)) return out;
  out[0] = '\0';
  return out;
}

extern "C" const char* msg_find_path_default(const char* file) {
  return msg_find_path(file, nullptr);
}
