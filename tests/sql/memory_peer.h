// An in-memory server for the message stream: it collects what the client
// sends, plays recorded reply buffers back one receive at a time, and can
// be told to fail or to take a send in two parts.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "sql/sqli_stream.h"

struct sql_runtime;
struct sql_conn;

namespace sqltest {

struct MemoryPeer {
  int capacity = 4096;               // size of each send buffer handed out
  std::vector<std::string> sends;    // the bytes of each send, in order
  std::deque<std::string> replies;   // one string per receive
  int send_fail_status = 0;          // non-zero: every send fails with it
  int receive_fail_status = -25580;  // what a receive with no reply left gives
  int partial_sends = 0;             // sends that go out in two parts first
  int buffer_fail_status = 0;        // non-zero: request 16 fails with it
  int buffers_handed = 0;
  std::deque<std::string> storage;  // buffers handed out (a deque: they never move)

  std::string all_sent() const;
  // Queues a reply cut into receive buffers of at most chunk bytes.
  void reply(const std::string& bytes, size_t chunk = 0);
};

const sqli_transport* memory_transport();

// The runtime with a current connection whose stream talks to peer; the
// runtime's put_bytes writes into that stream.
sql_runtime* runtime_over(MemoryPeer& peer);

// Big-endian builders for hand-written messages.
std::string be16(int v);
std::string be32(long v);

}  // namespace sqltest
