// Tests of the module framework: the configuration file, loading modules,
// the begin exchange, encoding and decoding, end, abort and shutdown, with
// a small module built for the tests.
#include "net/csm.h"

#include "platform/modules.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// An in-memory peer: what read hands out, what write received.
struct Wire {
  std::deque<std::string> inbox;
  std::vector<std::string> sent;
  // Counts buffers that wire_read has handed out and wire_give_back has not yet taken back. The
  // tests expect 0 after a begin or an end, so a buffer the framework kept shows up here.
  int outstanding = 0;
  // Returned by wire_give_back: 1 passes as success, while 0 makes the begin fail with -14567.
  int give_back_result = 1;
  bool short_writes = false;
};

// An empty inbox gives -1 at once instead of waiting, so a test must queue the peer's replies
// before it makes the call that reads them.
int wire_read(void* user, csm_buffer** out) {
  auto* w = static_cast<Wire*>(user);
  if (w->inbox.empty()) return -1;
  std::string s = w->inbox.front();
  w->inbox.pop_front();
  auto* b = new csm_buffer;
  b->size = s.size();
  // The extra byte holds the terminating NUL that the memcpy takes over from c_str(); size does
  // not count it.
  b->data = new char[s.size() + 1];
  memcpy(b->data, s.c_str(), s.size() + 1);
  ++w->outstanding;
  *out = b;
  return static_cast<int>(b->size);
}

// Releases the buffer with the same forms of delete that match wire_read's new, and does so even
// when the result reports a failure, so the failing case leaks nothing.
int wire_give_back(void* user, csm_buffer* b) {
  auto* w = static_cast<Wire*>(user);
  delete[] static_cast<char*>(b->data);
  delete b;
  --w->outstanding;
  return w->give_back_result;
}

int wire_write(void* user, const csm_buffer* b) {
  auto* w = static_cast<Wire*>(user);
  // With short_writes one byte is held back, so the 11 bytes of "hello plain" are recorded and
  // reported as 10. A buffer of one byte or none goes out whole, as the size must be above 1 for a
  // cut.
  size_t n = w->short_writes && b->size > 1 ? b->size - 1 : b->size;
  w->sent.emplace_back(static_cast<const char*>(b->data), n);
  return static_cast<int>(n);
}

std::string text(const csm_buffer* b) {
  return std::string(static_cast<const char*>(b->data), b->size);
}

// Reaches the statics of the test module by loading the library a second time: 0 asks for
// shutdowns, 1 for inits, any other number for live contexts. The counts carry over between calls
// only while the library stays loaded. A result of -1 means that the library or its function was
// not found.
int module_counter(int which) {
  pf_module* m = pf_load_library(CSM_TEST_MODULE);
  if (!m) return -1;
  auto fn = reinterpret_cast<int (*)(int)>(pf_get_proc_address(m, "csm_test_counter"));
  int v = fn ? fn(which) : -1;
  pf_free_library(m);
  return v;
}

class CsmTest : public ::testing::Test {
 protected:
  tqtest::TempDir dir{"csm"};
  Wire wire;
  // The order is user, give-back, read, write. The transport holds the address of the wire member,
  // so a test may assign a fresh Wire to it between cases and tp stays valid.
  csm_transport tp{&wire, wire_give_back, wire_read, wire_write};
  csm_config* cfg = nullptr;
  csm_status st{};

  void TearDown() override {
    if (cfg) csm_config_free(cfg, &st);
  }

  // Frees the configuration of an earlier call first, so tests can parse in a loop. Setting cfg to
  // null before the new parse keeps TearDown from freeing the old one twice when the parse fails.
  int parse(const std::string& text) {
    if (cfg) csm_config_free(cfg, &st);
    cfg = nullptr;
    return csm_config_parse(&cfg, text.data(), text.size(), &st);
  }

  // A configuration with module "m" of the test module.
  void module(const std::string& global = "", const std::string& conn = "") {
    // The three quoted strings are the library path, the global options and the connection
    // options. A failed ASSERT below leaves only this helper, so the calling test would go on with
    // cfg null.
    std::string line =
        std::string("m(\"") + CSM_TEST_MODULE + "\", \"" + global + "\", \"" + conn + "\")\n";
    ASSERT_EQ(parse(line), 0) << st.text;
  }

