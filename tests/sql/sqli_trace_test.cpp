// The protocol trace of one request in the stable mode: the connection
// identifier is masked and the thread id fixed, so the text trace of a
// request and its reply can be compared byte for byte.
#include "base/sqli_trace.h"

#include <gtest/gtest.h>

#include <string>

#include "sql/runtime.h"
#include "sql/sqlca.h"
#include "sql/sqli_messages.h"
#include "sql/sqli_stream.h"
#include "sql/statements.h"
#include "tests/sql/memory_peer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

using sqltest::be16;

namespace {
long fixed_thread() { return 77; }
double fixed_clock() { return 1.5; }

// One traced run: SQLIDEBUG into a scratch file, the stable mode, thread 77
// and a fixed clock, a runtime over a memory peer whose send buffers hold
// capacity bytes.  finish() ends the trace and returns its text.
struct TracedRun {
  explicit TracedRun(int capacity = 4096) : env("SQLIDEBUG", "1:" + (dir / "trace").string()) {
    sql_runtime_reset_for_test();
    sqli_trace_reset();
    sqli_trace_set_thread_id(fixed_thread);
    sqli_trace_set_clock(fixed_clock);
    sqli_trace_set_stable(1);
    peer.capacity = capacity;
    rt = sqltest::runtime_over(peer);
    sqli_trace_setup();
  }
  ~TracedRun() { stop(); }
  void stop() {
    sqli_trace_reset();
    sqli_trace_set_thread_id(nullptr);
    sqli_trace_set_clock(nullptr);
    sqli_trace_set_stable(0);
  }
  std::string finish() {
    stop();
    return tqtest::TempDir::read(dir / "trace_77");
  }
  tqtest::TempDir dir{"tqsqlitrace"};
  tqtest::ScopedEnv env;
  sqltest::MemoryPeer peer;
  sql_runtime* rt = nullptr;
};

}  // namespace

TEST(StableTrace, TextTraceOfARequestAndItsReply) {
  TracedRun run;
  ASSERT_NE(run.rt, nullptr);
  ASSERT_EQ(sqli_trace_mode(), SQLI_TRACE_TEXT);
  // Eighteen bytes out: the id of statement 7, then the text "abcdefghij".
  char text[] = "abcdefghij";
  char* pieces[] = {text, nullptr};
  ASSERT_EQ(sqli_send_id(7, run.rt), 0);
  ASSERT_EQ(sqli_send_text(pieces, 0, run.rt), 0);
  run.peer.reply(be16(15) + be16(0) + std::string(12, '\0') + be16(12));
  sqli_read_reply(nullptr, 0, run.rt);
  EXPECT_EQ(sqlca.sqlcode, 0);
  std::string expect =
      "\r\n C->S (0x1) 22\r\n"
      "   0   4   0   7   0   1   0   0   0   a  61  62  63  64  65  66\r\n"
      "  67  68  69  6a   0   c"
      "\r\n S->C (0x1)  18\r\n"
      "   0   f   0   0   0   0   0   0   0   0   0   0   0   0   0   0\r\n"
      "   0   c";
  EXPECT_EQ(run.finish(), expect);
}

TEST(StableTrace, TheDatabasePasswordIsMasked) {
  TracedRun run;
  ASSERT_NE(run.rt, nullptr);
  char text[] = "database 'stores' using dbpassword \"pw9\"";
  char* pieces[] = {text, nullptr};
  ASSERT_EQ(sqli_send_text(pieces, 0, run.rt), 0);
  run.peer.reply(be16(12));
  sqli_read_reply(nullptr, 0, run.rt);
  std::string trace = run.finish();
  // The server gets the password; the trace shows asterisks (2a).
  EXPECT_NE(run.peer.all_sent().find("pw9"), std::string::npos);
  EXPECT_EQ(trace.find(" 70  77  39"), std::string::npos);
  EXPECT_NE(trace.find("2a  2a  2a"), std::string::npos) << trace;
}

namespace {
// The bytes of every C->S record of a stable text trace, joined.
std::string traced_sends(const std::string& trace) {
  std::string out;
  bool sending = false;
  size_t at = 0;
  while (at <= trace.size()) {
    size_t end = trace.find("\r\n", at);
    if (end == std::string::npos) end = trace.size();
    std::string line = trace.substr(at, end - at);
    at = end + 2;
    if (line.rfind(" C->S", 0) == 0) {
      sending = true;
    } else if (line.rfind(" S->C", 0) == 0) {
      sending = false;
    } else if (sending) {
      size_t pos = 0;
      while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') pos++;
        if (pos >= line.size()) break;
        size_t used = 0;
        out += static_cast<char>(std::stoi(line.substr(pos), &used, 16));
        pos += used;
      }
    }
  }
  return out;
}

}  // namespace

// The password is masked in whichever send buffer each of its bytes falls:
// every buffer size from 1 byte to the whole message moves the splits over
// every point of the password, and nothing but the password is masked.
// Both carriers of a statement text: message 1 and PREPARE's message 2.
TEST(StableTrace, APasswordIsMaskedAtEverySplitOfTheSendBuffer) {
  const std::string text = "database 'stores' using dbpassword \"pw9Xq\" exclusive";
  const std::string password = "pw9Xq";
  const size_t message = 6 + text.size() + (text.size() & 1) + 2;
  for (bool prepare : {false, true}) {
    for (int capacity = 1; capacity <= static_cast<int>(message) + 1; capacity++) {
      SCOPED_TRACE(std::string(prepare ? "PREPARE" : "text") + ", send buffer of " +
                   std::to_string(capacity) + " bytes");
      TracedRun run(capacity);
      ASSERT_NE(run.rt, nullptr);
      std::string copy = text;
      char* pieces[] = {copy.data(), nullptr};
      ASSERT_EQ(
          prepare ? sqli_send_prepare(text.c_str(), run.rt) : sqli_send_text(pieces, 0, run.rt), 0);
      run.peer.reply(be16(12));
      sqli_read_reply(nullptr, 0, run.rt);
      std::string sent = run.peer.all_sent();
      ASSERT_EQ(sent.size(), message);
      std::string masked = sent;
      size_t at = masked.find(password);
      ASSERT_NE(at, std::string::npos);
      masked.replace(at, password.size(), password.size(), '*');
      EXPECT_EQ(traced_sends(run.finish()), masked);
    }
  }
}

// Two passwords in one request, and a password's letters elsewhere in the
// text: each password alone is masked.
TEST(StableTrace, OnlyThePasswordsAreMasked) {
  TracedRun run(7);
  ASSERT_NE(run.rt, nullptr);
  char a[] = "database ab using dbpassword 'ab'";
  char b[] = "; database cd using DBPASSWORD \"cd\"";
  char* pieces[] = {a, b, nullptr};
  ASSERT_EQ(sqli_send_text(pieces, 0, run.rt), 0);
  run.peer.reply(be16(12));
  sqli_read_reply(nullptr, 0, run.rt);
  std::string expect = run.peer.all_sent();
  expect.replace(expect.find("'ab'") + 1, 2, "**");
  expect.replace(expect.find("\"cd\"") + 1, 2, "**");
  EXPECT_EQ(traced_sends(run.finish()), expect);
  EXPECT_NE(run.peer.all_sent().find("'ab'"), std::string::npos);
}
