// The protocol table and the transport dispatch: lookups by the text after
// the last '|', driver start and its refusals, and the checks every
// dispatch function makes before it reaches a driver.
#include <gtest/gtest.h>
#include <string.h>

#include "net/asf_objects.h"
#include "net/net_npipe_ops.h"
#include "net/net_socket_driver.h"
#include "net/net_transport.h"
#include "platform/sockets.h"
#include "tests/net/net_test_helpers.h"

namespace {
// Checks net_protocol_table and the calls built on it, from finding a row to starting, connecting,
// saving and restoring. The address text gives a row index, while the protocol id in the driver
// part decides which operations net_load_driver_ops fills in. The DriverStart tests follow the
// socket startup count as a difference from a base and finish with net_stop. The Dispatch fixture
// provides an association with a session record but no transport, which net_connect, net_restore
// or asf_transport_new then adds. row_named() walks the table until the null name that ends it.
int row_named(const char* name) {
  for (int i = 0; net_protocol_table[i].name; ++i)
    if (strcmp(net_protocol_table[i].name, name) == 0) return i;
  return -1;
}
}  // namespace

TEST(ProtocolTable, RowsInOrder) {
  struct Row {
    const char* name;
    int id;
    const char* cls;
    bool family;
  } rows[] = {{"ipcnmp", 16, "namedpipe", false},
              {"soctcp", 1, "socket", true},
              {"socosi", 13, "socket", false}};
  int i = 0;
  for (const auto& r : rows) {
    ASSERT_NE(net_protocol_table[i].name, nullptr);
    EXPECT_STREQ(net_protocol_table[i].name, r.name);
    EXPECT_EQ(net_protocol_table[i].id, r.id);
    EXPECT_STREQ(net_protocol_table[i].class_name, r.cls);
    EXPECT_EQ(net_protocol_table[i].family != nullptr, r.family);
    ++i;
  }
  EXPECT_EQ(net_protocol_table[i].name, nullptr);
  EXPECT_EQ(net_protocol_table[1].family->family, 2);
  EXPECT_STREQ(net_protocol_table[1].family->name, "internet");
  // The named-pipe row has no address functions of its own.
  EXPECT_EQ(net_protocol_table[0].parse_address, nullptr);
  EXPECT_EQ(net_protocol_table[0].format_address, nullptr);
}

TEST(ProtocolTable, LookupByTheTextAfterTheLastBar) {
  struct Case {
    const char* address;
    const char* row;  // null: not found
  } cases[] = {
      {"db1|1526|soctcp", "soctcp"}, {"db1|soctcp|ipcnmp", "ipcnmp"},  // only the last part counts
      {"host|sel|socosi", "socosi"}, {"db1|1526|SOCTCP", nullptr},     // case matters
      {"db1|1526|soctcp ", nullptr}, {"db1 1526 soctcp", nullptr},     // no '|'
      {"soctcp", nullptr},           {"db1|1526|", nullptr},
      {"db1|1526|chanmux", nullptr}, {"", nullptr},
  };
  for (const auto& c : cases) {
    int want = c.row ? row_named(c.row) : -1;
    EXPECT_EQ(net_find_protocol(c.address), want) << c.address;
  }
  EXPECT_EQ(net_find_protocol(nullptr), -1);
}

TEST(DriverOps, LoadedByProtocolId) {
  net_driver_part d;
  memset(&d, 0, sizeof d);
  d.protocol_id = 1;
  ASSERT_EQ(net_load_driver_ops(&d), 0);
  EXPECT_EQ(d.ops.connect, soc_connect);
  EXPECT_EQ(d.ops.parse_address, soc_parse_tcp);
  d.protocol_id = 13;
  ASSERT_EQ(net_load_driver_ops(&d), 0);
  EXPECT_EQ(d.ops.parse_address, soc_parse_osi);
  d.protocol_id = 16;
  ASSERT_EQ(net_load_driver_ops(&d), 0);
  EXPECT_EQ(d.ops.format_address, nullptr);
  for (int id : {0, 2, 12, 14, 17, -1}) {
    d.protocol_id = id;
    EXPECT_EQ(net_load_driver_ops(&d), -1) << id;
  }
  // Fixes the table at 22 pointer-sized slots, so adding or dropping an operation stops the build
  // until this count is changed with it.
  static_assert(sizeof(net_driver_ops) == 22 * sizeof(void*), "22 operation slots");
}