  int client(csm_conn** c, const char* info = "m", unsigned* flags = nullptr) {
    unsigned f = 0;
    return csm_client_begin_run(c, cfg, &tp, nullptr, info, 1, flags ? flags : &f, &st);
  }
};

// Duplicate names are found without regard to case, so "M" after "m" gives -14582, and a list may
// name a module defined on an earlier line or define one in place. A name may have 31 characters:
// the last two cases are 32, refused, and 31, accepted.
TEST_F(CsmTest, ConfigurationLinesParseOrFailWithTheirNumber) {
  struct Case {
    const char* text;
    int error;
  } cases[] = {
      {"m(\"/lib/m.so\", \"g\", \"c\")   # three strings and a comment\n", 0},
      {"m(\"/lib/m.so\", \"g\", \"c\", \"d\")\n", -14581},
      {"\n\n   # only comments\n", 0},
      {"m(\"/a.so\")\r\nl m\r\n", 0},
      {"m(\"/a.so\")\nM(\"/b.so\")\n", -14582},
      {"m(\"/a.so\")\nl m(\"/b.so\")\n", -14582},
      {"m(\"/a.so\")\nl m x\n", -14583},
      {"lonely\n", -14583},
      {"m()\n", -14584},
      {"m(\"\")\n", -14584},
      {"m(\"/a.so\"\n", -14581},
      {"m(\"/a.so)\n", -14581},
      {"m(\"/a.so\") extra\n", -14581},
      {"1m$(\"/a.so\")\n", -14581},
      {"l a(\"/a.so\"), \n", -14581},
      {"self self\n", -14587},
      {"l a(\"/a.so\"), b(\"/b.so\") c(\"/c.so\")\n", 0},
      {"abcdefghijabcdefghijabcdefghij12(\"/a.so\")\n", -14581},
      {"abcdefghijabcdefghijabcdefghij1(\"/a.so\")\n", 0},
  };
  for (const Case& c : cases) {
    // Clears the error of the previous case, so that it cannot satisfy the check of this one.
    st = {};
    int rc = parse(c.text);
    if (c.error == 0) {
      EXPECT_EQ(rc, 0) << c.text << st.text;
    } else {
      EXPECT_EQ(rc, -1) << c.text;
      EXPECT_EQ(st.error, c.error) << c.text;
      EXPECT_EQ(cfg, nullptr);
    }
  }
}

// The line has 1110 characters with its newline and is otherwise well formed, so its length alone
// causes the error, which has the same number as a syntax error.
TEST_F(CsmTest, OverlongLineIsRefusedNotCut) {
  std::string line = "m(\"/" + std::string(1100, 'x') + ".so\")\n";
  EXPECT_EQ(parse(line), -1);
  EXPECT_EQ(st.error, -14581);
}

// In the configuration text the path reads /no/such\"dir\\lib.so, and the backslashes drop out to
// give /no/such"dir\lib.so. Parsing does not open the library, so the result becomes visible only
// when the begin fails to load it and puts the path in the message.
TEST_F(CsmTest, QuotedStringTakesEscapedCharactersLiterally) {
  ASSERT_EQ(parse("m(\"/no/such\\\"dir\\\\lib.so\")\n"), 0);
  csm_conn* c = nullptr;
  EXPECT_EQ(client(&c), -1);
  EXPECT_EQ(st.error, -14503);
  EXPECT_NE(std::string(st.text).find("/no/such\"dir\\lib.so"), std::string::npos) << st.text;
}

TEST_F(CsmTest, ReadingAFileChecksItIsThereAndSafe) {
  std::string name = dir.write("concsm.cfg", "m(\"/lib/m.so\")\n").string();
  EXPECT_EQ(csm_config_read(&cfg, (name + ".missing").c_str(), &st), -1);
  EXPECT_EQ(st.error, -14574);
  // The mode is set outright because the one given at creation depends on the umask. The same file
  // is read twice with different modes, so the second refusal comes from the mode and not from the
  // contents.
  ASSERT_EQ(chmod(name.c_str(), 0644), 0);
  ASSERT_EQ(csm_config_read(&cfg, name.c_str(), &st), 0) << st.text;
  csm_config_free(cfg, &st);
  cfg = nullptr;
  // A file others may write could name any library to load.
  ASSERT_EQ(chmod(name.c_str(), 0666), 0);
  EXPECT_EQ(csm_config_read(&cfg, name.c_str(), &st), -1);
  EXPECT_EQ(st.error, -14574);
  EXPECT_EQ(cfg, nullptr);
}

