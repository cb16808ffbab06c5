// env_get and the per-thread table of configuration-file values.
#include "base/env.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/client_state.h"
#include "base/config_file.h"
#include "base/thread_block.h"
#include "oslib/nt_home.h"
#include "platform/native_path.h"

namespace {

// Answers settings from the process environment first and then from a per-thread table built on
// first use. Each table entry is a stack of values: the built-in default goes in first, then the
// system file's value, then the user's, and the head is the one that counts. Under DBNLS the
// locale categories are completed last, which can also change the process environment. Building
// creates the client state, which may call back into env_get, so env_init has to cope with being
// entered twice.
thread_local std::string last_system_path;
thread_local std::string last_user_path;

// The order must match the bits array in flag_of, which pairs the two by index.
const char* const kLocaleNames[] = {"LANG",       "LC_COLLATE", "LC_CTYPE", "LC_MONETARY",
                                    "LC_NUMERIC", "LC_TIME",    "DBNLS"};

bool is_nls_value(const char* v, size_t n) { return n == 1 && (v[0] == '1' || v[0] == '2'); }

// Compares by length because names from a file are slices without a NUL; the match is exact,
// including case.
env_entry* find_entry(lib_thread_block* b, const char* name, size_t len) {
  for (int i = 0; i < b->env_count; i++) {
    const char* n = b->env_table[i].name;
    if (strlen(n) == len && memcmp(n, name, len) == 0) return &b->env_table[i];
  }
  return nullptr;
}

// Node and text share one allocation, so a single free releases both. Older values stay below the
// new head, so pointers already returned by env_get remain valid until the table is freed.
int push_value(env_entry* e, const char* value, size_t len) {
  auto* node = static_cast<env_node*>(malloc(sizeof(env_node) + len + 1));
  if (node == nullptr) return ENV_NOMEM;
  memcpy(node->text, value, len);
  node->text[len] = '\0';
  node->value = node->text;
  node->older = e->head;
  e->head = node;
  return 0;
}

// A null value marks a variable as unset, which differs from one set to an empty text.
int push_null(env_entry* e) {
  auto* node = static_cast<env_node*>(malloc(sizeof(env_node) + 1));
  if (node == nullptr) return ENV_NOMEM;
  node->text[0] = '\0';
  node->value = nullptr;
  node->older = e->head;
  e->head = node;
  return 0;
}

struct load_ctx {
  lib_thread_block* block;
  const std::vector<std::string>* ignore;
  int* flags;
};

int flag_of(const char* name, size_t len) {
  static const int bits[] = {ENV_FLAG_LANG,        ENV_FLAG_LC_COLLATE, ENV_FLAG_LC_CTYPE,
                             ENV_FLAG_LC_MONETARY, ENV_FLAG_LC_NUMERIC, ENV_FLAG_LC_TIME,
                             ENV_FLAG_DBNLS};
  for (int i = 0; i < 7; i++) {
    if (strlen(kLocaleNames[i]) == len && memcmp(kLocaleNames[i], name, len) == 0) return bits[i];
  }
  return 0;
}

int load_line(void* vctx, const char* name, size_t nlen, const char* value, size_t vlen) {
  auto* ctx = static_cast<load_ctx*>(vctx);
  if (nlen == 0) return 0;
  for (const std::string& ign : *ctx->ignore) {
    if (ign.size() == nlen && memcmp(ign.data(), name, nlen) == 0) return 0;
  }
  int flag = flag_of(name, nlen);
  // An empty locale setting is passed over, so it neither hides an earlier value nor sets the
  // flag; other variables may be set to empty.
  if (flag != 0 && vlen == 0) return 0;
  env_entry* e = find_entry(ctx->block, name, nlen);
  // Names outside the built-in list are ignored without an error.
  if (e == nullptr) return 0;
  if (push_value(e, value, vlen) != 0) return ENV_NOMEM;
  if (flag == ENV_FLAG_DBNLS) {
    if (is_nls_value(value, vlen)) *ctx->flags |= flag;
  } else {
    *ctx->flags |= flag;
  }
  return 0;
}

// A file that is absent, refused or has no usable path counts as having no settings; a non-zero
// result comes only from load_line running out of memory.
int load_file(const std::string& path, bool owner_only, load_ctx* ctx) {
  char native[4096];
  if (pf_native_path(path.c_str(), native, sizeof native) != 0) return 0;
  std::string data;
  if (cfg_read_file(native, owner_only, &data) != CFG_READ_OK) return 0;
  return cfg_parse(data.data(), data.size(), load_line, ctx);
}

const char* table_value(lib_thread_block* b, const char* name) {
  env_entry* e = find_entry(b, name, strlen(name));
  return e && e->head ? e->head->value : nullptr;
}

// Fills the locale categories when DBNLS is on.
int locale_defaults(lib_thread_block* b, int flags) {
  static const struct {
    const char* name;
    int bit;
  } cats[] = {{"LC_COLLATE", ENV_FLAG_LC_COLLATE},
              {"LC_CTYPE", ENV_FLAG_LC_CTYPE},
              {"LC_MONETARY", ENV_FLAG_LC_MONETARY},
              {"LC_NUMERIC", ENV_FLAG_LC_NUMERIC},
              {"LC_TIME", ENV_FLAG_LC_TIME}};
  std::string lang;
  const char* env_lang = getenv("LANG");
  if (env_lang && *env_lang) {
    lang = env_lang;
  } else if (flags & ENV_FLAG_LANG) {
    const char* v = table_value(b, "LANG");
    if (v && *v) lang = v;
  }
  for (const auto& c : cats) {
    const char* env_v = getenv(c.name);
    std::string chosen;
    // A category set in a file but not in the environment keeps its file value. Otherwise LANG or
    // en_US.819 is pushed; when the environment holds a non-empty value, that one still wins in
    // env_get.
    if (!(env_v && *env_v) && (flags & c.bit)) {
      const char* v = table_value(b, c.name);
      chosen = v ? v : "";
    } else {
      chosen = lang.empty() ? "en_US.819" : lang;
      env_entry* e = find_entry(b, c.name, strlen(c.name));
      if (e == nullptr || push_value(e, chosen.data(), chosen.size()) != 0) return ENV_NOMEM;
    }
    // An empty environment variable would hide the table's value, since getenv finds it. With
    // LC_TIME empty and LANG de_DE.819, LC_TIME becomes de_DE.819 for the whole process.
    if (env_v && *env_v == '\0') {
      if (env_put(c.name, chosen.c_str()) != 0) return ENV_NOMEM;
    }
  }
  return 0;
}

// Ends the life of every text env_get returned from this table. The null pointer lets env_init
// build anew.
void free_table(lib_thread_block* b) {
  for (int i = 0; i < b->env_count; i++) {
    env_node* n = b->env_table[i].head;
    while (n) {
      env_node* older = n->older;
      free(n);
      n = older;
    }
  }
  free(b->env_table);
  b->env_table = nullptr;
  b->env_count = 0;
}

}  // namespace