TEST(DriverOps, UnknownProtocolIdGivesNoDriver) {
  net_driver_part d;
  memset(&d, 0, sizeof d);
  // The id decides, not the address: the text below names soctcp, yet both calls end in
  // ASF_ST_NO_DRIVER.
  d.protocol_id = 99;
  asf_service_block sb = blank_block();
  net_connect_params p{{NET_PEER_TEXT, "127.0.0.1|1|soctcp"}, nullptr};
  EXPECT_EQ(soc_connect(&d, &p, &sb), -1);
  EXPECT_EQ(sb.status, ASF_ST_NO_DRIVER);
  sb = blank_block();
  EXPECT_EQ(soc_listen(&d, &p, 0, &sb), -1);
  EXPECT_EQ(sb.status, ASF_ST_NO_DRIVER);
  // The test owns d, so whatever the refused calls left in data is released here.
  asf_free(1, d.data);
}

TEST(DriverStart, RefusalsAndWhatStarts) {
  asf_service_block sb = blank_block();
  // An empty list is refused, but the layer itself still comes up: net_started() is true and the
  // table is active. The later starts leave out NET_INIT_LAYER_START.
  net_init_params none{NET_INIT_LAYER_START, 0, nullptr};
  EXPECT_EQ(net_start(&sb, &none), -1);
  EXPECT_EQ(sb.status, ASF_E_BAD_ARGUMENT);  // -25563
  EXPECT_TRUE(net_started());
  EXPECT_EQ(net_active_protocols(), net_protocol_table);

  // Entries are taken in order: soctcp starts, then tcpip matches no row and the call fails
  // without undoing the first.
  net_init_entry unknown[] = {{"soctcp"}, {"tcpip"}};
  sb = blank_block();
  const int base = pf_wsa_startup_count();
  net_init_params p_unknown{0, 2, unknown};
  EXPECT_EQ(net_start(&sb, &p_unknown), -1);
  EXPECT_EQ(sb.status, ASF_ST_NO_PROTOCOL);     // +25507, positive
  EXPECT_EQ(pf_wsa_startup_count(), base + 1);  // soctcp had started

  net_init_entry mux[] = {{"chanmux"}};
  sb = blank_block();
  net_init_params p_mux{0, 1, mux};
  // chanmux is accepted here although net_find_protocol finds no row for it.
  EXPECT_EQ(net_start(&sb, &p_mux), 0);
  EXPECT_EQ(pf_wsa_startup_count(), base + 1);  // nothing started for it

  // Starting all adds what had not started yet: a row starts once.
  net_init_entry all[] = {{""}};
  sb = blank_block();
  // The empty name selects every row. soctcp is already counted, so only socosi adds a startup,
  // and the named pipe row adds none: base + 1 becomes base + 2.
  net_init_params p_all{0, 1, all};
  EXPECT_EQ(net_start(&sb, &p_all), 0);
  EXPECT_EQ(pf_wsa_startup_count(), base + 2);  // both socket rows
  EXPECT_EQ(net_start(&sb, &p_all), 0);
  EXPECT_EQ(pf_wsa_startup_count(), base + 2);

  sb = blank_block();
  EXPECT_EQ(net_stop(&sb, nullptr), 0);
  EXPECT_FALSE(net_started());
  EXPECT_EQ(pf_wsa_startup_count(), base);
}