TEST_F(CsmTest, ClientBeginExchangesTokensAndNamesMatchWithoutCase) {
  module("", "plain");
  // The module sends its hello first and then needs this answer in the same call, so it has to be
  // waiting already.
  wire.inbox.push_back("welcome");
  csm_conn* c = nullptr;
  unsigned flags = 0;
  ASSERT_EQ(client(&c, "M", &flags), 0) << st.text;
  EXPECT_EQ(st.kind, 0);
  // CSM_USER_CHECKED is absent because the test module's properties function sets it for the
  // server side only.
  EXPECT_EQ(flags, unsigned(CSM_ENCODES | CSM_DECODES));
  ASSERT_EQ(wire.sent.size(), 1u);
  EXPECT_EQ(wire.sent[0], "hello plain");
  EXPECT_EQ(wire.outstanding, 0);
  // The client's end writes "bye" and then reads the peer's, so this too is queued ahead of the
  // call.
  wire.inbox.push_back("bye");
  EXPECT_EQ(csm_end_run(c, &st), 0) << st.text;
  EXPECT_EQ(wire.sent.back(), "bye");
  EXPECT_EQ(module_counter(2), 0);
}

// The quoted text takes the place of "plain" and is not added to it, as the hello shows. Blanks
// around the name and the comma are accepted. The word "quick_end" makes the module end without a
// "bye", so no second reply is queued.
TEST_F(CsmTest, ServerInformationReplacesConnectionOptions) {
  module("", "plain");
  wire.inbox.push_back("welcome");
  csm_conn* c = nullptr;
  ASSERT_EQ(client(&c, " m , \"waiting quick_end\" "), 0) << st.text;
  EXPECT_EQ(st.kind, 1);  // a message waits to be handed up
  EXPECT_EQ(wire.sent[0], "hello waiting quick_end");
  EXPECT_EQ(csm_end_run(c, &st), 0);
}

// An empty or null text, an unknown name and a malformed tail have different numbers. In each case
// the connection pointer stays null, and the module has no context left at the end.
TEST_F(CsmTest, BadServerInformationIsRefused) {
  module();
  struct Case {
    const char* info;
    int error;
  } cases[] = {{"", -14551},       {nullptr, -14551},   {"other", -14502},     {"m,", -14575},
               {"m, \"x", -14575}, {"m \"x\"", -14575}, {"m, \"x\" y", -14575}};
  for (const Case& k : cases) {
    csm_conn* c = nullptr;
    EXPECT_EQ(client(&c, k.info), -1) << (k.info ? k.info : "null");
    EXPECT_EQ(st.error, k.error) << (k.info ? k.info : "null");
    EXPECT_EQ(c, nullptr);
  }
  EXPECT_EQ(module_counter(2), 0);
}

// The module answers the hello with "welcome" and CSM_STATE_MORE, so it is called once more,
// without input, and then finishes with a waiting message, which gives kind 1. The second call
// puts nothing out, hence a single write. A server's end needs no "bye" from the peer.
TEST_F(CsmTest, ServerBeginReadsFirstThenWritesWhileModuleHasMore) {
  module("", "waiting");
  wire.inbox.push_back("hello there");
  csm_conn* c = nullptr;
  unsigned flags = 0;
  ASSERT_EQ(csm_server_begin_run(&c, cfg, &tp, nullptr, "m", &flags, &st), 0) << st.text;
  EXPECT_EQ(st.kind, 1);
  ASSERT_EQ(wire.sent.size(), 1u);
  EXPECT_EQ(wire.sent[0], "welcome");
  EXPECT_EQ(wire.outstanding, 0);
  EXPECT_EQ(csm_end_run(c, &st), 0);
}

