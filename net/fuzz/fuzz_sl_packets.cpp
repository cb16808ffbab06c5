// Feeds arbitrary peer bytes to the session layer over the memory
// transport, cut into receives of sizes the input chooses: the client's
// connect (binary or text form, each open kind and protocol version) and
// the data messages that follow it, the accepting side's read of a connect
// request in every form with the reply and data after it, and the text
// header and first-message classifiers on their own, and two sessions
// sharing one connection.
//
// Input: scenario byte, option byte, two split bytes, then the peer's bytes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "net/asf_objects.h"
#include "net/fuzz/sl_memory_transport.h"
#include "net/sl_session.h"

namespace {

// SCENARIOS comes last, so it equals the number of scenarios, 5, and the entry point takes the
// first byte modulo it: a byte of 7 gives 2, which is ACCEPT.
enum { CLIENT, CLIENT_TEXT, ACCEPT, CLASSIFY, JOIN, SCENARIOS };
// Bounds the receive loops. Once the peer's bytes are used up, a block with a time limit gets
// "would block" on each further receive, so a loop that goes on after that status needs a count to
// end.
constexpr int kMaxReceives = 16;

// Derives the receive sizes from the seed alone, so the same input replays the same cuts. Seed 0
// gives one piece of n bytes. The last size may run past n, which mem_receive trims, and after
// 4096 cuts the transport hands out the rest at once.
std::vector<size_t> splits_from(uint16_t seed, size_t n) {
  std::vector<size_t> cut;
  uint32_t x = seed | 1u;
  for (size_t done = 0; done < n && cut.size() < 4096;) {
    x = x * 1103515245u + 12345u;
    // Taking the high half avoids the generator's weak low bits. Seed 1 steps x to 1103527590,
    // whose high half is 16838; 16838 % 9 + 1 makes the first piece 9 bytes.
    size_t k = seed == 0 ? n : (x >> 16) % 9 + 1;
    cut.push_back(k);
    done += k;
  }
  return cut;
}

// The timeout decides what the memory transport reports at the end of the input: 0 or more gives
// "would block", a negative value gives a transfer error as if the peer had closed.
asf_service_block block(int timeout) {
  asf_service_block sb;
  memset(&sb, 0, sizeof sb);
  sb.timeout = timeout;
  return sb;
}

asf_assoc* new_assoc(asf_service_block* sb, int kind) {
  asf_assoc* a = asf_assoc_new(sb, kind, nullptr);
  if (!a) return nullptr;
  // The session record is made through the block, so the association must be in it first. After a
  // null return the block still holds the destroyed association and must not be used.
  sb->association = a;
  if (asf_session_record_new(sb, 0, "kb", "memory") != 0) {
    asf_assoc_destroy(a);
    return nullptr;
  }
  return a;
}

// Tears down from the top: session, transport, association. The tests let it take a session that
// failed at any stage, and the transport is tested after sl_close, so net_close runs only if one
// is still there.
void end_session(asf_service_block* sb, asf_assoc* a) {
  sb->association = a;
  if (a->sl && a->sl->common) sl_close(sb, SL_CLOSE_ABORT, nullptr);
  if (a->transport) net_close(sb, NET_CLOSE_ABORT);
  asf_assoc_destroy(a);
}

void receive_some(asf_service_block* sb) {
  for (int i = 0; i < kMaxReceives; ++i) {
    asf_buffer* in = nullptr;
    if (sl_receive(sb, &in) != 0 && sb->status != ASF_ST_WOULD_BLOCK) return;
  }
}

// Option bits 0-1 pick the open kind, 0x10 turns multiplexing on and 0x20 picks version 50 over
// 61. Option 0x31 thus means SL_OPEN_2, multiplexed, version 50.
void run_client(uint8_t option, bool text) {
  static const int kinds[] = {SL_OPEN_1, SL_OPEN_2, SL_OPEN_4, 3};
  asf_service_block sb = block(-1);
  asf_assoc* a = new_assoc(&sb, ASF_KIND_CLIENT);
  if (!a) return;
  sqlhosts_options o{};
  o.multiplex = (option & 0x10) ? 1 : 0;
  net_connect_params p{{NET_PEER_TEXT, "m|0|memory"}, &o};
  std::string rq = text ? "dbhostd u -ppw 7.30 c -ddb -fIEEEI" : "0123456789";
  rq.push_back('\0');
  asf_buffer b{};
  // The buffer borrows the string's storage, so rq must stay unchanged and alive until the session
  // has ended.
  b.data = b.base = reinterpret_cast<unsigned char*>(rq.data());
  b.length = b.capacity = static_cast<unsigned>(rq.size());
  int form = (text ? SL_FORM_TEXT : SL_FORM_BINARY) | kinds[option & 3];
  int version = (option & 0x20) ? 50 : 61;
  asf_buffer* reply = nullptr;
  if (sl_connect(&sb, form, &p, version, &b, &reply, nullptr) == 0) {
    receive_some(&sb);
    asf_buffer* out = nullptr;
    if (asf_buffer_take(a, ASF_BUF_SEND, &out) == 0) {
      out->length = out->length < 3 ? out->length : 3;
      sl_send(&sb, out);
    }
  }
  sl_buffer_free(reply);
  end_session(&sb, a);
}

// Two sessions on one connection: the second joins the first, then both
// read in turn without waiting (the reader token passes between them).
void run_join(uint8_t option) {
  // Both sessions run on this one thread, so neither may wait for the other; timeout 0 turns an
  // empty transport into "would block".
  asf_service_block sa = block(0), sb2 = block(0);
  asf_assoc* a = new_assoc(&sa, ASF_KIND_CLIENT);
  asf_assoc* b = a ? new_assoc(&sb2, ASF_KIND_CLIENT) : nullptr;
  if (!b) {
    if (a) end_session(&sa, a);
    return;
  }
  sqlhosts_options o{};
  o.multiplex = 1;
  net_connect_params p{{NET_PEER_TEXT, "m|0|memory"}, &o};
  std::string rq = "request";
  asf_buffer r{};
  r.data = r.base = reinterpret_cast<unsigned char*>(rq.data());
  r.length = r.capacity = static_cast<unsigned>(rq.size());
  asf_buffer* reply_a = nullptr;
  asf_buffer* reply_b = nullptr;
  if (sl_connect(&sa, SL_FORM_BINARY | 1, &p, 61, &r, &reply_a, nullptr) == 0) {
    int rc = sl_connect(&sb2, SL_FORM_BINARY | 1, &p, 61, &r, &reply_b, a);
    // While the join is unfinished, the first session reads once before each further step of the
    // second, since the bytes the join needs may have to come in through it.
    for (int i = 0; rc != 0 && sb2.status == ASF_ST_WOULD_BLOCK && i < kMaxReceives; ++i) {
      asf_buffer* in = nullptr;
      sl_receive(&sa, &in);
      rc = sl_connect_step(&sb2);
    }
    for (int i = 0; i < kMaxReceives; ++i) {
      asf_buffer* in = nullptr;
      // The option's parity picks who reads first: with option 0 it is sa, with option 1 it is
      // sb2, and then they alternate.
      asf_service_block* turn = (i + option) % 2 ? &sb2 : &sa;
      if (sl_receive(turn, &in) != 0 && turn->status != ASF_ST_WOULD_BLOCK) break;
    }
  }
  sl_buffer_free(reply_a);
  sl_buffer_free(reply_b);
  // The joined session ends before the one whose connection it shares.
  end_session(&sb2, b);
  end_session(&sa, a);
}

// Option bit 0 picks the listener's timeout, bit 1 the version, bit 6 the third argument of
// sl_reply and bit 7 the open kind of the reply.
void run_accept(uint8_t option) {
  asf_service_block lsb = block(option & 1 ? 0 : 5);
  asf_assoc* listener = new_assoc(&lsb, ASF_KIND_LISTENER);
  if (!listener) return;
  net_connect_params p{{NET_PEER_TEXT, "m|0|memory"}, nullptr};
  if (sl_listen(&lsb, &p, (option & 2) ? 50 : 61, 0) == 0) {
    asf_service_block nsb = block(5);
    asf_assoc* server = new_assoc(&nsb, ASF_KIND_ACCEPTED);
    if (server) {
      asf_buffer* request = nullptr;
      net_formatted_address from{};
      if (sl_accept(&lsb, server, &request, &from) == 0) {
        std::string r = "okay";
        asf_buffer rb{};
        rb.data = rb.base = reinterpret_cast<unsigned char*>(r.data());
        rb.length = 4;
        if (sl_reply(&nsb, SL_OPEN_1 + (option >> 7), (option >> 6) & 1, &rb) == 0)
          receive_some(&nsb);
      }
      sl_buffer_free(request);
      end_session(&nsb, server);
    }
  }
  end_session(&lsb, listener);
}

void run_classifiers(uint8_t option, const uint8_t* data, size_t size) {
  sl_header h{};
  int drop = 0;
  unsigned head = 0;
  // Tries each prefix from empty up to the size or SL_FIRST_MAX, as a first message may arrive cut
  // anywhere. Three bytes give the lengths 0, 1, 2 and 3.
  for (unsigned n = 0; n <= size && n <= SL_FIRST_MAX; ++n) {
    sl_reply_classify(data, n, option & 7, &h, &drop);
    sl_request_classify(data, n, &h, &head);
  }
  // The decoder is given no length, so a whole header must be present before it is called.
  if (size >= SL_TEXT_HEADER_SIZE) {
    sl_header t{};
    if (sl_text_header_decode(reinterpret_cast<const char*>(data), &t) == 0) {
      char again[SL_TEXT_HEADER_SIZE];
      sl_text_header_encode(&t, again);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int scenario = data[0] % SCENARIOS;
  const uint8_t option = data[1];
  const uint16_t seed = static_cast<uint16_t>(data[2] << 8 | data[3]);
  data += 4;
  size -= 4;
  if (scenario == CLASSIFY) {
    run_classifiers(option, data, size);
    return 0;
  }
  // Must outlive the scenario: its destructor unhooks the peer and the protocol table, which the
  // closes at the end of each scenario still use.
  memory_transport::Use mem;
  mem.p.in.assign(data, data + size);
  mem.p.splits = splits_from(seed, size);
  if (scenario == ACCEPT) run_accept(option);
  else if (scenario == JOIN) run_join(option);
  else run_client(option, scenario == CLIENT_TEXT);
  return 0;
}
