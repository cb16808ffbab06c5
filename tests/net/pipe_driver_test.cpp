// The named-pipe driver over the pipe stand-in: connect, listen, accept,
// send and receive through the transport dispatch, the busy retry with its
// settings (sleeps counted, never waited), a server that is not there, the
// peer's close, the peer's identity, address parsing and the pipe path,
// reads with a time-out, and save and restore of a connection.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "net/asf_objects.h"
#include "net/net_pipe_driver.h"
#include "net/net_transport.h"
#include "platform/clock.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/pipes.h"
#include "tests/net/net_test_helpers.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<uint32_t> g_sleeps;
void (*g_on_sleep)() = nullptr;
void counting_sleep(uint32_t ms) {
  g_sleeps.push_back(ms);
  // Runs after the sleep is recorded, so a hook that looks at g_sleeps.size() already counts the
  // sleep it is called from.
  if (g_on_sleep) g_on_sleep();
}

// An association with a transport block for the pipe driver.
struct Assoc {
  asf_service_block sb = blank_block();
  asf_assoc* a = nullptr;
  // An accepted association gets its transport block from the accept.
  explicit Assoc(int kind = ASF_KIND_CLIENT) {
    a = asf_assoc_new(&sb, kind, nullptr);
    // Must be set before the calls below, which are given only the service block and reach the
    // association through it.
    sb.association = a;
    asf_session_record_new(&sb, 0, "kb", "ipcnmp");
    // Until net_accept or net_restore supplies a transport block, a->transport is null here, and
    // drv() and data() must not be called.
    if (kind == ASF_KIND_ACCEPTED) return;
    asf_transport_new(&sb);
    drv().protocol_id = NET_PROTO_IPCNMP;
    drv().protocol_name = "ipcnmp";
  }
  ~Assoc() {
    // The connection is closed while the association still exists, because net_close finds it
    // through the block. An accepted association that never got its transport has nothing to
    // close.
    if (a->transport) net_close(&sb, NET_CLOSE_ABORT);
    asf_assoc_destroy(a);
  }
  net_driver_part& drv() { return a->transport->drv; }
  // Null until a connect, listen, accept or restore has succeeded, and null again after a close.
  // Tests use that to see that a failure left no driver data.
  npipe_data* data() { return static_cast<npipe_data*>(drv().data); }
};

class PipeDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pipe names resolve below this test's own temporary directory, so fixed names such as "busy"
    // do not meet those of another run.
    env_.set("QUELMARA_PIPE_DIR", (tmp_ / "pipes").string());
    // Settings inherited from the environment of the test run would change the expected number and
    // length of the sleeps.
    env_.unset("QMRA_NPIPE_CONN_TIMEOUT").unset("QMRA_NPIPE_CONN_RETRY");
    pf_clock_hooks hooks{counting_sleep, nullptr, nullptr};
    pf_set_clock_hooks(&hooks);
    g_sleeps.clear();
    g_on_sleep = nullptr;
  }
  void TearDown() override { pf_set_clock_hooks(nullptr); }

  static int connect(Assoc& c, const std::string& address) {
    net_connect_params p{{NET_PEER_TEXT, address.c_str()}, nullptr};
    // The driver's entry is called directly and not through net_connect, so the connecting flag is
    // set by hand on the transport block.
    c.a->transport->flags |= NET_TP_CONNECTING;
    return npipe_connect(&c.drv(), &p, &c.sb);
  }
  static int listen(Assoc& l, const std::string& address) {
    net_listen_params p{{NET_PEER_TEXT, address.c_str()}, nullptr};
    return npipe_listen(&l.drv(), &p, NET_LISTEN_OPEN, &l.sb);
  }
  // Takes the send buffer out of its slot, fills it and hands it to net_send, which parks it again
  // on success and on failure alike. The text length is not checked here, so callers must keep it
  // within the buffer; the longest used is 4000 bytes. A result of -2 means no buffer could be
  // taken, as distinct from a failed send.
  static int send_text(Assoc& x, const std::string& text) {
    asf_buffer* b = nullptr;
    if (asf_buffer_take(x.a, ASF_BUF_SEND, &b) != 0) return -2;
    memcpy(b->data, text.data(), text.size());
    b->length = static_cast<unsigned>(text.size());
    return net_send(&x.sb, b);
  }
  // Receives until n bytes came (or a failure); the number of reads.
  static std::string receive_n(Assoc& x, size_t n, int* reads = nullptr) {
    // A failure ends the loop with the bytes received so far, so the caller's comparison shows
    // what is missing. The result can also be longer than n, since each read is appended whole.
    std::string out;
    int count = 0;
    while (out.size() < n) {
      asf_buffer* b = nullptr;
      if (net_receive(&x.sb, &b) != 0) break;
      ++count;
      out.append(reinterpret_cast<char*>(b->data), b->length);
      // The buffer has to be back in its slot before the next turn, because net_receive takes it
      // from there.
      asf_buffer_put(x.a, ASF_BUF_RECV, b);
    }
    if (reads) *reads = count;
    return out;
  }
  // A listener, an accepted association and a client connected to it.
  void open_pair(Assoc& l, Assoc& server, Assoc& client, const std::string& pipe,
                 net_formatted_address* peer = nullptr) {
    ASSERT_EQ(listen(l, "localhost|" + pipe + "|ipcnmp"), 0) << l.sb.status;
    // net_accept waits for a client, so it runs on its own thread while this one connects. The
    // scratch address is used when the caller does not want the peer's.
    auto accepted = std::async(std::launch::async, [&] {
      net_formatted_address scratch;
      return net_accept(&l.sb, server.a, peer ? peer : &scratch);
    });
    // The instance may not exist yet: the client's open is retried briefly.
    int rc = -1;
    // At most 200 tries 5 ms apart, about one second. A connect to a pipe that does not exist yet
    // fails at once without driver data, so the same association can be used for each try.
    for (int i = 0; i < 200 && rc != 0; ++i) {
      rc = connect(client, "localhost|" + pipe + "|ipcnmp");
      if (rc != 0) usleep(5000);
    }
    ASSERT_EQ(rc, 0) << client.sb.status << " " << client.sb.secondary;
    // Waits for the accept to finish, so that server has its transport block and buffers before
    // the test goes on.
    ASSERT_EQ(accepted.get(), 0) << l.sb.status << " " << l.sb.secondary;
  }

  tqtest::TempDir tmp_{"npipe"};
  tqtest::ScopedEnv env_;
};

TEST_F(PipeDriver, ConnectAcceptSendReceiveClose) {
  Assoc l(ASF_KIND_LISTENER), server(ASF_KIND_ACCEPTED), client;
  net_formatted_address peer{};
  open_pair(l, server, client, "talk", &peer);
  EXPECT_EQ(l.data()->state, NPIPE_ACCEPTING);
  EXPECT_NE(l.drv().flags & NET_DRV_LISTENER, 0u);
  EXPECT_NE(client.drv().flags & NET_DRV_CONNECTING, 0u);
  EXPECT_NE(server.drv().flags & NET_DRV_ACCEPTED, 0u);
  EXPECT_EQ(server.drv().flags & NET_DRV_LISTENER, 0u);
  EXPECT_EQ(client.drv().buffer_size, 4096);
  EXPECT_EQ(client.data()->busy, 0);
  EXPECT_EQ(peer.kind, NET_ADDR_KIND_NAME);
  EXPECT_STREQ(peer.text, "localhost|talk|ipcnmp");
  ASSERT_NE(client.a->send_slot, nullptr);
  ASSERT_NE(server.a->recv_slot, nullptr);

  ASSERT_EQ(send_text(client, "hello"), 0) << client.sb.status;
  EXPECT_EQ(client.data()->state, NPIPE_SENDING);
  EXPECT_NE(client.a->send_slot, nullptr);  // parked back, emptied
  // The parked buffer does not keep the 5 of "hello": its length is back at 4090, which is 4096
  // less 6.
  EXPECT_EQ(client.a->send_slot->length, 4096u - 6);
  EXPECT_EQ(receive_n(server, 5), "hello");
  EXPECT_EQ(server.data()->state, NPIPE_RECEIVING);
  ASSERT_EQ(send_text(server, "back"), 0);
  EXPECT_EQ(receive_n(client, 4), "back");

  // Calling the driver's close leaves the transport block in place, so its flags and cleared data
  // can still be checked, and the destructor's net_close follows on an already closed driver.
  EXPECT_EQ(npipe_close(&client.drv(), 0, &client.sb), 0);
  EXPECT_EQ(client.drv().data, nullptr);
  EXPECT_NE(client.drv().flags & NET_DRV_CLOSED, 0u);
  EXPECT_EQ(client.a->send_slot, nullptr);
  EXPECT_EQ(npipe_close(&client.drv(), 0, &client.sb), 0);  // nothing left: 0
}