// The extra field carries the module's own number: the unknown state 9 for "bad_state" and the
// error code 42 for "begin_fails". It is 0 when the framework or the transport is the cause.
TEST_F(CsmTest, BeginFailuresOfTransportAndModule) {
  struct Case {
    const char* conn;
    bool give_inbox;
    int give_back;
    bool short_writes;
    int error;
    int extra;
  } cases[] = {
      {"plain", false, 1, false, -14565, 0},       // no reply to read
      {"plain", true, 0, false, -14567, 0},        // give-back failed
      {"plain", true, 1, true, -14563, 0},         // write cut short
      {"await_first", true, 1, false, -14513, 0},  // waits before writing
      {"bad_state", true, 1, false, -14506, 9},   {"begin_fails", true, 1, false, -5000, 42},
  };
  for (const Case& k : cases) {
    module("", k.conn);
    wire = Wire{};
    if (k.give_inbox) wire.inbox.push_back("welcome");
    wire.give_back_result = k.give_back;
    wire.short_writes = k.short_writes;
    csm_conn* c = nullptr;
    EXPECT_EQ(client(&c), -1) << k.conn;
    EXPECT_EQ(st.error, k.error) << k.conn;
    EXPECT_EQ(st.extra, k.extra) << k.conn;
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(module_counter(2), 0) << "module context left behind: " << k.conn;
  }
  // These two checks look at what the last case of the loop left in st, so "begin_fails" has to
  // stay last in the table.
  EXPECT_STREQ(st.text, "begin refused");
  EXPECT_EQ(st.secondary, 9);
}

TEST_F(CsmTest, ServerBeginNeedsTransportAndConfiguration) {
  module();
  csm_conn* c = nullptr;
  unsigned flags;
  EXPECT_EQ(csm_server_begin_run(&c, cfg, nullptr, nullptr, "m", &flags, &st), -1);
  EXPECT_EQ(st.error, -14572);
  EXPECT_EQ(csm_client_begin_run(&c, nullptr, &tp, nullptr, "m", 1, &flags, &st), -1);
  EXPECT_EQ(st.error, -14571);
  // The null stands in the place of the read function, without which the server begin cannot take
  // the client's first token.
  csm_transport no_read{&wire, wire_give_back, nullptr, wire_write};
  EXPECT_EQ(csm_server_begin_run(&c, cfg, &no_read, nullptr, "m", &flags, &st), -1);
  EXPECT_EQ(st.error, -14566);
}

// The inbox is still empty for "both", and a begin that got as far as reading would have failed
// with -14565. The number -14500 therefore shows that the list is refused before that. The list
// "one" has a single member and works.
TEST_F(CsmTest, ListOfTwoModulesFailsAtTheSecond) {
  std::string lib = CSM_TEST_MODULE;
  ASSERT_EQ(parse("a(\"" + lib + "\")\nb(\"" + lib + "\")\nboth a, b\none a\n"), 0) << st.text;
  csm_conn* c = nullptr;
  EXPECT_EQ(client(&c, "both"), -1);
  EXPECT_EQ(st.error, -14500);
  wire.inbox.push_back("welcome");
  ASSERT_EQ(client(&c, "one, \"quick_end\""), 0) << st.text;
  EXPECT_EQ(csm_end_run(c, &st), 0);
}

TEST_F(CsmTest, LibraryWithoutInitFailsAndIsNotTriedAgain) {
  ASSERT_EQ(parse(std::string("n(\"") + CSM_NO_INIT_MODULE + "\")\n"), 0);
  csm_conn* c = nullptr;
  EXPECT_EQ(client(&c, "n"), -1);
  EXPECT_EQ(st.error, -14511);
  // Without this the second check could pass on the error left by the first attempt.
  st = {};
  EXPECT_EQ(client(&c, "n"), -1);
  EXPECT_EQ(st.error, -14511);
  EXPECT_NE(std::string(st.text).find(CSM_NO_INIT_MODULE), std::string::npos) << st.text;
}

TEST_F(CsmTest, InitFailureAndNewerInterfaceFailForGood) {
  struct Case {
    const char* global;
    int error;
  } cases[] = {{"init_fails", -5000}, {"version2", -14504}};
  for (const Case& k : cases) {
    module(k.global, "plain");
    // The counter may already be above 0 from other tests in the process, so the test compares the
    // difference. Two begins must raise it by exactly one, since the failure of the first is
    // remembered.
    int inits = module_counter(1);
    csm_conn* c = nullptr;
    EXPECT_EQ(client(&c), -1) << k.global;
    EXPECT_EQ(st.error, k.error) << k.global;
    EXPECT_EQ(client(&c), -1) << k.global;
    EXPECT_EQ(st.error, k.error) << k.global;
    EXPECT_EQ(module_counter(1), inits + 1) << "csm_init called again: " << k.global;
  }
}