extern "C" int env_init(void) {
  lib_thread_block* b = lib_thread_block_get();
  if (b->env_table != nullptr) return 0;
  if (b->released) return ENV_NOMEM;
  // client_state_get also returns null when the locale set-up fails although the state exists; the
  // peek limits this failure to a state that could not be created.
  if (client_state_get() == nullptr && client_state_peek() == nullptr) return ENV_NOMEM;
  // Creating the client state may have built the table through a nested
  // env_get (locale set-up reads the environment).
  if (b->env_table != nullptr) return 0;

  auto* table = static_cast<env_entry*>(calloc(ENV_KNOWN_COUNT, sizeof(env_entry)));
  if (table == nullptr) return ENV_NOMEM;
  // Attached before the files are read, because load_line looks its entries up through the block.
  b->env_table = table;
  b->env_count = 0;
  for (int i = 0; b->env_known[i].name != nullptr; i++) {
    env_entry* e = &table[b->env_count++];
    e->name = b->env_known[i].name;
    e->head = nullptr;
    int rc = b->env_known[i].default_value ? push_value(e, b->env_known[i].default_value,
                                                        strlen(b->env_known[i].default_value))
                                           : push_null(e);
    // The count already includes the failed entry, whose head is still null, so free_table can
    // release a half-built table.
    if (rc != 0) {
      free_table(b);
      return ENV_NOMEM;
    }
  }

  std::vector<std::string> ignore;
  if (const char* ig = getenv("ENVIGNORE")) {
    std::string all = ig;
    size_t start = 0;
    // Empty pieces are skipped: "DBNLS::LANG" gives DBNLS and LANG. The names are ignored in both
    // files, but not in the process environment.
    while (start <= all.size()) {
      size_t colon = all.find(':', start);
      if (colon == std::string::npos) colon = all.size();
      if (colon > start) ignore.push_back(all.substr(start, colon - start));
      start = colon + 1;
    }
  }

  int flags = 0;
  load_ctx ctx{b, &ignore, &flags};

  const char* dir = getenv("QUELMARADIR");
  std::string system_path = std::string(dir ? dir : "/usr/quelmara") + "\\" + "etc/quelmara.rc";
  last_system_path = system_path;
  // The system file goes first so that the user's values land on top of it.
  int rc = load_file(system_path, false, &ctx);
  if (rc == 0) {
    // The user's own file, in the real home directory; it must belong to
    // the user and be writable by nobody else, since it can redirect
    // connections and message catalogs.
    char home[4096];
    if (nt_user_home(home, sizeof home) == 0) {
      std::string user_path = home;
      if (!user_path.empty() && user_path.back() != '/') user_path += '/';
      user_path += ".quelmara";
      last_user_path = user_path;
      rc = load_file(user_path, true, &ctx);
    } else {
      last_user_path.clear();
    }
  }
  b->env_status = rc;
  if (rc != 0) return ENV_NOMEM;

  const char* nls = getenv("DBNLS");
  if (nls && is_nls_value(nls, strlen(nls))) flags |= ENV_FLAG_DBNLS;
  if (flags & ENV_FLAG_DBNLS) {
    rc = locale_defaults(b, flags);
    b->env_status = rc;
    if (rc != 0) return rc;
  }
  return 0;
}

