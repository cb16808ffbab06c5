// Protocol trace: binary and text layouts with an injected clock and thread
// id, the SQLIDEBUG syntax, thread switches and the safe creation of files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/client_state.h"
#include "base/sqli_trace.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

using tqtest::ScopedEnv;
using tqtest::TempDir;

namespace {

// The injected id ends up in the trace file's name, so changing it between two calls looks like a
// thread switch without a second thread.
long tid_value = 1234;
long fake_tid() { return tid_value; }
// 1.5 is exact in binary, so the time bytes in kTimeLe can be compared one by one.
double fake_clock() { return 1.5; }

// 1.5 as an IEEE double, least significant byte first.
const std::string kTimeLe("\0\0\0\0\0\0\xf8\x3f", 8);

// Starts each test with tracing reset and a fixed clock and thread id, so whole files can be
// compared with literal text.
struct TraceFixture : ::testing::Test {
  TempDir dir{"tqtrace"};
  ScopedEnv env;
  client_state cs{};
  void SetUp() override {
    tid_value = 1234;
    sqli_trace_reset();
    sqli_trace_set_clock(fake_clock);
    sqli_trace_set_thread_id(fake_tid);
    // Side 1 is the client: its sends are marked "CS" or "C->S". With side 0 the same call is
    // marked the other way round.
    cs.side = 1;
  }
  void TearDown() override {
    sqli_trace_reset();
    sqli_trace_set_clock(nullptr);
    sqli_trace_set_thread_id(nullptr);
  }
  // The tests call this while the trace is still open, so each record must have reached the file
  // by the time the send or receive call returns.
  std::string file(const std::string& name) { return TempDir::read(dir / name); }
};

}  // namespace