TEST_F(PipeDriver, LongMessageComesInSeveralReads) {
  Assoc l(ASF_KIND_LISTENER), server(ASF_KIND_ACCEPTED), client;
  open_pair(l, server, client, "long");
  std::string big;
  // The pattern repeats every 26 bytes and 4000 is no multiple of 26, so pieces arriving in the
  // wrong order would not compare equal.
  for (int i = 0; i < 10000; ++i) big += static_cast<char>('a' + i % 26);
  // The sends run on another thread, so a pipe that fills up cannot block the test before it
  // starts to read.
  auto writer = std::async(std::launch::async, [&] {
    // Three sends of whole buffers.
    int rc = 0;
    // The offsets are 0, 4000 and 8000, and substr shortens the last piece to 2000 bytes.
    for (size_t off = 0; off < big.size() && rc == 0; off += 4000)
      rc = send_text(client, big.substr(off, 4000));
    return rc;
  });
  int reads = 0;
  EXPECT_EQ(receive_n(server, big.size(), &reads), big);
  // One read returns at most a buffer of 4096 bytes. Two reads carry no more than 8192 of the
  // 10000, so at least three are needed however the sends were split.
  EXPECT_GE(reads, 3);
  EXPECT_EQ(writer.get(), 0);
}

TEST_F(PipeDriver, ReceiveIntoASmallBufferNeverOverruns) {
  Assoc l(ASF_KIND_LISTENER), server(ASF_KIND_ACCEPTED), client;
  open_pair(l, server, client, "small");
  ASSERT_EQ(send_text(client, std::string(100, 'x')), 0);
  unsigned char area[16];
  asf_buffer b{};
  // Only the area and its capacity are given, on a buffer outside any slot, and the driver is
  // called directly. With 100 bytes waiting, the read must stop at 16, or it would write past the
  // array on the stack.
  b.base = area;
  b.capacity = sizeof area;
  asf_buffer* bp = &b;
  ASSERT_EQ(npipe_receive(&server.drv(), &bp, &server.sb), 0);
  EXPECT_EQ(b.length, 16u);
}

