// The runtime's message stream over the real association layer: the
// transport table's connect, a stream that writes and reads messages
// through a loopback association to a listener on the layer's accepting
// side, the chosen server's address, and release.
#include "sql/sqli_stream.h"
#include "tests/net/assoc_fixture.h"

extern "C" const sqli_transport* sqli_asf_transport(void);

namespace {

// The parameter is the address the listener opens, so the same conversation runs over each
// protocol.
class RuntimeOverAssoc : public AssocLayer, public ::testing::WithParamInterface<const char*> {};

TEST_P(RuntimeOverAssoc, StreamTalksThroughALoopbackAssociation) {
  Listener l;
  ASSERT_EQ(l.open(GetParam()), 0) << l.sb.status;
  Served s;
  // The server needs its own thread because the client's connect and reads below wait for its
  // answers.
  std::thread server([&] { echo_server(l, s); });
  const sqli_transport* t = sqli_asf_transport();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(sqli_transport_get(), t);  // linked in: the runtime's default
  sqli_service svc{};
  svc.mode = 1;
  svc.timeout = 10000;
  ASSERT_EQ(t->start(&svc, 0x11, 10, 0, 100), 0) << svc.status;
  ClientParams cp;
  unsigned char usable[2] = {0, 0};
  // Read back from the open listener, since port 0 in the parameter only becomes a real port
  // there.
  std::string address = l.address();
  sqli_connect_request cr{0,      SRV_SPEC_ADDRESS, address.c_str(), 1,
                          usable, &cp.params,       &cp.env,         &cp.item};
  sqli_connect_reply reply{};
  ASSERT_EQ(t->connect(&svc, &cr, &reply), 0) << svc.status << " " << svc.secondary;
  ASSERT_NE(svc.association, nullptr);
  EXPECT_EQ(reply.item_kind, ASF_ITEM_REPLY);
  EXPECT_EQ(reply.detail_kind, ASF_REPLY_STATUS);
  EXPECT_EQ(reply.error, 0);

  sqli_stream* st = sqli_stream_new(t, svc.association, nullptr);
  ASSERT_NE(st, nullptr);
  ASSERT_EQ(sqli_stream_reset(st), 0);
  ASSERT_EQ(sqli_put_short(st, 12345), 0);
  ASSERT_EQ(sqli_put_counted(st, "hello", 5), 0);
  ASSERT_EQ(sqli_put_short(st, 12), 0);
  // The values put so far go out here, and the reads below must take them in the same order.
  ASSERT_EQ(sqli_flush(st), 0) << st->service.status;
  EXPECT_EQ(sqli_get_short(st), 12345);
  // The counted text arrives as a short length followed by its bytes. The 12 read after it shows
  // that the stream stayed in step across an odd length of 5.
  EXPECT_EQ(sqli_get_short(st), 5);
  char text[6] = {0};
  sqli_get_padded(st, text, 5);
  // The echo returns letters in upper case but leaves the numbers alone: 12345 is 0x3039, and
  // neither byte is a letter.
  EXPECT_STREQ(text, "HELLO");  // the server's echo
  EXPECT_EQ(sqli_get_short(st), 12);

  sqli_server_info info{};
  ASSERT_EQ(t->server_info(&svc, &info), 0);
  EXPECT_EQ(info.address_kind, SQLI_ADDRESS_TEXTUAL);
  // Joined with bars, the three parts must give back the very address the client connected to.
  EXPECT_EQ(std::string(info.host) + "|" + info.service + "|" + info.protocol, address);
  EXPECT_EQ(t->release(&svc), 0) << svc.status;
  sqli_stream_free(st);
  server.join();
  l.close();
}

INSTANTIATE_TEST_SUITE_P(Roads, RuntimeOverAssoc,
                         ::testing::Values("127.0.0.1|0|soctcp", "localhost|tqrun|ipcnmp"));

TEST_F(AssocLayer, RuntimeRefusalCarriesTheServersReason) {
  Listener l;
  ASSERT_EQ(l.open("127.0.0.1|0|soctcp"), 0);
  Served s;
  std::thread server([&] { echo_server(l, s, ASF_E_NO_SERVERS); });
  const sqli_transport* t = sqli_asf_transport();
  sqli_service svc{};
  svc.mode = 1;
  svc.timeout = 10000;
  ClientParams cp;
  unsigned char usable[2] = {0, 0};
  std::string address = l.address();
  sqli_connect_request cr{0,      SRV_SPEC_ADDRESS, address.c_str(), 1,
                          usable, &cp.params,       &cp.env,         &cp.item};
  sqli_connect_reply reply{};
  EXPECT_EQ(t->connect(&svc, &cr, &reply), -1);
  server.join();
  // The status says only that the server refused; its reason is in the secondary code and again in
  // the reply.
  EXPECT_EQ(svc.status, ASF_ST_REFUSED);
  EXPECT_EQ(svc.secondary, ASF_E_NO_SERVERS);
  EXPECT_EQ(reply.error, ASF_E_NO_SERVERS);
  // A refused connect is still followed by an abort, which leaves the handle in the service block
  // null.
  EXPECT_EQ(t->abort(&svc, ASF_ABORT_ABORTIVE), 0);
  EXPECT_EQ(svc.association, nullptr);
  l.close();
}

}  // namespace
