// Fuzz target of the engine's SQL reading: statement splitting, the
// tokenizer, the statement parsers and the rewriting into SQLite, run
// against one database in a scratch data directory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "server/engine.h"

namespace {

struct Fixture {
  std::string dir;
  std::unique_ptr<tqs::ServerStore> store;
  std::unique_ptr<tqs::Session> session;
  Fixture() {
    char tmpl[] = "/tmp/tqsfuzzXXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    store = std::make_unique<tqs::ServerStore>(dir + "/data");
    session = std::make_unique<tqs::Session>(*store, "fuzzer");
    tqs::Result r = session->execute("create database fz with log");
    if (r.sqlcode) std::abort();
    session->execute("create table t (a integer, b char(10), c decimal(8,2), d date)");
  }
  ~Fixture() {
    session.reset();
    store.reset();
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fx;
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  int n = 0;
  for (const std::string& stmt : tqs::split_statements(text)) {
    if (++n > 8) break;
    std::vector<tqs::Token> toks;
    size_t bad = 0;
    if (!tqs::tokenize(stmt, toks, &bad)) continue;
    // Statements that make or remove database files stay out.
    if (!toks.empty() && (tqs::word_is(toks[0], "database") || tqs::word_is(toks[0], "close") ||
                          ((tqs::word_is(toks[0], "create") || tqs::word_is(toks[0], "drop")) &&
                           toks.size() > 1 && tqs::word_is(toks[1], "database"))))
      continue;
    tqs::Result r = fx.session->execute(stmt);
    if (r.sqlcode > 0 && r.sqlcode != 100) std::abort();
    if (fx.session->in_transaction()) fx.session->execute("rollback work");
  }
  return 0;
}
