// The session layer with a communication support module on the
// association: data messages go out encoded and come in decoded through
// the module (behind their session header in header mode), release runs
// the module's end and abort its abort.  The test module XORs every byte;
// the peer is the memory transport.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/asf_objects.h"
#include "net/csm.h"
#include "net/fuzz/sl_memory_transport.h"
#include "net/sl_session.h"
#include "tests/net/net_test_helpers.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// XOR with 0x5a undoes itself, so this one helper builds both the encoded bytes the peer feeds in
// and the encoded bytes a test expects to go out.
std::string xored(std::string s) {
  for (char& c : s) c = static_cast<char>(c ^ 0x5a);
  return s;
}

// The length counts the six header bytes too, so a caller passes 6 plus the data: header(11,
// SL_T_DATA, 0) goes in front of the five bytes of "reply". Length and extra are split high byte
// first; 4096 becomes 10 00.
std::string header(unsigned length, int type, int flags, unsigned extra = 0) {
  return {static_cast<char>(length >> 8), static_cast<char>(length & 0xff),
          static_cast<char>(type),        static_cast<char>(flags),
          static_cast<char>(extra >> 8),  static_cast<char>(extra & 0xff)};
}

// Each test runs one client association over the memory transport. SetUp makes the association and
// its session record, open() connects and starts the module, and TearDown releases whatever the
// test left standing.
class SessionModule : public ::testing::Test {
 protected:
  tqtest::TempDir dir{"slmodule"};
  tqtest::ScopedEnv env;
  memory_transport::Use mem;
  asf_service_block sb = blank_block();
  asf_assoc* a = nullptr;
  asf_buffer* reply = nullptr;
  csm_conn_desc desc{"client", "server", "", nullptr};

  void SetUp() override {
    // The line names the module "m", the name that csm_client_begin and csm_server_begin ask for
    // later. The environment has to point at the file before either of them runs.
    std::string cfg = std::string("m(\"") + CSM_TEST_MODULE + "\", \"\", \"plain quick_end\")\n";
    env.set("QUELMARACONCSMCFG", dir.write("concsm.cfg", cfg).string());
    a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
    sb.association = a;
    ASSERT_EQ(asf_session_record_new(&sb, 0, "kb", "memory"), 0);
  }
  // Session, module and association are let go in that order, because the first two are reached
  // through the association in the block. The check on common skips the close where the session
  // holds no connection record.
  void TearDown() override {
    sb.association = a;
    if (a->sl && a->sl->common) sl_close(&sb, SL_CLOSE_ABORT, nullptr);
    csm_abort(&sb);
    sl_buffer_free(reply);
    asf_assoc_destroy(a);
    csm_config_unload(&sb);
  }
  // Connects (header mode when asked) and begins the module; the peer then
  // has `after` to say, in receives of the sizes given.
  void open(bool header_mode, const std::vector<std::string>& after) {
    // 16 is the header's 6 bytes plus the 10 of "okay-okay-". 0x3D is version 61, and bit 7 on top
    // of it (0xBD) is what turns header mode on.
    std::string accepted = header(16, SL_T_ACCEPTED, 0x3D | (header_mode ? 0x80 : 0), 4096);
    // The connect takes the first piece as its reply and the module's begin takes "welcome" as it
    // stands, not XORed. Only what follows in `after` passes through the module's decoding.
    std::vector<std::string> pieces = {accepted + "okay-okay-", "welcome"};
    pieces.insert(pieces.end(), after.begin(), after.end());
    for (const std::string& p : pieces) {
      mem.p.in.insert(mem.p.in.end(), p.begin(), p.end());
      // Each piece gets its own split, so one receive never runs into the next piece. Without
      // headers these boundaries are all that separates one message from another.
      mem.p.splits.push_back(p.size());
    }
    sqlhosts_options o{};
    o.multiplex = header_mode ? 1 : 0;
    net_connect_params params{{NET_PEER_TEXT, "m|0|memory"}, &o};
    std::string rq = "0123456789";
    asf_buffer b{};
    b.data = b.base = reinterpret_cast<unsigned char*>(rq.data());
    b.length = b.capacity = 10;
    ASSERT_EQ(sl_connect(&sb, SL_FORM_BINARY | 1, &params, 61, &b, &reply, nullptr), 0)
        << sb.status;
    ASSERT_EQ(csm_client_begin(&sb, "m", &desc, 1), 0) << sb.status << " " << sb.text;
    // The connect request and whatever the module sent while beginning are dropped here, so sent()
    // shows just the messages of the test itself.
    mem.p.out.clear();
  }
  // Takes a send buffer from the association, fills it from data rather than base, as header mode
  // keeps room in front, and hands it to sl_send. The text must fit the buffer; nothing here
  // checks it.
  int send(const std::string& text) {
    asf_buffer* out = nullptr;
    EXPECT_EQ(asf_buffer_take(a, ASF_BUF_SEND, &out), 0);
    memcpy(out->data, text.data(), text.size());
    out->length = static_cast<unsigned>(text.size());
    return sl_send(&sb, out);
  }
  // Copies the message out of the layer's buffer. A failure gives an empty string, so rc has to be
  // looked at to tell it from an empty message.
  std::string receive(int* rc) {
    asf_buffer* in = nullptr;
    *rc = sl_receive(&sb, &in);
    return *rc == 0 ? std::string(reinterpret_cast<char*>(in->data), in->length) : "";
  }
  std::string sent() const { return std::string(mem.p.out.begin(), mem.p.out.end()); }
};

