// Tests of a module on an association: begin, send and receive through the
// module, cut-short writes, end and abort, over a stand-in for the driver.
#include "net/csm.h"

#include "net/asf_buffer.h"
#include "net/asf_objects.h"
#include "net/asf_service.h"
#include "net/srv_lookup.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace {

// The peer as the driver would present it.
struct FakeWire {
  // The bytes as they would travel, after the module has encoded them.
  std::string sent;
  std::deque<std::string> replies;
  int cut_next = 0;  // accept only this many bytes of the next send
  // Owns the bytes that slot points at, so a received buffer stays good only until the next
  // receive.
  std::string current;
  asf_buffer slot{};
};
// The wire operations get no context argument, so they reach the running test's wire through this
// global, which SetUp points at the fixture's member.
FakeWire* wire = nullptr;

int fake_send(asf_service_block* sb, asf_buffer* b) {
  if (wire->cut_next > 0 && static_cast<int>(b->length) > wire->cut_next) {
    wire->sent.append(reinterpret_cast<char*>(b->data), wire->cut_next);
    // Steps the buffer past what was taken, so a retry sends only the rest: 16 bytes cut at 5
    // leave 11. The cut is then cleared and the retry goes through whole.
    b->data += wire->cut_next;
    b->length -= wire->cut_next;
    wire->cut_next = 0;
    sb->status = ASF_ST_WOULD_BLOCK;
    return -1;
  }
  wire->sent.append(reinterpret_cast<char*>(b->data), b->length);
  b->length = 0;
  return 0;
}

int fake_receive(asf_service_block* sb, asf_buffer** b) {
  if (wire->replies.empty()) {
    sb->status = -25582;
    return -1;
  }
  // Copied out before the pop, which destroys the queued string the slot would otherwise point
  // into.
  wire->current = wire->replies.front();
  wire->replies.pop_front();
  wire->slot.base = wire->slot.data = reinterpret_cast<unsigned char*>(wire->current.data());
  wire->slot.length = wire->slot.capacity = static_cast<unsigned>(wire->current.size());
  *b = &wire->slot;
  return 0;
}

const csm_wire_ops fake_ops = {fake_send, fake_receive};

// XOR with a fixed byte undoes itself, so this one helper gives both the expected wire bytes and
// the encoded replies.
std::string xored(std::string s) {
  for (char& c : s) c = static_cast<char>(c ^ 0x5a);
  return s;
}

class CsmAssocTest : public ::testing::Test {
 protected:
  tqtest::TempDir dir{"csmassoc"};
  tqtest::ScopedEnv env;
  FakeWire fw;
  asf_service_block sb{};
  asf_assoc* a = nullptr;
  csm_conn_desc desc{"client", "server", "", nullptr};

  void SetUp() override {
    std::string cfg = std::string("m(\"") + CSM_TEST_MODULE + "\", \"\", \"plain quick_end\")\n";
    // Has to be set before the first begin, since the module configuration is looked up through
    // this variable.
    env.set("QUELMARACONCSMCFG", dir.write("concsm.cfg", cfg).string());
    wire = &fw;
    csm_set_wire_ops(&fake_ops);
    a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
    ASSERT_NE(a, nullptr);
    sb.association = a;
  }
  void TearDown() override {
    // Runs while the association still exists. It also returns 0 when no module is active, so it
    // suits tests that ended the module or never began one.
    csm_abort(&sb);
    asf_assoc_destroy(a);
    // Dropped so that the next test loads the file from its own directory.
    csm_config_unload(&sb);
    csm_set_wire_ops(nullptr);
  }
  void begin(const char* text = "m") {
    // Queued beforehand because the begin reads the peer's answer within the call. What the begin
    // itself sent is then cleared, so tests compare only their own bytes.
    fw.replies.push_back("welcome");
    ASSERT_EQ(csm_client_begin(&sb, text, &desc, 1), 0) << sb.status << " " << sb.text;
    fw.sent.clear();
  }
};

TEST_F(CsmAssocTest, BeginChecksItsArguments) {
  EXPECT_EQ(csm_client_begin(&sb, nullptr, &desc, 1), -1);
  EXPECT_EQ(sb.status, CSM_E_NO_MODULE_TEXT);
  EXPECT_EQ(csm_client_begin(&sb, "m", nullptr, 1), -1);
  EXPECT_EQ(sb.status, ASF_E_BAD_ARGUMENT);
  // A zeroed block carries no association, and that is what gets refused here.
  asf_service_block none{};
  EXPECT_EQ(csm_client_begin(&none, "m", &desc, 1), -1);
  EXPECT_EQ(none.status, ASF_E_BAD_ASSOC);
  begin();
  EXPECT_TRUE(csm_active(&sb));
  EXPECT_TRUE(csm_encodes(&sb));
  EXPECT_TRUE(csm_decodes(&sb));
  EXPECT_EQ(csm_client_begin(&sb, "m", &desc, 1), -1);
  EXPECT_EQ(sb.status, CSM_E_ALREADY_ACTIVE);
}

TEST_F(CsmAssocTest, FailedBeginLeavesNoContext) {
  EXPECT_EQ(csm_client_begin(&sb, "nosuch", &desc, 1), -1);
  EXPECT_EQ(sb.status, -14502);
  EXPECT_FALSE(csm_active(&sb));
}

