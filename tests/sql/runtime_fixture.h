// The fixture of the runtime's golden tests: a scripted association layer
// with one peer per connection, the environment cleared of everything
// that would change what is sent, and helpers for the bytes of requests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/env.h"
#include "sql/conn.h"
#include "sql/runtime.h"
#include "sql/sql_api.h"
#include "sql/sqli_messages.h"
#include "tests/sql/memory_peer.h"
#include "tests/sql/scripted_peer.h"
#include "tests/support/scoped_env.h"

namespace sqltest {

// Fixes the environment and scripts the server, so that the bytes the runtime sends can be
// compared exactly. SetUp unsets the variables listed here and then installs the fixture's server
// as the transport. A test calls next_peer before the connection that is to use it, queues further
// replies on that peer, and reads the requests back with taken. The expected bytes come from
// connect_sequence for the opening exchange and from the free functions at the end for single
// requests.
inline const char* const kQuietVars[] = {"DBTIME",
                                         "DBLANG",
                                         "DBMAXPROC",
                                         "DBTEMP",
                                         "DEBUG",
                                         "DUMPCORE",
                                         "DUMPDIR",
                                         "DUMPMEM",
                                         "DUMPSHMEM",
                                         "GCORE",
                                         "NOSHMSG",
                                         "PSORT_DBTEMP",
                                         "PSORT_NPROCS",
                                         "SHELL",
                                         "TZ",
                                         "W1",
                                         "W2",
                                         "NOSORTINDEX",
                                         "DBUPSPACE",
                                         "SUBQCACHESZ",
                                         "NO_KEYFIRST",
                                         "NO_PREDPROMOTE",
                                         "NO_SUBQF",
                                         "PDQPRIORITY",
                                         "QMX_DIRECTIVES",
                                         "OPTCOMPIND",
                                         "OPTOFC",
                                         "QUELMARACONRETRY",
                                         "QUELMARACONTIME",
                                         "QUELMARAOPCACHE",
                                         "QMX_UPDDESC",
                                         "CX_DATETIME",
                                         "CX_MATCHES",
                                         "SQLSTATS",
                                         "DBCENTURY",
                                         "PLCONFIG",
                                         "DBANSIWARN",
                                         "DBPATH",
                                         "PATH",
                                         "CR_LOCKBLOB",
                                         "LOCKSSFU",
                                         "LIGHT_SCANS",
                                         "SQL_FROM_TQRESTORE",
                                         "DBTODAY",
                                         "OPT_GOAL",
                                         "DBAPICODE",
                                         "QMX_DEFERRED_PREPARE",
                                         "QMX_AUTOFREE",
                                         "FET_BUF_SIZE",
                                         "OPTMSG",
                                         "DELIMIDENT",
                                         "SQLIDEBUG"};

// Peers are used in the order next_peer made them: the scripted connect takes the front of
// server.peers and fails when that queue is empty. The index given to peer and taken follows the
// same order, starting at 0.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : kQuietVars) env.unset(n);
    install_scripted(server);
  }
  // A new peer for the next connection; its first replies are the
  // version and (for servers of 6.00 and later) the environment's.
  MemoryPeer& next_peer(const std::string& version = "7.30") {
    peers.push_back(std::make_unique<MemoryPeer>());
    MemoryPeer& p = *peers.back();
    // The version answer is queued first because each receive takes one entry from the front.
    // Replies a test adds later come after the ones queued here.
    p.reply(version_reply(version));
    // This compares text, not numbers: "7.30" sorts after "6.00" and gets the second reply, "5.10"
    // does not. It holds for versions with one digit before the point.
    if (version >= "6.00") p.reply(eot());
    server.peers.push_back(&p);
    return p;
  }
  // What a new connection sends: the version request and the
  // environment message of the session variables in force.
  static std::string connect_sequence() {
    // The list is read from the environment at the time of this call, so call it while the
    // variables are the same as when the connection was made.
    env_list list{};
    env_session_list(&list);
    std::string body;
    int total = 6, longest_name = 0, longest_value = 0;
    for (int i = 0; i < list.count; i++) {
      std::string n = list.names[i], v = list.values[i];
      // Sizes are rounded up to even, as counted pads its text: 5 becomes 6, and 6 stays 6.
      int ne = static_cast<int>((n.size() + 1) & ~1u), ve = static_cast<int>((v.size() + 1) & ~1u);
      // The 4 covers the two length words that counted writes. A name of 5 and a value of 3 add 6
      // + 4 + 4 = 14, so a single such pair brings total to 20.
      total += ne + ve + 4;
      // The longest sizes are taken after rounding, so the 5-byte name counts as 6.
      longest_name = std::max(longest_name, ne);
      longest_value = std::max(longest_value, ve);
      body += counted(n) + counted(v);
    }
    // body holds copies of the names and values, so the list can be released before the message is
    // put together.
    env_list_free(&list);
    std::string out = be16(SQ_VERSION) + be16(SQ_EOT);
    // With no session variables in force only the version request is expected, with no empty
    // environment message after it.
    if (body.empty()) return out;
    return out + be16(81) + be16(6) + be16(total) + be16(longest_name) + be16(longest_value) +
           body + be16(0) + be16(0) + be16(SQ_EOT);
  }
  MemoryPeer& peer(size_t i = 0) { return *peers.at(i); }
  // What the peer received since the last call.
  std::string taken(size_t i = 0) {
    std::string all = peer(i).all_sent();
    // Clearing sends makes the next call return only newer bytes. Replies still waiting in the
    // peer are not touched.
    peer(i).sends.clear();
    return all;
  }
  static std::string s16(int v) { return be16(v); }
  static std::string s32(long v) { return be32(v); }

  tqtest::ScopedEnv env;
  ScriptedServer server;
  // Owns the peers that server.peers only points to. Each peer keeps its address when the vector
  // grows, and it stays here after a connection has taken it, so its sends can still be read.
  std::vector<std::unique_ptr<MemoryPeer>> peers;
};

// The request of the version exchange.
inline std::string version_request() { return be16(SQ_VERSION) + be16(SQ_EOT); }
// PREPARE text: message 2 with the marker count, 22, 49 and the end.
inline std::string prepare_request(const std::string& text, int markers = 0) {
  // The marker count is the caller's and is not worked out from the text. A text of 8 bytes gives
  // 2 + 2 + 10 + 2 + 2 + 2 = 20 bytes in all.
  return be16(SQ_PREPARE) + be16(markers) + counted(text) + be16(SQ_DESCRIBE) +
         be16(SQ_AFTER_DESCRIBE) + be16(SQ_EOT);
}
inline std::string id(int server_id) { return be16(SQ_ID) + be16(server_id); }
inline std::string code(int c) { return be16(c); }

}  // namespace sqltest
