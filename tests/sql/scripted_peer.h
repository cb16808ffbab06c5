// The association layer as a script for the runtime's tests: the start,
// connect, release, abort and server-info requests answer as the test
// says and remember what the runtime asked; each connection's messages go
// to a MemoryPeer that collects what is sent and plays replies back.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "sql/sqli_stream.h"
#include "tests/sql/memory_peer.h"

namespace sqltest {

struct ConnectSeen {
  int spec_kind = 0;
  std::string spec;
  int retry = 0;
  int timeout = 0;
  int auth = 0;
  std::string user, password, client_version, protocol, service;
  std::vector<std::pair<std::string, std::string>> environment;
  int item_kind = 0;
  int open_type = 0;
  int open_flags = 0;
  std::string server, database;
};

struct ScriptedServer {
  std::deque<MemoryPeer*> peers;  // each connect takes the next
  int start_calls = 0;
  int start_status = 0;
  std::vector<std::pair<std::string, std::string>> candidates;  // server, directory
  int connect_status = 0;                                       // 7 refuses with reply
  sqli_connect_reply reply{2, 2, 0, 0, 0, 0, 0, 0, {}};
  std::vector<ConnectSeen> connects;
  int releases = 0;
  int release_status = 0;
  std::vector<int> aborts;  // the flags of each abort
  std::string server_name = "tqsrv";
  int address_kind = SQLI_ADDRESS_TEXTUAL;
};

// Installs server as the transport of new connections.
void install_scripted(ScriptedServer& server);

// Replies written by hand.
std::string counted(const std::string& text);
std::string version_reply(const std::string& version);
std::string eot();
std::string done_reply(int warning = 0, long rows = 0, long d5 = 0, long d1 = 0);
std::string error_reply(int code, int isam = 0, int offset = 0, const std::string& text = "");
// A describe reply: type, id, and columns given as (type, length, name)
// laid out back to back.
struct Column {
  int type;
  int length;
  std::string name;
};
std::string describe_reply(int type, int id, const std::vector<Column>& columns);
std::string tuple_reply(const std::string& row, int warning = 0);

}  // namespace sqltest