// Stopping after a start that failed part way undoes only what started,
// and succeeds; stopping what never started succeeds too.
TEST(DriverStart, StopAfterAPartialStart) {
  const int base = pf_wsa_startup_count();
  // socosi starts, nosuch fails and soctcp is not reached, so the count rises by one and not by
  // two.
  net_init_entry partial[] = {{"socosi"}, {"nosuch"}, {"soctcp"}};
  asf_service_block sb = blank_block();
  net_init_params p{NET_INIT_LAYER_START, 3, partial};
  EXPECT_EQ(net_start(&sb, &p), -1);
  EXPECT_EQ(pf_wsa_startup_count(), base + 1);
  sb = blank_block();
  EXPECT_EQ(net_stop(&sb, nullptr), 0) << sb.status;
  EXPECT_EQ(pf_wsa_startup_count(), base);
  sb = blank_block();
  EXPECT_EQ(net_stop(&sb, nullptr), 0) << sb.status;
  EXPECT_EQ(pf_wsa_startup_count(), base);
}

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    sb = blank_block();
    a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
    ASSERT_NE(a, nullptr);
    // asf_session_record_new gets the association only through the block, so this has to come
    // first.
    sb.association = a;
    ASSERT_EQ(asf_session_record_new(&sb, 0, "kb", "soctcp"), 0);
  }
  void TearDown() override {
    // net_close refuses an association without a transport, so it is skipped for tests that closed
    // theirs or made none. The transport goes before the association that holds it.
    if (a->transport) net_close(&sb, NET_CLOSE_ABORT);
    asf_assoc_destroy(a);
  }
  asf_service_block sb;
  asf_assoc* a = nullptr;
};

TEST_F(Dispatch, EveryCallChecksTheAssociation) {
  asf_service_block none = blank_block();
  asf_buffer* out = nullptr;
  net_option o{1, {5, 5}};
  EXPECT_EQ(net_send(&none, nullptr), -1);
  EXPECT_EQ(none.status, ASF_E_BAD_ASSOC);
  // An association without a transport block.
  EXPECT_EQ(net_receive(&sb, &out), -1);
  EXPECT_EQ(sb.status, ASF_E_BAD_ASSOC);
  EXPECT_EQ(net_get_option(&sb, &o), -1);
  EXPECT_EQ(net_close(&sb, 0), -1);
  EXPECT_EQ(sb.status, ASF_E_BAD_ASSOC);
  // A wrong second magic.
  a->magic2 = 0;
  net_connect_params p{{NET_PEER_TEXT, "x|1|soctcp"}, nullptr};
  // Cleared because it still holds ASF_E_BAD_ASSOC from the calls above, which would hide a
  // net_connect that sets no status.
  sb.status = 0;
  EXPECT_EQ(net_connect(&sb, &p), -1);
  EXPECT_EQ(sb.status, ASF_E_BAD_ASSOC);
  // Put back before TearDown hands the association to asf_assoc_destroy.
  a->magic2 = ASF_ASSOC_MAGIC2;
}

TEST_F(Dispatch, AddressWithoutBarOrUnknownProtocol) {
  for (const char* text : {"127.0.0.1 1526 soctcp", "127.0.0.1|1526|ipcpip"}) {
    net_connect_params p{{NET_PEER_TEXT, text}, nullptr};
    sb.status = 0;
    EXPECT_EQ(net_connect(&sb, &p), -1) << text;
    EXPECT_EQ(sb.status, ASF_ST_NO_PROTOCOL) << text;
    // A refused address still leaves a transport behind, in NET_TS_CONNECTING. Closing it lets the
    // next text start from an association without one.
    ASSERT_NE(a->transport, nullptr);
    EXPECT_EQ(a->transport->state, NET_TS_CONNECTING);
    EXPECT_EQ(net_close(&sb, 0), 0);
  }
}

TEST_F(Dispatch, AddressOfAnotherKindConnectsNothing) {
  // Kind 2 is not NET_PEER_TEXT, so the text is not acted on although it names a real protocol.
  // The call succeeds with a transport marked as connecting and no driver operations loaded.
  net_connect_params p{{2, "127.0.0.1|1526|soctcp"}, nullptr};
  EXPECT_EQ(net_connect(&sb, &p), 0);
  ASSERT_NE(a->transport, nullptr);
  EXPECT_EQ(a->transport->flags & NET_TP_CONNECTING, unsigned(NET_TP_CONNECTING));
  EXPECT_EQ(a->transport->state, NET_TS_CONNECTING);
  EXPECT_EQ(a->transport->drv.ops_loaded, 0);
}

