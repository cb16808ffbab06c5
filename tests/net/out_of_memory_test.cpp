// Allocation failures at every step of making associations, transport
// blocks and connection buffers: each reports -406 (secondary 12 where an
// object is made), frees what it had made, and leaves nothing behind that
// AddressSanitizer would call a leak.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "net/asf_objects.h"
#include "net/asf_os.h"
#include "net/net_transport.h"
#include "tests/net/net_test_helpers.h"
#include "tests/support/alloc_failure.h"

namespace {

const asf_os_hooks kHooks = {nullptr, nullptr, nullptr, nullptr, nullptr, tqtest::budget_zalloc};

// n allocations of the layer succeed while a Limit lives, then every one fails.
struct Limit {
  explicit Limit(int n) : budget(n) { asf_set_os_hooks(&kHooks); }
  ~Limit() { asf_set_os_hooks(nullptr); }
  tqtest::AllocBudget budget;
};

size_t open_files() {
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
       it != std::filesystem::directory_iterator(); ++it)
    ++n;
  return n;
}

}  // namespace

TEST(OutOfMemory, AssociationObject) {
  for (int n = 0; n < 2; ++n) {
    Limit l(n);
    asf_service_block sb = blank_block();
    EXPECT_EQ(asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr), nullptr) << n;
    EXPECT_EQ(sb.status, ASF_E_NOMEM);
    EXPECT_EQ(sb.secondary, 12);
  }
}

TEST(OutOfMemory, SessionRecordsAndTransportBlock) {
  asf_service_block sb = blank_block();
  asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  sb.association = a;
  {
    Limit l(0);
    EXPECT_EQ(asf_session_record_new(&sb, 0, "kb", "soctcp"), -1);
    EXPECT_EQ(sb.status, ASF_E_NOMEM);
    EXPECT_EQ(sb.secondary, 12);
    EXPECT_EQ(a->records_state, 0);
    sb.status = 0;
    EXPECT_EQ(asf_transport_new(&sb), -1);
    EXPECT_EQ(sb.status, ASF_E_NOMEM);
    EXPECT_EQ(a->transport, nullptr);
  }
  asf_assoc_destroy(a);
}

TEST(OutOfMemory, ConnectionBuffersAtEachStep) {
  // Seven allocations make the four buffers (three data areas, four
  // records); every earlier failure must undo the ones before it.
  for (int n = 0; n < 7; ++n) {
    asf_service_block sb = blank_block();
    asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
    sb.association = a;
    a->header_room = 6;
    net_driver_part d;
    memset(&d, 0, sizeof d);
    d.buffer_size = 256;
    {
      Limit l(n);
      EXPECT_EQ(net_alloc_buffers(&d, a, &sb), -1) << n;
      EXPECT_EQ(sb.status, ASF_E_NOMEM);
    }
    EXPECT_EQ(a->send_slot, nullptr);
    EXPECT_EQ(a->recv_slot, nullptr);
    EXPECT_EQ(a->xsend_slot, nullptr);
    EXPECT_EQ(a->xrecv_slot, nullptr);
    asf_assoc_destroy(a);
  }
  asf_service_block sb = blank_block();
  asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  sb.association = a;
  net_driver_part d;
  memset(&d, 0, sizeof d);
  {
    Limit l(7);
    ASSERT_EQ(net_alloc_buffers(&d, a, &sb), 0);
  }
  EXPECT_EQ(a->send_slot->capacity, 4096u);  // buffer size 0: the default
  // A buffer out of its slot is still freed with the others.
  a->send_slot = nullptr;
  EXPECT_EQ(net_free_buffers(&d, &sb), 0);
  EXPECT_EQ(a->recv_slot, nullptr);
  asf_assoc_destroy(a);
}

TEST(OutOfMemory, ConnectFailsCleanlyAndClosesItsSocket) {
  int l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(l, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
  ::listen(l, 8);
  socklen_t len = sizeof sin;
  ::getsockname(l, reinterpret_cast<sockaddr*>(&sin), &len);
  std::string address = "127.0.0.1|" + std::to_string(ntohs(sin.sin_port)) + "|soctcp";

  asf_service_block s = blank_block();
  net_init_entry all[] = {{""}};
  net_init_params p{NET_INIT_LAYER_START, 1, all};
  ASSERT_EQ(net_start(&s, &p), 0);
  // The transport block, then the driver data, then the buffers.
  const size_t files = open_files();
  for (int n = 0; n <= 9; ++n) {
    asf_service_block sb = blank_block();
    asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
    sb.association = a;
    net_connect_params cp{{NET_PEER_TEXT, address.c_str()}, nullptr};
    int rc;
    {
      Limit lim(n);
      rc = net_connect(&sb, &cp);
    }
    if (n < 9) {
      EXPECT_EQ(rc, -1) << n;
      EXPECT_EQ(sb.status, ASF_E_NOMEM) << n;
      if (a->transport) {
        EXPECT_EQ(a->transport->drv.data, nullptr);
      }
    } else {
      EXPECT_EQ(rc, 0);
    }
    if (n < 9) {
      EXPECT_EQ(open_files(), files) << n;  // the socket was closed
    }
    if (a->transport) net_close(&sb, NET_CLOSE_ABORT);
    asf_assoc_destroy(a);
  }
  EXPECT_EQ(open_files(), files);
  net_stop(&s, nullptr);
  ::close(l);
}
