// Fuzz target of the environment file's values and of ENVIGNORE: the input
// is the ENVIGNORE value up to the first newline, then the contents of the
// installation's "etc/quelmara.rc".  The file goes through this process's
// one scratch file (env_init reads only files), the table is built again,
// and every value read is checked and put into the list sent to the server.
// A name that ENVIGNORE lists keeps its built-in default.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/env.h"
#include "base/locale_setup.h"
#include "base/thread_block.h"
#include "fuzz/support/fuzz_setting.h"
#include "fuzz/support/fuzz_support.h"

namespace {

std::string scratch_dir;
std::string rc_file;

void remove_scratch() {
  if (scratch_dir.empty()) return;
  unlink(rc_file.c_str());
  rmdir((scratch_dir + "/etc").c_str());
  rmdir(scratch_dir.c_str());
}

// A scratch installation directory holding only etc/, which is also the
// home directory (without a ".quelmara"), so that only the input is read.
bool make_scratch() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tq_envfile.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  scratch_dir = pattern;
  rc_file = scratch_dir + "/etc/quelmara.rc";
  atexit(remove_scratch);
  if (mkdir((scratch_dir + "/etc").c_str(), 0700) != 0) return false;
  return setenv("QUELMARADIR", scratch_dir.c_str(), 1) == 0 &&
         setenv("HOME", scratch_dir.c_str(), 1) == 0;
}

// The scratch file stays open for the whole run; each input replaces its
// contents.
bool write_file(const char* data, size_t size) {
  static int fd = open(rc_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  off_t at = 0;
  while (size > 0) {
    ssize_t n = pwrite(fd, data, size, at);
    if (n <= 0) return false;
    data += n, size -= static_cast<size_t>(n), at += n;
  }
  return ftruncate(fd, at) == 0;
}

// The names ENVIGNORE lists, split as env_init splits them.
std::vector<std::string> ignored_names(const std::string& all) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= all.size()) {
    size_t colon = all.find(':', start);
    if (colon == std::string::npos) colon = all.size();
    if (colon > start) out.push_back(all.substr(start, colon - start));
    start = colon + 1;
  }
  return out;
}

// Names whose values the locale defaults may push under DBNLS.
bool locale_category(const char* name) { return strncmp(name, "LC_", 3) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tq_fuzz_setting* envignore = [] {
    tq_fuzz_require(loc_ensure() == 0, "the client locale did not start");
    tq_fuzz_require(make_scratch(), "no scratch installation directory");
    for (int i = 0; env_known_vars[i].name != nullptr; i++) {
      // Only the file decides; the process environment would hide it.
      const char* n = env_known_vars[i].name;
      if (strcmp(n, "QUELMARADIR") != 0) unsetenv(n);
    }
    return new tq_fuzz_setting("ENVIGNORE");
  }();
  if (size == 0) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* newline = static_cast<const char*>(memchr(bytes, '\n', size));
  size_t head = newline ? static_cast<size_t>(newline - bytes) : 0;
  std::string ignore(bytes, head);
  ignore = ignore.c_str();  // a setting is a C string
  const char* file = newline ? newline + 1 : bytes;
  size_t file_size = static_cast<size_t>(bytes + size - file);
  if (!write_file(file, file_size)) return 0;

  if (ignore.empty()) {
    envignore->unset();
  } else {
    envignore->set(ignore.c_str());
  }
  env_reset();
  if (env_init() != 0) return 0;

  lib_thread_block* b = lib_thread_block_get();
  for (const std::string& name : ignored_names(ignore)) {
    for (int i = 0; i < b->env_count; i++) {
      const env_entry& e = b->env_table[i];
      if (name != e.name || locale_category(e.name)) continue;
      // Only the built-in default: no file may set an ignored name.
      if (e.head == nullptr || e.head->older != nullptr) __builtin_trap();
    }
  }
  // Every value read is one line of the file.
  for (int i = 0; i < b->env_count; i++) {
    for (const env_node* n = b->env_table[i].head; n != nullptr; n = n->older) {
      if (n->value != nullptr && strchr(n->value, '\n') != nullptr) __builtin_trap();
    }
  }
  env_list list{};
  if (env_database_list(&list, "fuzzdb") == 0) env_list_free(&list);
  env_nls_mode();
  envignore->unset();
  return 0;
}
