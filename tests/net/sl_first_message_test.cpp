// First messages read the same however the transport splits them: every
// connect reply (framed, refused, older peers' bare replies of each open
// kind) and every connect request (binary header, header in 6-bit text,
// text line without header) is fed whole, one byte at a time and in random
// splits, over the memory transport, and must give the same result.  The
// classifiers are checked prefix by prefix: undecided until their deciding
// byte, then one verdict.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "net/asf_objects.h"
#include "net/fuzz/sl_memory_transport.h"
#include "net/sl_session.h"
#include "tests/net/net_test_helpers.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Takes the leading bytes as ints, so values above 0x7F need no cast at the call, and appends the
// text unchanged. A tail built with an explicit length may contain NULs.
Bytes B(std::initializer_list<int> head, const std::string& tail = "") {
  Bytes b;
  for (int v : head) b.push_back(static_cast<unsigned char>(v));
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

// How the peer's bytes are cut into receives: whole, byte by byte, and a
// few seeded random cuts of 1 to 7 bytes.
std::vector<std::vector<size_t>> splits_for(size_t n) {
  // Gives eight patterns: no cuts, single bytes, and six random ones whose fixed seeds let a
  // failure be repeated. The random pieces may add up to more than n: for n = 10, pieces of 7 and
  // 5 make 12, and the last one then asks for more than is left.
  std::vector<std::vector<size_t>> all;
  all.push_back({});
  all.push_back(std::vector<size_t>(n, 1));
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<size_t> len(1, 7);
    std::vector<size_t> cut;
    for (size_t done = 0; done < n;) {
      size_t k = len(gen);
      cut.push_back(k);
      done += k;
    }
    all.push_back(cut);
  }
  return all;
}

// ---- the client reads the reply ----------------------------------------------