TEST_F(SessionModule, DataGoesThroughTheModule) {
  open(false, {xored("reply")});
  ASSERT_EQ(send("hello"), 0) << sb.status;
  EXPECT_EQ(sent(), xored("hello"));
  EXPECT_NE(a->send_slot, nullptr);  // the buffer is back for the next message
  int rc = 0;
  EXPECT_EQ(receive(&rc), "reply");
  EXPECT_EQ(rc, 0) << sb.status;
  // Release ends the module, then the connection.
  ASSERT_EQ(sl_close(&sb, SL_CLOSE_RELEASE, nullptr), 0) << sb.status;
  EXPECT_FALSE(csm_active(&sb));
  EXPECT_EQ(a->transport, nullptr);
}

// The header is put on before the module encodes, so it is XORed along with the data: 00 0B 06 00
// 00 00 leaves as 5A 51 5C 5A 5A 5A. The length inside, 11, is that of the plain message.
TEST_F(SessionModule, HeaderModeFramesInsideTheModule) {
  open(true,
       {xored(header(11, SL_T_DATA, 0) + "reply"), xored(header(11, SL_T_DATA, 3) + "other")});
  ASSERT_EQ(send("hello"), 0) << sb.status;
  EXPECT_EQ(sent(), xored(header(11, SL_T_DATA, 0) + "hello"));
  int rc = 0;
  EXPECT_EQ(receive(&rc), "reply");
  EXPECT_EQ(rc, 0) << sb.status;
  // A decoded message for another slot is not this session's.
  EXPECT_EQ(receive(&rc), "");
  EXPECT_EQ(sb.status, ASF_E_BAD_HEADER);
}

TEST_F(SessionModule, ReleaseDataGoesThroughTheModule) {
  open(false, {});
  std::string bye = "release!";
  asf_buffer data{};
  data.data = data.base = reinterpret_cast<unsigned char*>(bye.data());
  data.length = data.capacity = static_cast<unsigned>(bye.size());
  // The buffer wraps the local string `bye`. An association that kept it after the close would be
  // left with a pointer into storage that ends with this test.
  data.flags = ASF_BUF_NO_PARK;
  ASSERT_EQ(sl_close(&sb, SL_CLOSE_RELEASE, &data), 0) << sb.status;
  EXPECT_EQ(sent(), xored("release!"));
  EXPECT_FALSE(csm_active(&sb));
}

TEST_F(SessionModule, AbortAbortsTheModule) {
  open(false, {});
  ASSERT_EQ(sl_close(&sb, SL_CLOSE_ABORT | 0x8000, nullptr), 0) << sb.status;
  EXPECT_FALSE(csm_active(&sb));
  EXPECT_EQ(a->sl->state, SL_S_CLOSED);
  EXPECT_EQ(a->transport, nullptr);
}

// The accepting side: the module's server begin reads the client's first
// token, then data comes in decoded and goes out encoded.
TEST_F(SessionModule, AcceptedSessionThroughTheModule) {
  // The three pieces are used up in order: sl_accept reads the connect request, csm_server_begin
  // the plain token, and sl_receive the encoded query.
  std::vector<std::string> pieces = {header(16, SL_T_CONNECT, 0x3D) + "0123456789",
                                     "hello plain quick_end", xored("query")};
  for (const std::string& p : pieces) {
    mem.p.in.insert(mem.p.in.end(), p.begin(), p.end());
    mem.p.splits.push_back(p.size());
  }
  asf_service_block lsb = blank_block();
  asf_assoc* listener = asf_assoc_new(&lsb, ASF_KIND_LISTENER, nullptr);
  lsb.association = listener;
  ASSERT_EQ(asf_session_record_new(&lsb, 0, "kb", "memory"), 0);
  net_connect_params p{{NET_PEER_TEXT, "m|0|memory"}, nullptr};
  ASSERT_EQ(sl_listen(&lsb, &p, 61, 0), 0);
  asf_service_block nsb = blank_block();
  asf_assoc* server = asf_assoc_new(&nsb, ASF_KIND_ACCEPTED, nullptr);
  nsb.association = server;
  ASSERT_EQ(asf_session_record_new(&nsb, 0, "kb", "memory"), 0);
  asf_buffer* request = nullptr;
  // The accept runs on the listener's block but fills the server association, so its error is in
  // lsb.status. From the reply on, the work and the errors are in nsb.
  ASSERT_EQ(sl_accept(&lsb, server, &request, nullptr), 0) << lsb.status;
  sl_buffer_free(request);
  std::string okay = "okay";
  asf_buffer rb{};
  rb.data = rb.base = reinterpret_cast<unsigned char*>(okay.data());
  rb.length = 4;
  ASSERT_EQ(sl_reply(&nsb, 1, 0, &rb), 0) << nsb.status;
  ASSERT_EQ(csm_server_begin(&nsb, "m", &desc), 0) << nsb.status << " " << nsb.text;
  mem.p.out.clear();
  asf_buffer* in = nullptr;
  ASSERT_EQ(sl_receive(&nsb, &in), 0) << nsb.status;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in->data), in->length), "query");
  asf_buffer* out = nullptr;
  ASSERT_EQ(asf_buffer_take(server, ASF_BUF_SEND, &out), 0);
  memcpy(out->data, "answer", 6);
  out->length = 6;
  ASSERT_EQ(sl_send(&nsb, out), 0) << nsb.status;
  EXPECT_EQ(sent(), xored("answer"));
  // The fixture's TearDown knows only its own association, so this test closes and destroys the
  // server and the listener itself.
  EXPECT_EQ(sl_close(&nsb, SL_CLOSE_ABORT, nullptr), 0);
  EXPECT_FALSE(csm_active(&nsb));
  asf_assoc_destroy(server);
  sl_close(&lsb, SL_CLOSE_ABORT, nullptr);
  asf_assoc_destroy(listener);
}

}  // namespace