TEST_F(TraceFixture, BinaryLayout) {
  env.set("SQLIDEBUG", "2:" + (dir / "trace").string());
  sqli_trace_setup_for(&cs);
  ASSERT_EQ(sqli_trace_mode(), SQLI_TRACE_BINARY);
  sqli_trace_send("abc", 3, &cs, 0x2a);
  // The receive call takes the length before the data, the reverse of the send call.
  sqli_trace_recv(2, "\x01\x02", &cs, 0x2a);
  cs.side = 0;
  sqli_trace_send("z", 1, &cs, 0x2a);
  // A length of zero leaves no record at all, not even a header.
  sqli_trace_send("ignored", 0, &cs, 0x2a);
  // The file opens with "SQLI" and the number 1. Each record is two direction letters, a four-byte
  // length with the high byte first, the time with the low byte first, and the data. Strings with
  // zero bytes need their explicit size, or they would end at the first zero.
  std::string expect = std::string("SQLI\0\0\0\1", 8) + "CS" + std::string("\0\0\0\3", 4) +
                       kTimeLe + "abc" + "SC" + std::string("\0\0\0\2", 4) + kTimeLe + "\x01\x02" +
                       "SC" + std::string("\0\0\0\1", 4) + kTimeLe + "z";
  EXPECT_EQ(file("trace_1234"), expect);
  struct stat st;
  ASSERT_EQ(stat((dir / "trace_1234").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TraceFixture, BinaryThreadSwitchWritesARecordAndANewFile) {
  env.set("SQLIDEBUG", "2:" + (dir / "trace").string());
  sqli_trace_setup_for(&cs);
  sqli_trace_send("a", 1, &cs, 1);
  // The switch to 99 puts a "CF" record with the new id, 0x63, into the old thread's file, and the
  // new file gets its own header. Going back to 1234 continues the first file without a second
  // header and adds nothing to trace_99.
  tid_value = 99;
  sqli_trace_send("b", 1, &cs, 1);
  tid_value = 1234;
  sqli_trace_send("c", 1, &cs, 1);
  std::string rec_a = "CS" + std::string("\0\0\0\1", 4) + kTimeLe + "a";
  std::string rec_c = "CS" + std::string("\0\0\0\1", 4) + kTimeLe + "c";
  EXPECT_EQ(file("trace_1234"),
            std::string("SQLI\0\0\0\1", 8) + rec_a + "CF" + std::string("\0\0\0\x63", 4) + rec_c);
  EXPECT_EQ(file("trace_99"),
            std::string("SQLI\0\0\0\1", 8) + "CS" + std::string("\0\0\0\1", 4) + kTimeLe + "b");
}

TEST_F(TraceFixture, TextLayoutBreaksLinesAfterSixteenBytes) {
  env.set("SQLIDEBUG", "1:" + (dir / "t").string());
  sqli_trace_setup_for(&cs);
  ASSERT_EQ(sqli_trace_mode(), SQLI_TRACE_TEXT);
  std::string msg;
  // Seventeen bytes are one more than a line holds, so the last one, hex 11, moves to a new line.
  for (int i = 0; i < 17; i++) msg.push_back(static_cast<char>(i + 1));
  sqli_trace_send(msg.data(), 17, &cs, 0x2a);
  sqli_trace_recv(1, "\xab", &cs, 0x2a);
  std::string expect = "\r\n C->S (0x2a) 17\r\n";
  for (int i = 0; i < 16; i++) {
    char b[8];
    snprintf(b, sizeof b, "  %2x", i + 1);
    expect += b;
  }
  expect += "\r\n  11";
  expect += "\r\n S->C (0x2a)  1\r\n  ab";
  EXPECT_EQ(file("t_1234"), expect);
}

TEST_F(TraceFixture, TextThreadSwitchLine) {
  env.set("SQLIDEBUG", "1:" + (dir / "t").string());
  cs.side = 0;
  sqli_trace_setup_for(&cs);
  tid_value = 7;
  sqli_trace_send("x", 1, &cs, 0);
  // The first file gets nothing but the switch line, because setup ran as thread 1234 and the only
  // send as thread 7. Text files carry no header.
  EXPECT_EQ(file("t_1234"), "\r\n S->F FORKED PROCESS PID 7\r\n");
  EXPECT_EQ(file("t_7"), "\r\n S->C (0) 1\r\n  78");
}

TEST_F(TraceFixture, TextWithoutBaseWritesUnderscoreFileInTheCurrentDirectory) {
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  env.set("SQLIDEBUG", "1");
  sqli_trace_setup_for(&cs);
  sqli_trace_send("x", 1, &cs, 0);
  // Restored before the check, so a failure cannot leave later tests in a directory that is about
  // to go away.
  std::filesystem::current_path(old);
  EXPECT_TRUE(std::filesystem::exists(dir / "_1234"));
}

TEST_F(TraceFixture, BinaryWithoutBaseIsASyntaxError) {
  for (const char* v : {"2", "2:"}) {
    // Each value needs a fresh start, since setup does nothing more on a thread that is already
    // set up.
    sqli_trace_reset();
    env.set("SQLIDEBUG", v);
    testing::internal::CaptureStderr();
    sqli_trace_setup_for(&cs);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Invalid syntax for SQLIDEBUG environment variable.\n");
    EXPECT_EQ(sqli_trace_mode(), SQLI_TRACE_OFF);
  }
}

TEST_F(TraceFixture, UnsetOrOtherValuesTraceNothing) {
  for (const char* v : {"", "0", "3:x", "yes"}) {
    sqli_trace_reset();
    env.set("SQLIDEBUG", v);
    sqli_trace_setup_for(&cs);
    EXPECT_EQ(sqli_trace_mode(), SQLI_TRACE_OFF) << v;
  }
  sqli_trace_reset();
  env.unset("SQLIDEBUG");
  sqli_trace_setup_for(&cs);
  EXPECT_EQ(sqli_trace_mode(), SQLI_TRACE_OFF);
}

TEST_F(TraceFixture, ExistingFileOrSymbolicLinkIsNeverWrittenThrough) {
  std::string base = (dir / "trace").string();
  dir.write("victim", "keep me");
  // The link sits exactly where the trace for thread 1234 would go. Binary mode opens its file
  // during setup, so the link must exist before that call.
  std::filesystem::create_symlink(dir / "victim", dir / "trace_1234");
  env.set("SQLIDEBUG", "2:" + base);
  testing::internal::CaptureStderr();
  sqli_trace_setup_for(&cs);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "SQLIDEBUG: Can't open file " + base + "_1234.\n");
  EXPECT_EQ(sqli_trace_mode(), SQLI_TRACE_OFF);
  EXPECT_EQ(file("victim"), "keep me");

  // Text mode falls back to the standard error.
  sqli_trace_reset();
  env.set("SQLIDEBUG", "1:" + base);
  sqli_trace_setup_for(&cs);
  testing::internal::CaptureStderr();
  sqli_trace_send("x", 1, &cs, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\r\n C->S (0) 1\r\n  78");
  EXPECT_EQ(file("victim"), "keep me");
}

TEST_F(TraceFixture, SetupTwiceOnAThreadIsIdempotent) {
  env.set("SQLIDEBUG", "2:" + (dir / "trace").string());
  sqli_trace_setup_for(&cs);
  // A second opening would meet the file that the first one made and fail, as existing files are
  // refused. The single header below shows that the file was opened once.
  sqli_trace_setup_for(&cs);
  sqli_trace_setup();
  sqli_trace_send("a", 1, &cs, 0);
  EXPECT_EQ(file("trace_1234"),
            std::string("SQLI\0\0\0\1", 8) + "CS" + std::string("\0\0\0\1", 4) + kTimeLe + "a");
}
