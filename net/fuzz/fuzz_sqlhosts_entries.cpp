// Fuzz target: the values of a server entry as the registry gives them,
// and what the lookup builds from them.  The input holds, one a line, the
// entry's name, PROTOCOL, HOST, SERVICE and OPTIONS values, a database
// text and a DBPATH value.  The entry is split and judged; a valid one
// becomes a connection candidate, the database text is split and made a
// local path, and DBPATH adds its candidates (no server named there has
// an entry: the store is this process's own empty scratch registry).  A
// candidate's address always ends in its protocol; every text fits its
// field.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "base/locale_setup.h"
#include "fuzz/support/fuzz_setting.h"
#include "fuzz/support/fuzz_support.h"
#include "net/srv_lookup.h"

namespace {

enum { kFields = 7 };

std::string scratch_registry;

void remove_scratch() {
  std::error_code ignored;
  if (!scratch_registry.empty()) std::filesystem::remove_all(scratch_registry, ignored);
}

// An empty registry of this process's own, so that a look-up never reads
// (or creates keys in) a store that others use.
bool make_scratch_registry() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tq_sqlhosts.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  scratch_registry = pattern;
  atexit(remove_scratch);
  return setenv("QUELMARA_REGISTRY", scratch_registry.c_str(), 1) == 0;
}

template <size_t N>
void put_field(char (&out)[N], const std::string& in) {
  size_t n = strnlen(in.c_str(), N - 1);
  memcpy(out, in.c_str(), n);
  out[n] = '\0';
}

template <size_t N>
void check_field(const char (&field)[N]) {
  if (memchr(field, '\0', N) == nullptr) __builtin_trap();  // not terminated
}

void check_candidates(const asf_candidate_list* list) {
  if (list->count < 0 || list->count > SRV_CANDIDATES_MAX) __builtin_trap();
  for (int i = 0; i < list->count; i++) {
    const asf_candidate& c = list->items[i];
    check_field(c.product);
    check_field(c.protocol);
    if (c.server == nullptr || c.database == nullptr) __builtin_trap();
    if (c.status != 0 || c.address.text == nullptr) continue;
    // The protocol is the text after the address's last '|' (a literal's
    // longer protocol is cut to the field's size).  A PROTOCOL value that
    // itself holds '|' makes an address whose protocol no driver has: the
    // connect then fails on it, so it is not judged here.
    if (strchr(c.protocol, '|') != nullptr) continue;
    std::string address = c.address.text;
    size_t bar = address.rfind('|');
    if (bar == std::string::npos) __builtin_trap();
    std::string last = address.substr(bar + 1);
    size_t n = strlen(c.protocol);
    if (last.compare(0, n, c.protocol) != 0 || (n < sizeof c.protocol - 1 && last.size() != n))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tq_fuzz_setting* dbpath = [] {
    tq_fuzz_require(loc_ensure() == 0, "the client locale did not start");
    tq_fuzz_require(make_scratch_registry(), "no scratch registry");
    return new tq_fuzz_setting("DBPATH");
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string field[kFields];
  size_t start = 0;
  for (int i = 0; i < kFields && start <= text.size(); i++) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos || i == kFields - 1) nl = text.size();
    field[i] = text.substr(start, nl - start).c_str();  // registry texts are C strings
    start = nl + 1;
  }

  sqlhosts_entry e;
  memset(&e, 0, sizeof e);
  put_field(e.name, field[0]);
  put_field(e.nettype, field[1]);
  put_field(e.host, field[2]);
  put_field(e.service, field[3]);
  put_field(e.options, field[4]);
  sqlhosts_split_nettype(&e);
  check_field(e.product);
  check_field(e.protocol);
  if (strlen(e.product) + strlen(e.protocol) > strlen(e.nettype)) __builtin_trap();
  bool valid = sqlhosts_entry_valid(&e) != 0;
  const std::string& database = field[5];

  asf_auth auth{ASF_AUTH_USER, "fuzzuser", "fuzzpass", 0, nullptr};  // no .netrc read
  auto* list = static_cast<asf_candidate_list*>(calloc(1, sizeof(asf_candidate_list)));
  if (list == nullptr) return 0;
  if (valid) {
    srv_add_candidate(&e, database.c_str(), &auth, list, nullptr, 0);
    srv_add_candidate(&e, database.c_str(), &auth, list, nullptr, SRV_DBPATH_SERVER_UNKNOWN);
  }
  // The same values as a literal address "host|service|protocol|options".
  std::string literal = field[2] + "|" + field[3] + "|" + field[1] + "|" + field[4];
  srv_add_candidate(nullptr, database.c_str(), &auth, list, literal.c_str(), 0);
  check_candidates(list);

  char server[SRV_NAME_MAX + 1], db[SRV_DB_MAX + 1];
  if (srv_split_database(database.c_str(), server, db) == 0) {
    check_field(server);
    check_field(db);
  }
  char path[SRV_DB_MAX + 1], path_server[SRV_NAME_MAX + 1];
  if (srv_local_db_path(database.c_str(), path, sizeof path, path_server, sizeof path_server) ==
      0) {
    check_field(path);
    check_field(path_server);
  }

  dbpath->set(field[6].c_str());
  if (valid) {
    e.next = nullptr;
    srv_dbpath_candidates(&e, database.c_str(), &auth, list);
    check_candidates(list);
  }
  dbpath->unset();
  srv_free_candidates(list);
  return 0;
}