// The module's properties function reports 0x30003 in both cases. Unless csm_init set 0x30000 in
// the module flags, those bits are taken out and 0x3 remains.
TEST_F(CsmTest, RestrictedFlagsNeedTheModulesPermission) {
  struct Case {
    const char* global;
    unsigned flags;
  } cases[] = {{"", 0x3u}, {"allow_restricted", 0x30003u}};
  for (const Case& k : cases) {
    module(k.global, "restricted quick_end");
    wire = Wire{};
    wire.inbox.push_back("welcome");
    csm_conn* c = nullptr;
    unsigned flags = 0;
    ASSERT_EQ(client(&c, "m", &flags), 0) << st.text;
    EXPECT_EQ(flags, k.flags) << k.global;
    EXPECT_EQ(csm_end_run(c, &st), 0);
  }
}

class CsmConnTest : public CsmTest {
 protected:
  csm_conn* c = nullptr;
  // "silent" completes the begin without a token and "quick_end" ends without one, so these tests
  // need nothing in the inbox. The words in conn are added to select the behaviour under test.
  void start(const std::string& conn) {
    module("", "silent quick_end " + conn);
    ASSERT_EQ(client(&c), 0) << st.text;
  }
  // The connection goes before the base class frees the configuration, which shuts the module
  // down. A test that ends or aborts c itself must set it to null, or it would be aborted a second
  // time here.
  void TearDown() override {
    if (c) csm_abort_run(c, "test over", &st);
    CsmTest::TearDown();
  }
};

TEST_F(CsmConnTest, EncodeAndDecodeRoundTrip) {
  start("");
  std::string msg = "select 1";
  csm_buffer in{msg.data(), msg.size()};
  csm_buffer* out = nullptr;
  ASSERT_EQ(csm_encode(c, &in, &out, &st), 0) << st.text;
  EXPECT_EQ(st.kind, 0);
  std::string wire_form = text(out);
  EXPECT_NE(wire_form, msg);
  csm_buffer back{wire_form.data(), wire_form.size()};
  csm_buffer* plain = nullptr;
  ASSERT_EQ(csm_decode(c, &back, &plain, &st), 0);
  EXPECT_EQ(text(plain), msg);
  EXPECT_EQ(csm_free_output(c, out, 0, &st), 0);
  EXPECT_EQ(csm_free_output(c, out, 0, &st), -1);
  EXPECT_EQ(st.error, -14577);
  // A third argument of 2 is refused with -14579 and leaves the buffer allocated, so the next call
  // can still free it with 1.
  EXPECT_EQ(csm_free_output(c, plain, 2, &st), -1);
  EXPECT_EQ(st.error, -14579);
  EXPECT_EQ(csm_free_output(c, plain, 1, &st), 0);
  EXPECT_EQ(csm_end_run(c, &st), 0);
  c = nullptr;
  EXPECT_EQ(module_counter(2), 0);
}

// "abcdef" is encoded as "abc" with kind 1, meaning more output, and then "def" with kind 0. On
// decoding, the first piece is kept by the module and gives kind 2 with no buffer; the second
// returns the whole text.
TEST_F(CsmConnTest, SplitOutputAndFragmentedInputGiveTheirKinds) {
  start("split fragments");
  std::string msg = "abcdef";
  csm_buffer in{msg.data(), msg.size()};
  csm_buffer* out = nullptr;
  ASSERT_EQ(csm_encode(c, &in, &out, &st), 0);
  EXPECT_EQ(st.kind, 1);
  std::string first = text(out);
  // The same input is passed again because the module remembers just the position 3, not the
  // bytes.
  ASSERT_EQ(csm_encode(c, &in, &out, &st), 0);
  EXPECT_EQ(st.kind, 0);
  std::string second = text(out);
  csm_buffer a{first.data(), first.size()}, b{second.data(), second.size()};
  csm_buffer* plain = nullptr;
  ASSERT_EQ(csm_decode(c, &a, &plain, &st), 0);
  EXPECT_EQ(st.kind, 2);
  EXPECT_EQ(plain, nullptr);
  ASSERT_EQ(csm_decode(c, &b, &plain, &st), 0);
  EXPECT_EQ(st.kind, 0);
  EXPECT_EQ(text(plain), msg);
}

