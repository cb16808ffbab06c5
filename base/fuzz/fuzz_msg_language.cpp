// Fuzz target of the message language settings: the first byte picks
// DBLANG, LANG under DBNLS or CLIENT_LOCALE, and the catalog asked for;
// the rest is the setting's value.  Whatever the value, the catalog path
// found lies under the installation tree, fits its buffer and never climbs
// out of the tree; a path found gives a message that reads.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/env.h"
#include "base/locale_setup.h"
#include "base/msg.h"
#include "base/thread_status.h"
#include "fuzz/support/fuzz_setting.h"
#include "fuzz/support/fuzz_support.h"

namespace {

const char* const kSettings[] = {"DBLANG", "LANG", "CLIENT_LOCALE"};
const int kSettingCount = 3;

// Catalog files and a message number each holds.
struct catalog_case {
  const char* file;
  int number;
};
const catalog_case kCatalogs[] = {{"sql.iem", 100}, {"tooltext.iem", 19112}, {"os.iem", 1}};
const int kCatalogCount = 3;

// The settings, changed in place (no allocation per input).
tq_fuzz_setting* setting[kSettingCount];
tq_fuzz_setting* nls;

void clear_settings() {
  for (tq_fuzz_setting* s : setting) s->unset();
  nls->unset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string tree = [] {
    tq_fuzz_require(loc_ensure() == 0, "the client locale did not start");
    const char* dir = getenv("QUELMARADIR");
    tq_fuzz_require(dir != nullptr && *dir != '\0', "QUELMARADIR is not set");
    for (int i = 0; i < kSettingCount; i++) setting[i] = new tq_fuzz_setting(kSettings[i]);
    nls = new tq_fuzz_setting("DBNLS");
    msg_reset();
    tq_fuzz_require(
        msg_find_path("sql.iem", nullptr) != nullptr && *msg_find_path("sql.iem", nullptr) != '\0',
        "the message catalogs are not in the installation tree");
    return std::string(dir);
  }();
  if (size < 1) return 0;
  int pick = data[0] % kSettingCount;
  const catalog_case& cat = kCatalogs[(data[0] / kSettingCount) % kCatalogCount];
  std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  value = value.c_str();  // a setting is a C string
  if (value.size() > 512) value.resize(512);

  clear_settings();
  msg_reset();  // the language is read once per thread
  if (pick == 1) nls->set("1");
  setting[pick]->set(value.c_str());

  const char* path = msg_find_path(cat.file, nullptr);
  if (path != nullptr && *path != '\0') {
    size_t n = strnlen(path, MSG_PATH_MAX);
    if (n >= MSG_PATH_MAX) __builtin_trap();  // not terminated in its buffer
    if (strncmp(path, tree.c_str(), tree.size()) != 0) __builtin_trap();  // outside the tree
    if (strstr(path + tree.size(), "..") != nullptr) __builtin_trap();    // climbs out
    char text[512];
    text[0] = '\0';
    msg_get(cat.number, text, sizeof text);
    if (memchr(text, '\0', sizeof text) == nullptr) __builtin_trap();
  }
  clear_settings();
  msg_reset();
  return 0;
}
