// A recording fake of the runtime for the schema module's tests: it takes
// the module's catalog calls (statements and cursors by name), records
// every statement text it is sent, answers scripted texts with scripted
// rows or errors, and passes every other text to a stand-in server session
// (the server's engine in process), so that the rows are what the server
// stores for the fixture database.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "schema/catalog.h"
#include "server/engine.h"

namespace schema_test {

struct scripted_reply {
  std::string match;  // the whole text, or a part of it (contains)
  bool whole = true;
  int sqlcode = 0;  // at PREPARE when prepare_error, else at run
  bool prepare_error = false;
  std::vector<tqs::Row> rows;
  std::string warnings;  // sqlwarn for a DATABASE statement
};

class FakeCatalog {
 public:
  // Installs the fake as the module's catalog table (fresh state).
  FakeCatalog();
  ~FakeCatalog();
  FakeCatalog(const FakeCatalog&) = delete;
  FakeCatalog& operator=(const FakeCatalog&) = delete;

  // The server behind the unscripted texts (none: they fail with -1).
  void attach(tqs::Session* session) { session_ = session; }
  void script(const scripted_reply& r) { scripts_.push_back(r); }
  void clear_scripts() { scripts_.clear(); }
  // Every text sent, in order.
  const std::vector<std::string>& texts() const { return texts_; }
  bool sent(const std::string& part) const;
  int open_cursors() const;
  int set_options_calls = 0;

  // --- the catalog table's calls ---
  int prepare(const char* name, const char* text);
  int execute(const char* name, const cat_vars* in, cat_vars* out);
  int declare(const char* cursor, const char* statement);
  int open(const char* cursor, const cat_vars* in);
  int fetch(const char* cursor, cat_vars* out);
  int close(const char* cursor);
  int free(const char* name);
  int select_into(const char* text, const cat_vars* in, cat_vars* out);
  int run_text(const char* text);

  static FakeCatalog* current;

 private:
  struct cursor_state {
    std::string statement;
    std::vector<tqs::Row> rows;
    size_t next = 0;
    bool open = false;
  };
  int run(const std::string& text, const cat_vars* in, tqs::Result* r);
  const scripted_reply* find_script(const std::string& text) const;

  tqs::Session* session_ = nullptr;
  std::vector<scripted_reply> scripts_;
  std::vector<std::string> texts_;
  std::map<std::string, std::string> statements_;
  std::map<std::string, cursor_state> cursors_;
};

}  // namespace schema_test