TEST_F(CsmConnTest, PeerEndingStopsFurtherSteps) {
  start("peer_ends");
  std::string end = "end";
  // Encodes the word by hand with the module's XOR value, because the module compares the input in
  // its encoded form.
  for (char& ch : end) ch = static_cast<char>(ch ^ 0x5a);
  csm_buffer in{end.data(), end.size()};
  csm_buffer* out = nullptr;
  EXPECT_EQ(csm_decode(c, &in, &out, &st), -1);
  EXPECT_EQ(st.error, -14507);
  // The input is acceptable, but the connection remembers that the peer ended, so encoding fails
  // with the same number as the decode did.
  EXPECT_EQ(csm_encode(c, &in, &out, &st), -1);
  EXPECT_EQ(st.error, -14507);
  EXPECT_EQ(csm_encode(nullptr, &in, &out, &st), -1);
  EXPECT_EQ(st.error, -14576);
}

TEST_F(CsmConnTest, AbortPassesTheModulesFailureAndFreesTheConnection) {
  start("abort_fails");
  EXPECT_EQ(csm_abort_run(c, "ASF_ASSOCABORT service request.\n", &st), -1);
  // The connection is gone although the abort returned -1, so TearDown must not see it again.
  c = nullptr;
  EXPECT_EQ(st.error, -5000);
  EXPECT_EQ(st.extra, 47);
  EXPECT_EQ(module_counter(2), 0);
}

// The begin is needed so that the module is loaded and has something to shut down. Reading before
// + 1 afterwards works only because the module's statics outlive the free; a fresh load would
// start again at 0.
TEST_F(CsmTest, FreeingTheConfigurationShutsModulesDown) {
  module("", "silent quick_end");
  csm_conn* c = nullptr;
  ASSERT_EQ(client(&c), 0);
  ASSERT_EQ(csm_end_run(c, &st), 0);
  int before = module_counter(0);
  EXPECT_EQ(csm_config_free(cfg, &st), 0);
  cfg = nullptr;
  EXPECT_EQ(module_counter(0), before + 1);
}

// The module frees its context before it reports code 46, and the buffer with the wrong text still
// goes back to the transport. The connection is not touched after the failed end.
TEST_F(CsmTest, EndExchangeFailureIsReported) {
  module("", "plain");
  wire.inbox.push_back("welcome");
  csm_conn* c = nullptr;
  ASSERT_EQ(client(&c), 0);
  wire.inbox.push_back("not bye");
  EXPECT_EQ(csm_end_run(c, &st), -1);
  EXPECT_EQ(st.error, -5000);
  EXPECT_EQ(st.extra, 46);
  EXPECT_EQ(wire.outstanding, 0);
}

}  // namespace

// The texts of -14500, -14504, -14506 and -14567 carry what their callers
// know: the number, the module's name, the state or result.
TEST_F(CsmTest, MessagesCarryTheirArguments) {
  module("", "bad_state");
  wire = Wire{};
  wire.inbox.push_back("welcome");
  csm_conn* c = nullptr;
  EXPECT_EQ(client(&c), -1);
  EXPECT_EQ(st.error, -14506);
  EXPECT_NE(std::string(st.text).find("m (state 9)"), std::string::npos) << st.text;
  module("", "plain");
  wire = Wire{};
  wire.inbox.push_back("welcome");
  wire.give_back_result = 0;
  EXPECT_EQ(client(&c), -1);
  EXPECT_EQ(st.error, -14567);
  EXPECT_NE(std::string(st.text).find("result 0"), std::string::npos) << st.text;
  module("version2", "plain");
  // No reply is queued here, as the begin fails on the interface version before any token is
  // exchanged.
  wire = Wire{};
  EXPECT_EQ(client(&c), -1);
  EXPECT_EQ(st.error, -14504);
  EXPECT_NE(std::string(st.text).find("version 2 of m"), std::string::npos) << st.text;
  csm_status other{};
  // A number without a message of its own, given with no arguments, still produces a text that
  // contains the number.
  csm_error(&other, -14999, nullptr);
  EXPECT_EQ(other.error, -14999);
  EXPECT_NE(std::string(other.text).find("-14999"), std::string::npos) << other.text;
}