TEST_F(PipeDriver, NoServerFailsAtOnce) {
  Assoc client;
  // A pipe that is not there is not worth waiting for: no sleep is made, unlike for a busy one,
  // and the failure is a transfer failure that carries the OS error.
  EXPECT_EQ(connect(client, "localhost|nobody|ipcnmp"), -1);
  EXPECT_EQ(client.sb.status, ASF_E_TRANSFER);
  EXPECT_EQ(client.sb.secondary, PF_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(client.drv().data, nullptr);
  EXPECT_TRUE(g_sleeps.empty());
  // Another machine is out of reach.
  Assoc far;
  EXPECT_EQ(connect(far, "elsewhere|db|ipcnmp"), -1);
  EXPECT_EQ(far.sb.status, ASF_E_TRANSFER);
  EXPECT_EQ(far.sb.secondary, PF_ERROR_BAD_NETPATH);
}

TEST_F(PipeDriver, BadAddressGivesConnectFailure) {
  Assoc client;
  // The text has no bar, so it cannot be split into host and pipe name. Connect reports this as
  // ASF_E_CONNECT, while a listen with such a text reports ASF_E_BAD_ADDRESS.
  EXPECT_EQ(connect(client, "no-bar"), -1);
  EXPECT_EQ(client.sb.status, ASF_E_CONNECT);
  EXPECT_EQ(client.drv().data, nullptr);
}

// A pipe whose one instance a client already holds.
struct BusyPipe {
  int server = -1, holder = -1, second = -1;
  // The argument is the largest number of instances the pipe may have. With 1 the pipe stays busy
  // as long as holder is open; with 2 a test can add a free instance later.
  explicit BusyPipe(uint32_t instances) {
    server =
        pf_create_named_pipe("\\\\.\\pipe\\busy", PF_PIPE_ACCESS_DUPLEX, 0, instances, 0, 0, 0);
    // Opened after the server end exists, since an open needs an instance to connect to. It uses
    // up that instance, and the next client finds the pipe busy.
    holder = pf_pipe_open("\\\\.\\pipe\\busy", PF_GENERIC_READ | PF_GENERIC_WRITE, 0,
                          PF_OPEN_EXISTING, 0);
  }
  ~BusyPipe() {
    // A handle of -1 was never opened. That is the usual state of second, which only one test
    // fills.
    for (int h : {holder, second, server})
      if (h != -1) pf_pipe_close(h);
  }
};
// The sleep hook is a plain function pointer, so its lambda can capture nothing and reaches the
// pipe through this global.
BusyPipe* g_busy = nullptr;

TEST_F(PipeDriver, BusyPipeRetriesAsTheSettingsSayThenGivesUp) {
  // The time-out is in seconds and the count is the number of sleeps: "2" and "3" give three
  // sleeps of 2000 ms. Counts below 1 act as 1, and with both unset the defaults are 60 sleeps of
  // 3000 ms.
  struct Case {
    const char* timeout;
    const char* retry;
    size_t sleeps;
    uint32_t ms;
  } cases[] = {
      {"", "1", 1, 3000},                                 // empty time-out: the default
      {"2", "3", 3, 2000},          {"0", "0", 1, 0},     // a count of 0 still makes one try
      {"1", "-5", 1, 1000},         {"x", "2", 2, 3000},  // not a number: the default
      {nullptr, nullptr, 60, 3000},
  };
  BusyPipe busy(1);
  ASSERT_NE(busy.holder, -1);
  for (const Case& c : cases) {
    // Lives for one turn only. The last case expects the defaults, so it relies on the settings of
    // the earlier turns having been undone.
    tqtest::ScopedEnv e;
    if (c.timeout) e.set("QMRA_NPIPE_CONN_TIMEOUT", c.timeout);
    if (c.retry) e.set("QMRA_NPIPE_CONN_RETRY", c.retry);
    g_sleeps.clear();
    Assoc client;
    EXPECT_EQ(connect(client, "localhost|busy|ipcnmp"), -1);
    EXPECT_EQ(client.sb.status, ASF_E_CONNECT);
    EXPECT_EQ(client.sb.secondary, PF_ERROR_PIPE_BUSY);
    ASSERT_EQ(g_sleeps.size(), c.sleeps) << (c.retry ? c.retry : "unset");
    EXPECT_EQ(g_sleeps[0], c.ms);
    EXPECT_EQ(client.drv().data, nullptr);
  }
}

TEST_F(PipeDriver, BusyPipeThatFreesUpIsConnected) {
  env_.set("QMRA_NPIPE_CONN_RETRY", "5");
  BusyPipe busy(2);
  ASSERT_NE(busy.holder, -1);
  g_busy = &busy;
  // During the second sleep the server makes another instance.
  g_on_sleep = [] {
    // The check for exactly 2 makes the new instance once. The open after that sleep finds it
    // free, so the test ends with two sleeps out of the five allowed.
    if (g_sleeps.size() == 2)
      g_busy->second =
          pf_create_named_pipe("\\\\.\\pipe\\busy", PF_PIPE_ACCESS_DUPLEX, 0, 2, 0, 0, 0);
  };
  Assoc client;
  ASSERT_EQ(connect(client, "localhost|busy|ipcnmp"), 0) << client.sb.status;
  EXPECT_EQ(g_sleeps.size(), 2u);
  EXPECT_EQ(client.data()->busy, 0);
  g_on_sleep = nullptr;
}

TEST_F(PipeDriver, PipeGoneDuringTheRetryIsATransferFailure) {
  env_.set("QMRA_NPIPE_CONN_RETRY", "5");
  // On the heap, so that the sleep hook can destroy the pipe while connect is still in its retry
  // loop.
  BusyPipe* busy = new BusyPipe(1);
  ASSERT_NE(busy->holder, -1);
  g_busy = busy;
  g_on_sleep = [] {
    delete g_busy;
    // Cleared so that a further sleep would delete a null pointer, which does nothing.
    g_busy = nullptr;
  };
  Assoc client;
  EXPECT_EQ(connect(client, "localhost|busy|ipcnmp"), -1);
  // Once the retry has begun, the failure is reported as ASF_E_CONNECT, even though the pipe is
  // missing. The same OS error on the first open gives ASF_E_TRANSFER, as NoServerFailsAtOnce
  // shows.
  EXPECT_EQ(client.sb.status, ASF_E_CONNECT);
  EXPECT_EQ(client.sb.secondary, PF_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(g_sleeps.size(), 1u);
  g_on_sleep = nullptr;
}

TEST_F(PipeDriver, PeerCloseBreaksThePipe) {
  Assoc l(ASF_KIND_LISTENER), server(ASF_KIND_ACCEPTED), client;
  open_pair(l, server, client, "broken");
  npipe_close(&client.drv(), 0, &client.sb);
  asf_buffer* b = nullptr;
  EXPECT_EQ(net_receive(&server.sb, &b), -1);
  EXPECT_EQ(server.sb.status, ASF_E_TRANSFER);
  EXPECT_EQ(server.sb.secondary, PF_ERROR_BROKEN_PIPE);
  EXPECT_NE(server.a->recv_slot, nullptr);  // the buffer went back
  // Reading and writing on a broken pipe fail differently: the read gives a transfer failure with
  // "broken pipe", the write its own status with "no data". In both cases the buffer must return
  // to its slot, or the association could not be used or freed as usual.
  EXPECT_EQ(send_text(server, "x"), -1);
  EXPECT_EQ(server.sb.status, NPIPE_E_WRITE);
  EXPECT_EQ(server.sb.secondary, PF_ERROR_NO_DATA);
  EXPECT_NE(server.a->send_slot, nullptr);
}

TEST_F(PipeDriver, AcceptedSideLearnsThePeerFromTheOs) {
  Assoc l(ASF_KIND_LISTENER), server(ASF_KIND_ACCEPTED), client;
  open_pair(l, server, client, "who");
  pf_pipe_peer peer;
  ASSERT_EQ(npipe_peer_identity(&server.drv(), &peer, &server.sb), 0);
  // Both ends belong to this process, so the peer's user and process are the test's own.
  EXPECT_EQ(peer.uid, geteuid());
  EXPECT_EQ(peer.pid, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(npipe_peer_identity(&l.drv(), &peer, &l.sb), -1);  // a listener has no peer
}

TEST_F(PipeDriver, UnsupportedSlots) {
  Assoc l(ASF_KIND_LISTENER), server(ASF_KIND_ACCEPTED), client;
  open_pair(l, server, client, "slots");
  // A copy of the client's block, not a blank one: net_send_urgent needs the association in it to
  // find the driver.
  asf_service_block sb = client.sb;
  EXPECT_EQ(net_send_urgent(&sb, client.a->xsend_slot), -1);
  EXPECT_EQ(sb.status, ASF_E_NOT_SUPPORTED);
  const net_driver_ops& ops = npipe_ops;
  // The block is renewed before most of the calls whose status is checked, so that a status left
  // by an earlier call cannot pass for a new one.
  sb = blank_block();
  EXPECT_EQ(ops.take_urgent(&client.drv(), nullptr, &sb), -1);
  EXPECT_EQ(sb.status, ASF_E_NOT_SUPPORTED);
  // Save and restore without a record to write or read.
  sb = blank_block();
  EXPECT_EQ(ops.save(&client.drv(), nullptr, &sb), -1);
  EXPECT_EQ(sb.status, NET_ST_HANDOFF_FAILED);
  sb = blank_block();
  EXPECT_EQ(ops.restore(&client.drv(), nullptr, &sb), -1);
  EXPECT_EQ(sb.status, NET_ST_HANDOFF_FAILED);
  sb = blank_block();
  net_option o{3, {0, 0}};
  EXPECT_EQ(ops.get_option(&client.drv(), &o, &sb), -1);
  EXPECT_EQ(ops.control(&client.drv(), nullptr, &sb), -1);
  EXPECT_EQ(sb.status, ASF_E_NOT_SUPPORTED);
  // This slot is empty, not a function that fails, so code going through the table has to test it
  // before calling.
  EXPECT_EQ(ops.format_address, nullptr);
  EXPECT_EQ(ops.from_native(&client.drv(), nullptr, 0, nullptr, &sb), -1);
  EXPECT_EQ(ops.arm_urgent(&client.drv(), client.a, &sb), -1);
  EXPECT_EQ(ops.init(&sb, nullptr, 16, "ipcnmp"), 0);
  EXPECT_EQ(ops.terminate(&sb, nullptr, 16, "ipcnmp"), 0);
  EXPECT_EQ(ops.set_options(&client.drv(), 0, 13, &sb), 0);
  EXPECT_EQ(ops.noop16(&client.drv(), nullptr, &sb), 0);
  EXPECT_EQ(ops.noop21(&client.drv(), nullptr, &sb), 0);
}

// A saved connection outlives the close of its association (the saved
// record holds an inheritable duplicate) and goes on in the association
// restored from the record, both ways.
TEST_F(PipeDriver, SaveAndRestoreCarryTheConnection) {
  // The first turn saves the client's end and the second the accepted end, each with its own pipe
  // name.
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side ? "accepted side" : "client side");
    Assoc l(ASF_KIND_LISTENER), server(ASF_KIND_ACCEPTED), client;
    open_pair(l, server, client, side ? "keep-server" : "keep-client");
    Assoc& saved = side ? server : client;
    Assoc& other = side ? client : server;
    // Holds the record between save and restore. Freeing the first serial buffer leaves these
    // bytes alone, and a second one is laid over the same array to read them.
    alignas(8) unsigned char area[64] = {};
    asf_serial_buffer* b = asf_serial_new(0, ASF_POOL_ASSOC, area, sizeof area);
    ASSERT_EQ(net_save(&saved.sb, b), 0) << saved.sb.status << " " << saved.sb.secondary;
    EXPECT_EQ(b->used, static_cast<unsigned>(NET_SNAPSHOT_SIZE) + NPIPE_SAVE_SIZE);
    asf_serial_free(b);
    ASSERT_EQ(net_close(&saved.sb, 0), 0);
    // The other end sees no end of the connection and may go on writing.
    ASSERT_EQ(send_text(other, "while away"), 0) << other.sb.status;

    // Made as an accepted association so that it starts without a transport block, which
    // net_restore has to supply.
    Assoc restored(ASF_KIND_ACCEPTED);
    asf_serial_buffer* r = asf_serial_new(0, ASF_POOL_ASSOC, area, sizeof area);
    ASSERT_EQ(net_restore(&restored.sb, r), 0)
        << restored.sb.status << " " << restored.sb.secondary;
    asf_serial_free(r);
    ASSERT_NE(restored.a->transport, nullptr);
    EXPECT_EQ(restored.drv().protocol_id, NET_PROTO_IPCNMP);
    EXPECT_NE(restored.a->send_slot, nullptr);
    // These bytes were written after the saved association was closed, so they show that the
    // connection stayed open and kept its data in between.
    EXPECT_EQ(receive_n(restored, 10), "while away");
    ASSERT_EQ(send_text(restored, "back"), 0) << restored.sb.status;
    EXPECT_EQ(receive_n(other, 4), "back");
    pf_pipe_peer peer;
    EXPECT_EQ(npipe_peer_identity(&restored.drv(), &peer, &restored.sb), 0);
    EXPECT_EQ(peer.uid, geteuid());
  }
}

// A record whose descriptor is not a connected pipe restores nothing.
TEST_F(PipeDriver, RestoreRefusesADescriptorThatIsNoPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The number of a descriptor that was valid a moment ago and is now closed.
  int closed = dup(fds[0]);
  ::close(closed);
  // No descriptor at all, a closed one, an open one of the wrong kind, and a number far above any
  // in use. Each must be refused through the same status.
  for (int fd : {-1, closed, fds[0], 0x7fffffff}) {
    SCOPED_TRACE(fd);
    alignas(8) unsigned char area[64] = {};
    const uint32_t snapshot[7] = {0, NET_TS_OPEN, 0, 0, NET_PROTO_IPCNMP, 4096, 1};
    // Words are stored with the highest byte first: 4096 is 0x1000 and becomes 00 00 10 00.
    for (int i = 0; i < 7; ++i)
      for (int k = 0; k < 4; ++k)
        area[4 * i + k] = static_cast<unsigned char>(snapshot[i] >> (24 - 8 * k));
    // The driver's three words follow the seven of the snapshot, from byte 28 on, and end at byte
    // 40 of the 64. The descriptor comes first, and -1 is stored as ff ff ff ff.
    uint32_t words[3] = {static_cast<uint32_t>(fd), 13, NPIPE_RECEIVING};
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 4; ++k)
        area[28 + 4 * i + k] = static_cast<unsigned char>(words[i] >> (24 - 8 * k));
    Assoc restored(ASF_KIND_ACCEPTED);
    asf_serial_buffer* r = asf_serial_new(0, ASF_POOL_ASSOC, area, sizeof area);
    EXPECT_EQ(net_restore(&restored.sb, r), -1);
    asf_serial_free(r);
    EXPECT_EQ(restored.sb.status, NET_ST_HANDOFF_FAILED);
    // A refused restore must not leave connection buffers behind in the association.
    EXPECT_EQ(restored.a->send_slot, nullptr);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

// Reads wait as long as the block's time-out says: nothing in time is
// "would block" with the receive buffer left in its slot; -1 waits.
TEST_F(PipeDriver, ReceiveWithATimeOut) {
  Assoc l(ASF_KIND_LISTENER), server(ASF_KIND_ACCEPTED), client;
  open_pair(l, server, client, "timed");
  // 0 asks without waiting, while 1 and 30 wait that many milliseconds. The pipe is connected but
  // silent, so each ends as "would block" and the connection stays usable for the sends below.
  for (int ms : {0, 1, 30}) {
    server.sb.timeout = ms;
    asf_buffer* b = nullptr;
    EXPECT_EQ(net_receive(&server.sb, &b), -1) << ms;
    EXPECT_EQ(server.sb.status, ASF_ST_WOULD_BLOCK) << ms;
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(server.a->recv_slot, nullptr) << ms;
  }
  ASSERT_EQ(send_text(client, "in time"), 0);
  server.sb.timeout = 5000;
  EXPECT_EQ(receive_n(server, 7), "in time");
  // Without a time-out the read waits for what comes later.
  server.sb.timeout = -1;
  // The 20 ms delay normally lets the read start waiting first. If it does not, the text is
  // already there and the result is the same.
  auto later = std::async(std::launch::async, [&] {
    usleep(20000);
    return send_text(client, "late");
  });
  EXPECT_EQ(receive_n(server, 4), "late");
  EXPECT_EQ(later.get(), 0);
  // The peer's close ends a timed read at once, as a transfer failure.
  net_close(&client.sb, 0);
  server.sb.timeout = 5000;
  asf_buffer* b = nullptr;
  EXPECT_EQ(net_receive(&server.sb, &b), -1);
  EXPECT_EQ(server.sb.status, ASF_E_TRANSFER);
  EXPECT_EQ(server.sb.secondary, static_cast<int>(PF_ERROR_BROKEN_PIPE));
}

TEST_F(PipeDriver, ListenModes) {
  Assoc l(ASF_KIND_LISTENER);
  net_listen_params p{{NET_PEER_TEXT, "localhost|x|ipcnmp"}, nullptr};
  // Closing before anything was opened succeeds and creates no driver data. Only the open mode
  // parses the address, stores it as the peer and sets the listening state; the re-arm that
  // follows it just has to succeed.
  EXPECT_EQ(npipe_listen(&l.drv(), &p, NET_LISTEN_CLOSE, &l.sb), 0);
  EXPECT_EQ(l.drv().data, nullptr);  // other modes do nothing
  EXPECT_EQ(npipe_listen(&l.drv(), &p, NET_LISTEN_OPEN, &l.sb), 0);
  EXPECT_EQ(l.data()->state, NPIPE_LISTENING);
  EXPECT_STREQ(npipe_address_service(&l.drv().peer), "x");
  EXPECT_EQ(npipe_listen(&l.drv(), &p, NET_LISTEN_REARM, &l.sb), 0);
  Assoc bad(ASF_KIND_LISTENER);
  net_listen_params q{{NET_PEER_TEXT, "nobar"}, nullptr};
  EXPECT_EQ(npipe_listen(&bad.drv(), &q, NET_LISTEN_OPEN, &bad.sb), -1);
  EXPECT_EQ(bad.sb.status, ASF_E_BAD_ADDRESS);
}

TEST(PipeAddress, ParseCases) {
  // At least one bar is required and the protocol part may be left out. Host and service may each
  // be empty, but a part that is too long is refused, not cut.
  struct Case {
    const char* text;
    int rc;
    const char* host;
    const char* service;
  } cases[] = {
      {"db1|srv|ipcnmp", 0, "db1", "srv"},
      {"db1|srv", 0, "db1", "srv"},
      {"|srv|ipcnmp", 0, "", "srv"},
      {"db1||ipcnmp", 0, "db1", ""},
      {"db1", -1, nullptr, nullptr},
      {"", -1, nullptr, nullptr},
      {nullptr, -1, nullptr, nullptr},
      {"abcdefghijklmnop|srv|ipcnmp", -1, nullptr, nullptr},  // host over 15
      {"h|a_pipe_name_far_too_long_to_fit|ipcnmp", -1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Left unset on purpose of the checks below: it is read only when parsing returned 0.
    net_address a;
    asf_service_block sb = blank_block();
    int rc = npipe_parse_address(nullptr, c.text, &a, &sb);
    EXPECT_EQ(rc, c.rc) << (c.text ? c.text : "null");
    if (rc == 0) {
      EXPECT_STREQ(npipe_address_host(&a), c.host);
      EXPECT_STREQ(npipe_address_service(&a), c.service);
    } else {
      EXPECT_EQ(sb.status, ASF_E_BAD_ADDRESS);
    }
  }
  // One character over the limit for the whole text, before the bar and service are even added.
  std::string over(NET_ADDRESS_TEXT_MAX + 1, 'a');
  net_address a;
  asf_service_block sb = blank_block();
  EXPECT_EQ(npipe_parse_address(nullptr, (over + "|x").c_str(), &a, &sb), -1);
}

TEST(PipeAddress, PathUsesDotForThisComputerInAnyCase) {
  char computer[32];
  uint32_t size = sizeof computer;
  ASSERT_EQ(pf_get_computer_name(computer, &size), 0);
  std::string mixed = computer;
  // Every second character is lowered, so a computer name in capitals no longer matches byte for
  // byte and only a comparison that ignores case yields the dot.
  for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = static_cast<char>(tolower(mixed[i]));
  struct {
    std::string host;
    std::string path;
  } cases[] = {{mixed, "\\\\.\\PIPE\\srv"}, {"other", "\\\\other\\PIPE\\srv"}};
  for (auto& c : cases) {
    net_address a;
    asf_service_block sb = blank_block();
    ASSERT_EQ(npipe_parse_address(nullptr, (c.host + "|srv|ipcnmp").c_str(), &a, &sb), 0);
    char path[NPIPE_PATH_MAX];
    // Goes in as the room in path and comes back as the length used, terminator included: the path
    // for "other" has 16 characters and gives 17.
    int len = sizeof path;
    ASSERT_EQ(npipe_to_native(nullptr, &a, path, &len, &sb), 0);
    EXPECT_EQ(std::string(path), c.path);
    EXPECT_EQ(len, static_cast<int>(c.path.size() + 1));
    len = 4;
    EXPECT_EQ(npipe_to_native(nullptr, &a, path, &len, &sb), -1);  // no room
  }
}

}  // namespace
