// Fuzz target of the engine's SQL reading: statement splitting, the
// tokenizer, the statement parsers and the rewriting into SQLite, run
// against one database in a scratch data directory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "server/engine.h"
#include "server/fuzz/scratch_database.h"

namespace {

struct Fixture {
  tqsfuzz::ScratchDatabase scratch{
      "create table t (a integer, b char(10), c decimal(8,2), d date)"};
  tqs::Session session{*scratch.store, "fuzzer"};
  Fixture() {
    if (session.execute("database fz").sqlcode) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  return tqsfuzz::entropic_off(argc, argv);
}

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
    if (tqsfuzz::names_a_database(toks)) continue;
    tqs::Result r = fx.session.execute(stmt);
    if (r.sqlcode > 0 && r.sqlcode != 100) std::abort();
    if (fx.session.in_transaction()) fx.session.execute("rollback work");
  }
  return 0;
}