TEST_F(CsmAssocTest, SendAndReceiveGoThroughTheModule) {
  begin();
  std::string msg = "message one";
  asf_buffer b{};
  b.base = b.data = reinterpret_cast<unsigned char*>(msg.data());
  b.length = b.capacity = static_cast<unsigned>(msg.size());
  ASSERT_EQ(csm_send(&sb, &b), 0) << sb.status;
  EXPECT_EQ(fw.sent, xored(msg));
  fw.replies.push_back(xored("reply"));
  csm_buffer* got = nullptr;
  ASSERT_EQ(csm_receive(&sb, &got), 0) << sb.status;
  EXPECT_EQ(std::string(static_cast<char*>(got->data), got->size), "reply");
  EXPECT_EQ(a->recv_slot, &fw.slot);  // the wire buffer went back
  EXPECT_EQ(csm_end(&sb), 0) << sb.status << sb.text;
  EXPECT_FALSE(csm_active(&sb));
}

TEST_F(CsmAssocTest, ReceiveNeedingMoreInputReadsAgain) {
  // The text can bring its own options in place of the configured ones; here they make the module
  // ask for more input after the first piece.
  begin("m, \"plain quick_end fragments\"");
  fw.replies.push_back(xored("frag"));
  fw.replies.push_back(xored("ment"));
  csm_buffer* got = nullptr;
  ASSERT_EQ(csm_receive(&sb, &got), 0) << sb.status;
  EXPECT_EQ(std::string(static_cast<char*>(got->data), got->size), "fragment");
  // One receive used up both pieces and returned them as a single message.
  EXPECT_TRUE(fw.replies.empty());
}

TEST_F(CsmAssocTest, CutShortSendNeedsTheSameBuffer) {
  begin();
  // Both texts are 16 bytes long, so the later refusal rests on which buffer is passed and not on
  // its size.
  std::string msg = "a longer message", other = "another buffer!!";
  asf_buffer b{}, o{};
  b.base = b.data = reinterpret_cast<unsigned char*>(msg.data());
  b.length = b.capacity = static_cast<unsigned>(msg.size());
  o.base = o.data = reinterpret_cast<unsigned char*>(other.data());
  o.length = o.capacity = static_cast<unsigned>(other.size());
  fw.cut_next = 5;
  EXPECT_EQ(csm_send(&sb, &b), -1);
  EXPECT_EQ(sb.status, ASF_ST_WOULD_BLOCK);
  EXPECT_EQ(csm_state(&sb), CSM_CTX_REWRITE);
  ASSERT_EQ(csm_send(&sb, &b), 0) << sb.status;
  // The 5 bytes from the first call and the 11 from the second make up one encoded message, so the
  // retry neither repeats nor encodes anything twice.
  EXPECT_EQ(fw.sent, xored(msg));
  fw.cut_next = 5;
  EXPECT_EQ(csm_send(&sb, &b), -1);
  EXPECT_EQ(csm_send(&sb, &o), -1);
  EXPECT_EQ(sb.status, CSM_E_OTHER_BUFFER);
  // After the wrong buffer the context cannot go on, and even a regular end is refused; the abort
  // in TearDown clears it away.
  EXPECT_EQ(csm_state(&sb), CSM_CTX_BROKEN);
  EXPECT_EQ(csm_end(&sb), -1);
  EXPECT_EQ(sb.status, CSM_E_BAD_STATE);
}

TEST_F(CsmAssocTest, CallsWithoutAModule) {
  EXPECT_EQ(csm_abort(&sb), 0);
  asf_buffer b{};
  EXPECT_EQ(csm_send(&sb, &b), -1);
  EXPECT_EQ(sb.status, CSM_E_NOT_ACTIVE);
  csm_buffer* got = nullptr;
  EXPECT_EQ(csm_receive(&sb, &got), -1);
  EXPECT_EQ(sb.status, CSM_E_NOT_ACTIVE);
  EXPECT_EQ(csm_end(&sb), -1);
  EXPECT_EQ(sb.status, CSM_E_NOT_ACTIVE);
  // The missing buffer is reported although no module is active either, so the argument is checked
  // first.
  EXPECT_EQ(csm_send(&sb, nullptr), -1);
  EXPECT_EQ(sb.status, ASF_E_BAD_ARGUMENT);
}

TEST_F(CsmAssocTest, AbortEndsTheModule) {
  begin();
  EXPECT_EQ(csm_abort(&sb), 0);
  EXPECT_FALSE(csm_active(&sb));
}

}  // namespace

namespace {

TEST(CsmNamed, CandidateOptionsNameAModuleOrNot) {
  asf_candidate c{};
  EXPECT_FALSE(csm_named(nullptr));
  EXPECT_FALSE(csm_named(&c));
  // Text of nothing but blanks counts as naming no module, just like a null pointer.
  char blank[] = "  ";
  c.options.csm = blank;
  EXPECT_FALSE(csm_named(&c));
  char named[] = "sign, \"x\"";
  c.options.csm = named;
  EXPECT_TRUE(csm_named(&c));
  c.options.csm = nullptr;
}

}  // namespace