TEST_F(Dispatch, GetOptionOneAndTwoFiftySevenStayOffTheDriver) {
  ASSERT_EQ(asf_transport_new(&sb), 0);  // no driver operations loaded
  // With no operations loaded, an option that needs the driver ends in ASF_E_NOT_SUPPORTED, as
  // option 3 shows below. The two special options succeed, one writing 0 over the 7 and the other
  // leaving it.
  net_option o{NET_OPT_ZERO, {7, 7}};
  EXPECT_EQ(net_get_option(&sb, &o), 0);
  EXPECT_EQ(o.value[0], 0);
  o = {NET_OPT_UNTOUCHED, {7, 7}};
  EXPECT_EQ(net_get_option(&sb, &o), 0);
  EXPECT_EQ(o.value[0], 7);
  o = {3, {7, 7}};
  EXPECT_EQ(net_get_option(&sb, &o), -1);
  EXPECT_EQ(sb.status, ASF_E_NOT_SUPPORTED);
}

TEST_F(Dispatch, NamedPipeRowReachesThePipeDriver) {
  // Another host's pipe is out of reach: the pipe driver refuses it, and the
  // operations it lacks say so.
  net_connect_params p{{NET_PEER_TEXT, "otherhost|pipe|ipcnmp"}, nullptr};
  EXPECT_EQ(net_connect(&sb, &p), -1);
  EXPECT_NE(sb.status, ASF_E_NOT_SUPPORTED);
  // This state shows that a driver was reached; an address that matches no row stays in
  // NET_TS_CONNECTING.
  EXPECT_EQ(a->transport->state, NET_TS_FAILED);
  net_driver_part d;
  memset(&d, 0, sizeof d);
  asf_service_block b2 = blank_block();
  EXPECT_EQ(npipe_ops.send_urgent(&d, nullptr, &b2), -1);
  EXPECT_EQ(b2.status, -25592);
}

TEST_F(Dispatch, SaveWritesTheSnapshotAndRestoreReadsIt) {
  ASSERT_EQ(asf_transport_new(&sb), 0);
  asf_transport* t = a->transport;
  t->flags = 0x2;
  t->state = NET_TS_OPEN;
  t->protocol_index = 1;
  t->drv.flags = 0x1;
  t->drv.protocol_id = 1;
  t->drv.buffer_size = 4096;
  // The serial buffer works on this memory directly, so the snapshot survives asf_serial_free and
  // is read and altered again below.
  alignas(8) unsigned char area[64];
  asf_serial_buffer* b = asf_serial_new(0, 1, area, sizeof area);
  ASSERT_EQ(net_save(&sb, b), 0);
  EXPECT_EQ(t->state, NET_TS_SAVED);
  // Seven 32-bit words, high byte first. The row index 1 fills bytes 8 to 11, and the buffer size
  // 4096 is 0x1000, which puts 0x10 in the third byte of the sixth word.
  const unsigned char expect[28] = {0, 0, 0, 2, 0, 0, 0, 6, 0,    0, 0, 1, 0, 0,
                                    0, 1, 0, 0, 0, 1, 0, 0, 0x10, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(area, expect, 28), 0);
  EXPECT_EQ(b->used, 28u);
  asf_serial_free(b);
  ASSERT_EQ(net_close(&sb, 0), 0);

  asf_serial_buffer* r = asf_serial_new(0, 1, area, 28);
  ASSERT_EQ(net_restore(&sb, r), 0);
  ASSERT_NE(a->transport, nullptr);
  EXPECT_EQ(a->transport->state, NET_TS_OPEN);
  EXPECT_EQ(a->transport->drv.buffer_size, 4096);
  EXPECT_EQ(a->transport->restore_buffer_size, 4096);
  // The names are not in the snapshot; they come from the table row that its index selects.
  EXPECT_STREQ(a->transport->drv.protocol_name, "soctcp");
  EXPECT_STREQ(a->transport->drv.class_name, "socket");
  asf_serial_free(r);
  ASSERT_EQ(net_close(&sb, 0), 0);

  // A row index that names no row is refused before anything is made.
  area[11] = 9;
  r = asf_serial_new(0, 1, area, 28);
  EXPECT_EQ(net_restore(&sb, r), -1);
  EXPECT_EQ(a->transport, nullptr);
  asf_serial_free(r);
  // A short snapshot.
  r = asf_serial_new(0, 1, area, 20);
  EXPECT_EQ(net_restore(&sb, r), -1);
  EXPECT_EQ(sb.status, -1);
  EXPECT_EQ(sb.secondary, 12);
  asf_serial_free(r);
}