struct ClientResult {
  int rc;
  int status;
  int state;
  std::string reply;
  std::string sent;
  // Compares sent as well, so a test whose table leaves sent empty has to clear it in the result
  // first.
  bool operator==(const ClientResult&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ClientResult& r) {
  return os << "rc " << r.rc << " status " << r.status << " state " << r.state << " reply ["
            << r.reply << "]";
}

// Runs one complete client connect. The peer's reply is loaded into the memory transport
// beforehand, because sl_connect sends the request and reads the reply within a single call.
// Everything worth comparing is copied into the result before the tear-down. The default version
// 61 is the 0x3D seen in the headers of this file.
ClientResult run_client(const Bytes& reply_bytes, const std::vector<size_t>& splits, int form,
                        int version = 61, const std::string& request = "0123456789") {
  memory_transport::Use mem;
  mem.p.in = reply_bytes;
  mem.p.splits = splits;
  asf_service_block sb = blank_block();
  asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  sb.association = a;
  EXPECT_EQ(asf_session_record_new(&sb, 0, "kb", "memory"), 0);
  // The buffer needs writable bytes, so the request is copied. The copy belongs to this function
  // and has to outlive sl_connect, while the reply is released with sl_buffer_free.
  std::string rq = request;
  asf_buffer b{};
  b.data = b.base = reinterpret_cast<unsigned char*>(rq.data());
  b.length = b.capacity = static_cast<unsigned>(rq.size());
  net_connect_params p{{NET_PEER_TEXT, "m|0|memory"}, nullptr};
  asf_buffer* reply = nullptr;
  ClientResult r{};
  r.rc = sl_connect(&sb, form, &p, version, &b, &reply, nullptr);
  r.status = sb.status;
  r.state = a->sl->state;
  r.reply = reply ? std::string(reinterpret_cast<char*>(reply->data), reply->length) : "<none>";
  r.sent = S(mem.p.out);
  sl_buffer_free(reply);
  // Closes the session first, then a transport that is still attached, and destroys the
  // association last, since both closes reach it through sb.
  sl_close(&sb, SL_CLOSE_ABORT | 0x8000, nullptr);
  if (a->transport) net_close(&sb, NET_CLOSE_ABORT);
  asf_assoc_destroy(a);
  return r;
}

struct ReplyCase {
  const char* what;
  int open_kind;
  Bytes bytes;
  ClientResult want;  // sent is not compared
};

// 0x0010 is the length of the whole message, 6 header bytes plus the 10 of "0123456789". Then come
// type 1, a connect request, and version 0x3D = 61.
const std::string kRequestHead = S(B({0x00, 0x10, 0x01, 0x3D, 0x00, 0x00}));

TEST(FirstMessageSplits, EveryReplyReadsTheSameWhateverTheSplit) {
  // Older peers answer with bare two-byte codes, where 0, 15 means accepted. Open kind 1 needs two
  // of them, kinds 2 and 4 just one. Accepting codes are removed from the reply, but a refusing
  // code stays in it: 0, 15, 0, 13 "xx" is handed up as 0, 13 "xx". In the framed cases the length
  // covers the header, so 0x11 = 17 is 6 + 11 for "refused-now".
  const ReplyCase cases[] = {
      {"accepted behind a header",
       1,
       B({0x00, 0x10, 0x02, 0x3D, 0x10, 0x00}, "okay-okay-"),
       {0, 0, SL_S_OPEN, "okay-okay-", ""}},
      {"refused behind a header",
       1,
       B({0x00, 0x11, 0x03, 0x3D, 0x00, 0x00}, "refused-now"),
       {-1, ASF_ST_REFUSED, SL_S_REFUSED, "refused-now", ""}},
      {"older peer accepts open kind 1",
       1,
       B({0, 15, 0, 15}, "rest.."),
       {0, 0, SL_S_OPEN, "rest..", ""}},
      {"older peer accepts open kind 1, no data", 1, B({0, 15, 0, 15}), {0, 0, SL_S_OPEN, "", ""}},
      {"older peer accepts open kind 2", 2, B({0, 15}, "more.."), {0, 0, SL_S_OPEN, "more..", ""}},
      {"older peer accepts open kind 4", 4, B({0, 15}), {0, 0, SL_S_OPEN, "", ""}},
      {"older peer refuses after 15",
       1,
       B({0, 15, 0, 13}, "xx"),
       {-1, ASF_ST_REFUSED, SL_S_REFUSED, S(B({0, 13}, "xx")), ""}},
      {"older peer refuses",
       1,
       B({0, 13, 0, 4}, "ab"),
       {-1, ASF_ST_REFUSED, SL_S_REFUSED, S(B({0, 13, 0, 4}, "ab")), ""}},
      {"older peer refuses open kind 2",
       2,
       B({0, 9}, "why"),
       {-1, ASF_ST_REFUSED, SL_S_REFUSED, S(B({0, 9}, "why")), ""}},
  };
  for (const ReplyCase& c : cases) {
    for (const auto& cut : splits_for(c.bytes.size())) {
      // The form argument carries two things: how the request is written and the open kind that
      // decides how a bare reply is read.
      ClientResult got = run_client(c.bytes, cut, SL_FORM_BINARY | c.open_kind);
      got.sent.clear();
      EXPECT_EQ(got, c.want) << c.what << " in " << cut.size() << " pieces";
    }
  }
}

TEST(FirstMessageSplits, BadRepliesFailWhateverTheSplit) {
  // Each reply should fail for one reason only, so the other lengths are right: 0x14 = 20 is 6 +
  // 14 bytes and 0x16 = 22 is 6 + 16. The first one fails on its announced length alone, 0x0809 =
  // 2057, without any data following.
  const struct {
    const char* what;
    int open_kind;
    Bytes bytes;
    int status;
  } cases[] = {
      {"2057 bytes announced", 1, B({0x08, 0x09, 0x02, 0x3D, 0x00, 0x00}), ASF_E_BAD_HEADER},
      {"type 6 as a reply", 1, B({0x00, 0x14, 0x06, 0x3D, 0x00, 0x00}, "0123456789abcd"),
       ASF_E_BAD_HEADER},
      {"older reply to an open kind without one", 3, B({0, 15, 0, 15}), ASF_E_BAD_HEADER},
      // "Connect separately" answers only a join.
      {"type 12 without a join", 1, B({0x00, 0x16, 0x0C, 0x80, 0x00, 0x00}, std::string(16, 'x')),
       ASF_E_BAD_HEADER},
  };
  for (const auto& c : cases)
    for (const auto& cut : splits_for(c.bytes.size())) {
      ClientResult got = run_client(c.bytes, cut, SL_FORM_BINARY | c.open_kind);
      EXPECT_EQ(got.rc, -1) << c.what;
      EXPECT_EQ(got.status, c.status) << c.what << " in " << cut.size() << " pieces";
      // An unreadable reply ends in the failed state, unlike a proper refusal, which ends in
      // SL_S_REFUSED and hands its data up.
      EXPECT_EQ(got.state, SL_S_FAILED) << c.what;
    }
}

TEST(FirstMessageSplits, ARequestGoesOutAsTheFormSays) {
  ClientResult bin =
      run_client(B({0x00, 0x10, 0x02, 0x3D, 0x10, 0x00}, "okay-okay-"), {}, SL_FORM_BINARY | 1);
  EXPECT_EQ(bin.sent, kRequestHead + "0123456789");
  ClientResult text = run_client(B({0x00, 0x10, 0x02, 0x3D, 0x10, 0x00}, "okay-okay-"), {},
                                 SL_FORM_TEXT | 1, 61, "dbhostd ab");
  // After "db" the six header bytes follow as eight characters of 6 bits each, with A = 0, B = 1,
  // P = 15 and Q = 16: 00 10 01 becomes ABAB and 3D 00 00 becomes PQAA. The length inside stays
  // 0x10 = 6 + 10, counting the binary header, although the text header takes 10 bytes on the
  // wire.
  EXPECT_EQ(text.sent, "dbABABPQAAdbhostd ab");
  // An older protocol version sends the request bare.
  ClientResult old = run_client(B({0, 15, 0, 15}), {}, SL_FORM_BINARY | 1, 50);
  EXPECT_EQ(old.sent, "0123456789");
}

TEST(FirstMessageSplits, NoReplyIsATimeOut) {
  // The peer says nothing within the block's time-out.
  memory_transport::Use mem;
  asf_service_block sb = blank_block();
  // The transport has no input, so this limit is what ends the wait for a reply.
  sb.timeout = 10;
  asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  sb.association = a;
  ASSERT_EQ(asf_session_record_new(&sb, 0, "kb", "memory"), 0);
  std::string rq = "0123456789";
  asf_buffer b{};
  b.data = b.base = reinterpret_cast<unsigned char*>(rq.data());
  b.length = b.capacity = 10;
  net_connect_params p{{NET_PEER_TEXT, "m|0|memory"}, nullptr};
  asf_buffer* reply = nullptr;
  EXPECT_EQ(sl_connect(&sb, SL_FORM_BINARY | 1, &p, 61, &b, &reply, nullptr), -1);
  EXPECT_EQ(sb.status, ASF_E_ACCEPT_TIMEOUT);
  EXPECT_EQ(a->sl->state, SL_S_FAILED);
  sl_close(&sb, SL_CLOSE_ABORT, nullptr);
  asf_assoc_destroy(a);
}

TEST(FirstMessageSplits, AsynchronousModeIsRefused) {
  memory_transport::Use mem;
  asf_service_block sb = blank_block();
  sb.mode = 2;
  asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
  sb.association = a;
  ASSERT_EQ(asf_session_record_new(&sb, 0, "kb", "memory"), 0);
  asf_buffer b{};
  net_connect_params p{{NET_PEER_TEXT, "m|0|memory"}, nullptr};
  asf_buffer* reply = nullptr;
  EXPECT_EQ(sl_connect(&sb, SL_FORM_BINARY | 1, &p, 61, &b, &reply, nullptr), -1);
  EXPECT_EQ(sb.status, ASF_E_BAD_ARGUMENT);
  // The mode is refused before any transport is attached, so only the association is left to
  // destroy.
  EXPECT_EQ(a->transport, nullptr);
  asf_assoc_destroy(a);
}

// ---- the accepting side reads the request -------------------------------------

struct AcceptResult {
  int rc;
  int status;
  std::string request;
  int peer_version;
  bool operator==(const AcceptResult&) const = default;
};

std::ostream& operator<<(std::ostream& os, const AcceptResult& r) {
  return os << "rc " << r.rc << " status " << r.status << " request [" << r.request
            << "] peer version " << r.peer_version;
}

// Runs one complete accept with two associations: the listener, whose block receives the status,
// and the accepted one, which receives the session and the peer's version. The request bytes are
// loaded before listening. Results are read before either side is closed, and the accepted side is
// torn down before its listener.
AcceptResult run_accept(const Bytes& request_bytes, const std::vector<size_t>& splits) {
  memory_transport::Use mem;
  mem.p.in = request_bytes;
  mem.p.splits = splits;
  asf_service_block lsb = blank_block();
  asf_assoc* listener = asf_assoc_new(&lsb, ASF_KIND_LISTENER, nullptr);
  lsb.association = listener;
  EXPECT_EQ(asf_session_record_new(&lsb, 0, "kb", "memory"), 0);
  net_connect_params p{{NET_PEER_TEXT, "m|0|memory"}, nullptr};
  EXPECT_EQ(sl_listen(&lsb, &p, 61, 0), 0);
  asf_service_block nsb = blank_block();
  asf_assoc* server = asf_assoc_new(&nsb, ASF_KIND_ACCEPTED, nullptr);
  nsb.association = server;
  EXPECT_EQ(asf_session_record_new(&nsb, 0, "kb", "memory"), 0);
  asf_buffer* request = nullptr;
  net_formatted_address from{};
  // Limits the wait in sl_accept, which matters for requests that stop short, such as a text line
  // without its NUL.
  lsb.timeout = 10;
  AcceptResult r{};
  r.rc = sl_accept(&lsb, server, &request, &from);
  r.status = lsb.status;
  r.request =
      request ? std::string(reinterpret_cast<char*>(request->data), request->length) : "<none>";
  // -1 means that no common record exists. A request without a header yields 0 instead, because it
  // names no version.
  r.peer_version = server->sl->common ? server->sl->common->peer_version : -1;
  if (request) {
    // The byte behind the request is a NUL that the length does not count, so a text request can
    // be read as a C string even when the peer sent no NUL.
    EXPECT_EQ(request->data[request->length], 0);
  }
  sl_buffer_free(request);
  sl_close(&nsb, SL_CLOSE_ABORT | 0x8000, nullptr);
  if (server->transport) net_close(&nsb, NET_CLOSE_ABORT);
  asf_assoc_destroy(server);
  sl_close(&lsb, SL_CLOSE_ABORT, nullptr);
  if (listener->transport) net_close(&lsb, NET_CLOSE_LISTENER);
  asf_assoc_destroy(listener);
  return r;
}

TEST(FirstMessageSplits, EveryRequestReadsTheSameWhateverTheSplit) {
  // The explicit length of 35 takes in the final NUL, which is handed up as part of the request.
  const std::string line = std::string("dbhostd u -ppw 7.30 c -ddb -fIEEEI\0", 35);
  const struct {
    const char* what;
    Bytes bytes;
    AcceptResult want;
  } cases[] = {
      {"binary header",
       B({0x00, 0x10, 0x01, 0x3D, 0x00, 0x00}, "0123456789"),
       {0, 0, "0123456789", 61}},
      {"header in 6-bit text", B({}, "dbABABPQAAdbhostd ab"), {0, 0, "dbhostd ab", 61}},
      {"text line without header", B({}, line), {0, 0, line, 0}},
      // A line without its NUL is what arrived before the peer fell quiet.
      {"text line without header or NUL", B({}, "dbhostd u -ppw"), {0, 0, "dbhostd u -ppw", 0}},
  };
  for (const auto& c : cases)
    for (const auto& cut : splits_for(c.bytes.size()))
      EXPECT_EQ(run_accept(c.bytes, cut), c.want) << c.what << " in " << cut.size() << " pieces";
}

TEST(FirstMessageSplits, BadRequestsFailWhateverTheSplit) {
  // A bad first request is reported as ASF_E_BAD_MESSAGE, where the client reports a bad reply as
  // ASF_E_BAD_HEADER. The length 0x0006 covers the header alone, so that request carries no data.
  // The last case starts like a valid bare line, "dbho", and fails only because of its length.
  const struct {
    const char* what;
    Bytes bytes;
    int status;
  } cases[] = {
      {"type 6 first", B({0x00, 0x10, 0x06, 0x3D, 0x00, 0x00}, "0123456789"), ASF_E_BAD_MESSAGE},
      {"no data at all", B({0x00, 0x06, 0x01, 0x3D, 0x00, 0x00}), ASF_E_BAD_MESSAGE},
      {"2057 bytes announced", B({0x08, 0x09, 0x01, 0x3D, 0x00, 0x00}), ASF_E_BAD_MESSAGE},
      {"'d' without 'b'", B({}, "dx-garbage"), ASF_E_BAD_MESSAGE},
      {"text header that does not decode", B({}, "db!!!!!!!!rest"), ASF_E_BAD_MESSAGE},
      {"line longer than a connect message", B({}, "dbho" + std::string(2100, 'x')),
       ASF_E_BAD_MESSAGE},
  };
  for (const auto& c : cases)
    for (const auto& cut : splits_for(c.bytes.size())) {
      AcceptResult got = run_accept(c.bytes, cut);
      EXPECT_EQ(got.rc, -1) << c.what;
      EXPECT_EQ(got.status, c.status) << c.what << " in " << cut.size() << " pieces";
    }
}

// Bytes that arrive together with a whole first message, behind it, are
// more than the message announced.
TEST(FirstMessageSplits, BytesBehindAFirstMessageInTheSameReceive) {
  // The header announces 16 bytes, 6 + 10, but the "!" makes 17. Passing no cuts matters here,
  // because the surplus has to arrive in the same receive.
  ClientResult reply =
      run_client(B({0x00, 0x10, 0x02, 0x3D, 0x10, 0x00}, "okay-okay-!"), {}, SL_FORM_BINARY | 1);
  EXPECT_EQ(reply.status, ASF_E_BAD_HEADER);
  // 0x0C = 12 announces 6 data bytes and 10 arrive. Surplus bytes give ASF_E_BAD_HEADER on the
  // accepting side too, not the ASF_E_BAD_MESSAGE of the other bad requests.
  EXPECT_EQ(run_accept(B({0x00, 0x0C, 0x01, 0x3D, 0x00, 0x00}, "0123456789"), {}).status,
            ASF_E_BAD_HEADER);
  // Without a header the NUL ends the message: "dbhostd u" and its NUL make 10 bytes, and the 4 of
  // "junk" are too many.
  EXPECT_EQ(run_accept(B({}, std::string("dbhostd u\0junk", 14)), {}).status, ASF_E_BAD_HEADER);
}

// After the connect exchange no buffer of either side still holds the
// request's password: the client's send buffer and the accepting side's
// receive buffer are wiped once the request has passed through them.
bool holds(const asf_buffer* b, const std::string& secret) {
  if (!b || !b->base) return false;
  // Searches the whole capacity from base, not just the current data, because leftovers outside
  // the live range are exactly what must not remain.
  std::string all(reinterpret_cast<const char*>(b->base), b->capacity);
  return all.find(secret) != std::string::npos;
}

TEST(FirstMessageSplits, NoPasswordStaysInTheBuffers) {
  const std::string line = std::string("dbhostd u -pSecret42 7.30 c -ddb -fIEEEI\0", 41);
  {
    memory_transport::Use mem;
    std::string reply = S(B({0x00, 0x10, 0x02, 0x3D, 0x10, 0x00}, "okay-okay-"));
    mem.p.in.assign(reply.begin(), reply.end());
    asf_service_block sb = blank_block();
    asf_assoc* a = asf_assoc_new(&sb, ASF_KIND_CLIENT, nullptr);
    sb.association = a;
    ASSERT_EQ(asf_session_record_new(&sb, 0, "kb", "memory"), 0);
    std::string rq = line;
    asf_buffer b{};
    b.data = b.base = reinterpret_cast<unsigned char*>(rq.data());
    b.length = b.capacity = static_cast<unsigned>(rq.size());
    net_connect_params p{{NET_PEER_TEXT, "m|0|memory"}, nullptr};
    asf_buffer* r = nullptr;
    ASSERT_EQ(sl_connect(&sb, SL_FORM_TEXT | 1, &p, 61, &b, &r, nullptr), 0) << sb.status;
    EXPECT_NE(S(mem.p.out).find("Secret42"), std::string::npos);  // it did go out
    // Checked while the association still exists, since the slot is reached through it. The
    // caller's own copy in rq is not part of this check.
    EXPECT_FALSE(holds(a->send_slot, "Secret42"));
    sl_buffer_free(r);
    sl_close(&sb, SL_CLOSE_ABORT, nullptr);
    asf_assoc_destroy(a);
  }
  // Behind a header of 6 + 41 bytes, and as a line without header.
  for (const Bytes& request : {B({0x00, 0x2F, 0x01, 0x3D, 0x00, 0x00}, line), B({}, line)}) {
    memory_transport::Use mem;
    mem.p.in = request;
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
    asf_buffer* got = nullptr;
    lsb.timeout = 10;
    // The peer's address is optional: this call passes null where run_accept passes a record.
    ASSERT_EQ(sl_accept(&lsb, server, &got, nullptr), 0) << lsb.status;
    // The request handed up still needs its password, so whoever receives this buffer is
    // responsible for it until sl_buffer_free.
    EXPECT_TRUE(holds(got, "Secret42"));                 // handed up ...
    EXPECT_FALSE(holds(server->recv_slot, "Secret42"));  // ... and nowhere else
    sl_buffer_free(got);
    sl_close(&nsb, SL_CLOSE_ABORT, nullptr);
    asf_assoc_destroy(server);
    sl_close(&lsb, SL_CLOSE_ABORT, nullptr);
    asf_assoc_destroy(listener);
  }
}

// ---- the classifiers, prefix by prefix ------------------------------------------

TEST(FirstMessageClassifiers, UndecidedUntilTheDecidingByteThenStable) {
  // Below decided_at bytes the classifier has to ask for more, and from there on each longer
  // prefix has to give the same verdict. The drop column says how much of a bare reply is cut off
  // the front: 4 for two accepting codes, 2 when only the first accepted, 0 for an immediate
  // refusal. So 0, 14 is settled after two bytes, while 0, 15 under open kind 1 has to wait for
  // the second code.
  const struct {
    Bytes bytes;
    int open_kind;
    unsigned decided_at;
    int verdict;
    int type;
    int drop;
  } replies[] = {
      {B({0x00, 0x10, 0x02, 0x3D, 0x10, 0x00}, "x"), 1, 6, SL_FIRST_HEADER, SL_T_ACCEPTED, 0},
      {B({0, 15, 0, 15}, "x"), 1, 4, SL_FIRST_OLD_PEER, SL_T_OLD_ACCEPTED, 4},
      {B({0, 15, 0, 3}), 1, 4, SL_FIRST_OLD_PEER, SL_T_OLD_REFUSED, 2},
      {B({0, 14, 0, 15}), 1, 2, SL_FIRST_OLD_PEER, SL_T_OLD_REFUSED, 0},
      {B({0, 15}, "abcd"), 2, 2, SL_FIRST_OLD_PEER, SL_T_OLD_ACCEPTED, 2},
      {B({0, 15}), 4, 2, SL_FIRST_OLD_PEER, SL_T_OLD_ACCEPTED, SL_DROP_ALL},
      {B({0, 15}), 3, 2, SL_FIRST_BAD, 0, 0},
  };
  for (const auto& c : replies)
    for (unsigned n = 0; n <= c.bytes.size(); ++n) {
      sl_header h{};
      int drop = 0;
      int got = sl_reply_classify(c.bytes.data(), n, c.open_kind, &h, &drop);
      if (n < c.decided_at) {
        EXPECT_EQ(got, SL_FIRST_MORE) << n;
        continue;
      }
      EXPECT_EQ(got, c.verdict) << n;
      // A bad verdict promises nothing about the type or the drop count, so they are not compared.
      if (got == SL_FIRST_BAD) continue;
      EXPECT_EQ(h.type, c.type) << n;
      EXPECT_EQ(drop, c.drop) << n;
    }
  // The head column is the space the header takes in the input: 6 bytes in binary, 10 in text
  // ("db" and 8 characters), 0 for a bare line. After "db" a bare line is told from a text header
  // by the fourth byte, so "dbho" is decided at 4.
  const struct {
    Bytes bytes;
    unsigned decided_at;
    int verdict;
    unsigned head;
  } requests[] = {
      {B({0x00, 0x10, 0x01, 0x3D, 0x00, 0x00}, "x"), 6, SL_FIRST_HEADER, 6},
      {B({}, "dbABABPQAAdbhostd"), 10, SL_FIRST_TEXT, 10},
      {B({}, "dbhostd u"), 4, SL_FIRST_BARE_TEXT, 0},
      {B({}, "dq"), 2, SL_FIRST_BAD, 0},
  };
  for (const auto& c : requests)
    for (unsigned n = 0; n <= c.bytes.size(); ++n) {
      sl_header h{};
      unsigned head = 0;
      int got = sl_request_classify(c.bytes.data(), n, &h, &head);
      EXPECT_EQ(got, n < c.decided_at ? SL_FIRST_MORE : c.verdict) << n;
      if (n >= c.decided_at && got != SL_FIRST_BAD) {
        EXPECT_EQ(head, c.head);
        // A bare line has no type byte, yet it too has to be reported as a connect request.
        EXPECT_EQ(h.type, SL_T_CONNECT);
      }
    }
}

}  // namespace