extern "C" const char* env_get(const char* name) {
  if (name == nullptr) return nullptr;
  lib_thread_block* b = lib_thread_block_get();
  // This comes before getenv because the build may replace empty locale variables in the
  // environment. Its result is not needed: getenv can answer without a table.
  if (b->env_table == nullptr) env_init();
  const char* v = getenv(name);
  if (v != nullptr) return v;
  return table_value(b, name);
}

// A null value stores "NAME=", which sets the variable to empty rather than removing it. The 2
// extra bytes hold the '=' and the NUL.
extern "C" int env_put(const char* name, const char* value) {
  if (name == nullptr) return ENV_NOMEM;
  size_t nlen = strlen(name);
  size_t vlen = value ? strlen(value) : 0;
  auto* text = static_cast<char*>(malloc(nlen + vlen + 2));
  if (text == nullptr) return ENV_NOMEM;
  memcpy(text, name, nlen);
  text[nlen] = '=';
  if (value) memcpy(text + nlen + 1, value, vlen);
  text[nlen + 1 + vlen] = '\0';
  // putenv keeps the text: it becomes part of the environment.  Every text
  // handed over is also remembered here, so that one replaced by a later
  // env_put of the same name is still accounted for.
  static auto* kept = new std::vector<char*>;
  // Recorded before putenv, so running out of memory here leaves the environment untouched, and
  // the exception does not cross the C interface.
  try {
    kept->push_back(text);
  } catch (...) {
    free(text);
    return ENV_NOMEM;
  }
  // After a failed putenv the text is not part of the environment and can be freed; after a
  // successful one it must stay allocated.
  if (putenv(text) != 0) {
    kept->pop_back();
    free(text);
    return ENV_NOMEM;
  }
  return 0;
}

extern "C" int env_nls_mode(void) {
  const char* v = env_get("DBNLS");
  // Only a one-character value counts: "2" gives 2, while "12" or an empty text gives 0.
  return v && is_nls_value(v, strlen(v)) ? v[0] - '0' : 0;
}

// The pointer holds until this thread's next table build changes the string; before the first
// build the text is empty.
extern "C" const char* env_system_file_path(void) { return last_system_path.c_str(); }
extern "C" const char* env_user_file_path(void) { return last_user_path.c_str(); }

extern "C" void env_table_release(void) { free_table(lib_thread_block_get()); }

extern "C" void env_reset(void) {
  lib_thread_block* b = lib_thread_block_get();
  free_table(b);
  b->nls_done = 0;
  b->env_status = 0;
}
