// Stand-in for the code that talks to the server: an implicit connection
// that is a bare record, and counters of the releases, closes and frees the
// record code asked for.
#pragma once

#include <string>
#include <vector>

struct sql_runtime;
struct sql_stmt;

namespace sqltest {

struct FakeServer {
  int opens = 0;
  std::vector<std::string> released;  // names of released records
  std::vector<std::string> closed;
  std::vector<std::string> freed;
  int close_result = 0;
  std::vector<unsigned char> sent;  // bytes put into the stream
};

// Installs the stand-in operations; the returned record counts calls.
FakeServer& install_fake_server();
// The runtime state with the implicit connection open.
sql_runtime* connected_runtime();

}  // namespace sqltest
