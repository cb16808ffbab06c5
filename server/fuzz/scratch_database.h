// The server fuzz targets' scratch data directory: a store with one
// logged database "fz" holding table t, made once per process and removed
// at its end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/engine.h"

namespace tqsfuzz {

struct ScratchDatabase {
  std::string dir;
  std::unique_ptr<tqs::ServerStore> store;
  // table: the CREATE TABLE statement of t.
  explicit ScratchDatabase(const char* table) {
    char tmpl[] = "/tmp/tqsfuzzXXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    store = std::make_unique<tqs::ServerStore>(dir + "/data");
    tqs::Session s(*store, "fuzzer");
    if (s.execute("create database fz with log").sqlcode) std::abort();
    if (s.execute(table).sqlcode) std::abort();
  }
  ~ScratchDatabase() {
    store.reset();
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;
};

// Whether a statement's tokens make, remove, open or close a database:
// the targets keep to the one database.
inline bool names_a_database(const std::vector<tqs::Token>& toks) {
  if (toks.empty()) return false;
  if (tqs::word_is(toks[0], "database") || tqs::word_is(toks[0], "close")) return true;
  return (tqs::word_is(toks[0], "create") || tqs::word_is(toks[0], "drop") ||
          tqs::word_is(toks[0], "rollforward") || tqs::word_is(toks[0], "start")) &&
         toks.size() > 1 && tqs::word_is(toks[1], "database");
}

// For LLVMFuzzerInitialize: each input reaches some ten thousand edges of
// the engine, and the entropic schedule's bookkeeping of them costs more
// than the runs themselves (twelve times the run time and more), so it is
// turned off unless the command line names it.  Flags are read after this.
inline int entropic_off(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char off[] = "-entropic=0";
  for (int i = 0; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-entropic=", 10) == 0) return 0;
  args.assign(*argv, *argv + *argc);
  // After the program name: flags come before the corpus directories.
  args.insert(args.begin() + (*argc > 0 ? 1 : 0), off);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

}  // namespace tqsfuzz
