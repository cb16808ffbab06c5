// The accepting side through asf_call.
#include "server/front/assoc_calls.h"

#include <arpa/inet.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "net/asf_conn_params.h"
#include "net/asf_objects.h"
#include "net/asf_request.h"
#include "net/net_transport.h"
#include "oslib/nt_security.h"

namespace tqs::front {

namespace {

// Runs the accepting side of an association from listener to end. Operations fill a zeroed service
// block and a request block, hand both to asf_call and read the results back from them.
// layer_listen gives the listener that layer_accept waits on, for at most kRequestWaitMs; the
// accepted association is then answered by layer_respond, read by AssocSource, written by
// AssocSink and closed by layer_end. The generation taken at accept time must be kept, because
// layer_end uses it to tell whether the handle is still live.
enum { kRequestWaitMs = 2000 };

// Built anew for a call, so no status or text from an earlier one can show up in its result.
asf_service_block block(asf_assoc* a, int timeout) {
  asf_service_block sb;
  memset(&sb, 0, sizeof sb);
  sb.association = a;
  sb.mode = 1;
  sb.timeout = timeout;
  return sb;
}

std::string text_of(const char* s) { return s ? s : ""; }

// Status 5 with secondary 0 gives "5, 0"; a non-empty text is added after another comma.
std::string status_text(const asf_service_block& sb) {
  std::string t = std::to_string(sb.status) + ", " + std::to_string(sb.secondary);
  if (sb.text[0]) t += ", " + std::string(sb.text);
  return t;
}

}  // namespace

// Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
// about to be freed.
Accepted::~Accepted() {
  volatile char* p = password.data();
  for (size_t i = 0; i < password.size(); ++i) p[i] = 0;
}

int layer_start(std::string* error) {
  static std::mutex m;
  static bool started = false;
  // Held for the whole start, so a second thread waits and then finds started set instead of
  // sending the request twice.
  std::lock_guard<std::mutex> g(m);
  if (started) return 0;
  // The layer's own record of this process names its user.
  if (nt_security_init() != 0) {
    *error = "cannot set up the user records of this process";
    return -1;
  }
  asf_service_block sb = block(nullptr, -1);
  asf_request_block rq;
  asf_request_init(ASF_RQ_INIT, &rq);
  rq.u.init.flags = ASF_INIT_CREATE | 1;
  rq.u.init.setting_a = 10;
  rq.u.init.setting_c = 100;
  if (asf_call(&sb, &rq) != 0) {
    *error = "cannot start the association layer (" + status_text(sb) + ")";
    return -1;
  }
  // Set only after success: a failed start leaves it false, and the next call tries everything
  // again.
  started = true;
  return 0;
}

asf_assoc* layer_listen(const std::string& address, int* port, unsigned* generation,
                        std::string* error) {
  // A writable copy with its own NUL, which spec_size below counts: a 20-character address gives
  // 21.
  std::vector<char> spec(address.begin(), address.end());
  spec.push_back('\0');
  unsigned char usable[2] = {0, 0};
  asf_service_block sb = block(nullptr, -1);
  asf_request_block rq;
  asf_request_init(ASF_RQ_LISTEN, &rq);
  rq.u.listen.usable = usable;
  // Who may connect is the server's own check (accounts file, or the OS
  // identity of a local peer), made before it answers.
  rq.u.listen.auth_mode = ASF_AUTH_MODE_NONE;
  rq.u.listen.spec_kind = SRV_SPEC_ADDRESS;
  rq.u.listen.spec_text = spec.data();
  rq.u.listen.spec_size = static_cast<int>(spec.size());
  rq.u.listen.version = -1;
  rq.u.listen.final_word = -1;
  if (asf_call(&sb, &rq) != 0 || rq.u.listen.out == nullptr) {
    *error = "cannot listen on " + address + " (" + status_text(sb) + ")";
    return nullptr;
  }
  asf_assoc* l = rq.u.listen.out;
  *generation = asf_assoc_generation(l);
  // The port is kept in network byte order: 1526 (0x05F6) reads as 62981 on a little-endian
  // machine until ntohs swaps it. For other protocols *port is left as it was, so the caller must
  // set it beforehand.
  if (port != nullptr && l->transport && l->transport->drv.protocol_id == NET_PROTO_SOCTCP)
    *port = ntohs(static_cast<uint16_t>(l->transport->drv.peer.u.tcp.port));
  return l;
}

// Fields the peer did not supply are not cleared, so pass a fresh Accepted; a reused one could
// keep the former peer's user or password. On -1 *out is untouched.
int layer_accept(asf_assoc* listener, Accepted* out) {
  unsigned char usable[2] = {0, 0};
  // A peer gets this long to send its connect request, so that a silent
  // one cannot hold the listener up.
  asf_service_block sb = block(listener, kRequestWaitMs);
  asf_request_block rq;
  asf_request_init(ASF_RQ_ACCEPT, &rq);
  rq.u.accept.usable = usable;
  if (asf_call(&sb, &rq) != 0 || rq.u.accept.out == nullptr) return -1;
  out->assoc = rq.u.accept.out;
  out->generation = asf_assoc_generation(out->assoc);
  out->version = rq.u.accept.tail.version;
  const asf_conn_params* p = rq.u.accept.out_peer_params;
  if (p != nullptr && p->auth_kind != ASF_AUTH_NONE) {
    out->user = text_of(p->user);
    out->password = text_of(p->password);
  }
  // detail may be read as an open request only when kind says so, hence the test before the cast.
  const asf_db_item* item = rq.u.accept.out_peer_item;
  if (item != nullptr && item->kind == ASF_ITEM_OPEN && item->detail != nullptr)
    out->database = text_of(static_cast<const asf_open_request*>(item->detail)->database_name);
  // The name is taken only if the layer marked it verified, so a non-empty os_user can be relied
  // on as the system's word.
  const asf_assoc_body* body = out->assoc->body;
  if (body != nullptr && body->os_verified && body->peer_local.user_name)
    out->os_user = body->peer_local.user_name;
  return 0;
}

int layer_respond(asf_assoc* a, int error, int isam, const std::string& argument, int warnings) {
  asf_conn_params own{};
  // Eight bytes are the seven letters and the NUL.
  memcpy(own.service_name, "dbhostd", 8);
  own.client_version = const_cast<char*>("7.30");
  own.client_text = const_cast<char*>("tqserver");
  own.protocol_text = const_cast<char*>("sqli");
  own.tail.version = -1;
  own.tail.final_word = -1;
  // Cut to 255 bytes, so 300 become 255 and the length fits a short. The entry points into this
  // local string, which must live until asf_call returns.
  std::string arg = argument.substr(0, 255);
  asf_status_entry entry{};
  entry.length = static_cast<short>(arg.size());
  entry.bytes = arg.empty() ? nullptr : reinterpret_cast<unsigned char*>(arg.data());
  asf_reply_detail st{};
  st.kind = ASF_REPLY_STATUS;
  st.error = static_cast<short>(error);
  st.error2 = static_cast<short>(isam);
  st.warning = static_cast<short>(warnings);
  // The argument travels only with a refusal; with error 0 there is no entry, though warnings
  // still go out.
  st.entry_count = error != 0 ? 1 : 0;
  st.entries = error != 0 ? &entry : nullptr;
  asf_db_item item{ASF_ITEM_REPLY, &st};
  asf_service_block sb = block(a, -1);
  asf_request_block rq;
  asf_request_init(ASF_RQ_RESPOND, &rq);
  rq.u.respond.reply_kind = error != 0 ? ASF_REPLY_REFUSE : 0;
  rq.u.respond.version = -1;
  rq.u.respond.final_word = -1;
  rq.u.respond.params = &own;
  rq.u.respond.item = &item;
  return asf_call(&sb, &rq);
}

void layer_end(asf_assoc* a, unsigned generation, bool orderly) {
  // Null is tested first, then the generation, before anything in the association is used.
  if (a == nullptr || !asf_assoc_check(a, generation)) return;
  asf_service_block sb = block(a, -1);
  if (orderly) {
    asf_request_block rq;
    asf_request_init(ASF_RQ_RELEASE, &rq);
    if (asf_call(&sb, &rq) == 0) return;
    // A failed release may itself have ended the association, so the handle is checked again
    // before the abort uses it.
    if (!asf_assoc_check(a, generation)) return;
  }
  asf_request_block rq;
  asf_request_init(ASF_RQ_ABORT, &rq);
  rq.u.flags.flags = ASF_ABORT_ABORTIVE;
  sb = block(a, -1);
  asf_call(&sb, &rq);
}

int layer_socket(asf_assoc* a) {
  if (a == nullptr || a->transport == nullptr || a->transport->drv.protocol_id != NET_PROTO_SOCTCP)
    return -1;
  // The socket driver answers every option code but the two the dispatcher
  // keeps to itself with its socket.
  constexpr int kAnyOption = 0;
  asf_service_block sb = block(a, -1);
  // Both values start at -1, so a driver that fills in nothing still yields "no socket".
  net_option o{kAnyOption, {-1, -1}};
  if (net_get_option(&sb, &o) != 0) return -1;
  return o.value[0];
}

// Returns only with at least one byte or by throwing. data points into the layer's receive buffer,
// not to a copy.
void AssocSource::next(const uint8_t*& data, size_t& len) {
  for (;;) {
    // The timeout bounds how long a quiet connection can go without looking at stop_; a larger
    // poll_ms_ delays shutdown by as much.
    asf_service_block sb = block(a_, poll_ms_);
    asf_request_block rq;
    asf_request_init(ASF_RQ_RECEIVE, &rq);
    rq.u.data.must_be_minus1 = -1;
    if (asf_call(&sb, &rq) == 0 && rq.u.data.buffer != nullptr) {
      if (rq.u.data.buffer->length == 0) {
        if (stop_.load()) throw WireError(WireFault::Stopped, "server stopping");
        continue;
      }
      data = rq.u.data.buffer->data;
      len = rq.u.data.buffer->length;
      return;
    }
    if (sb.status != ASF_ST_WOULD_BLOCK) throw WireError(WireFault::Closed, "connection ended");
    // The flag is read only when a receive brought no bytes, so data that has arrived is delivered
    // before a stop.
    if (stop_.load()) throw WireError(WireFault::Stopped, "server stopping");
  }
}

// Splits the data over as many buffers as it needs: with 4096-byte buffers, 10000 bytes go as
// 4096, 4096 and 1808. A throw midway leaves the earlier pieces sent.
void AssocSink::send(const uint8_t* data, size_t len) {
  while (len > 0) {
    asf_service_block sb = block(a_, -1);
    asf_request_block b;
    asf_request_init(ASF_RQ_GET_SEND_BUFFER, &b);
    if (asf_call(&sb, &b) != 0 || b.u.buffer.out == nullptr)
      throw WireError(WireFault::Closed, "no send buffer");
    asf_buffer* buf = b.u.buffer.out;
    // On arrival length is the room in the buffer; after the copy it is set to the bytes filled.
    size_t n = len < buf->length ? len : buf->length;
    // Without this a buffer with no room would make the loop run forever, since len would never
    // shrink.
    if (n == 0) throw WireError(WireFault::Closed, "empty send buffer");
    memcpy(buf->data, data, n);
    buf->length = static_cast<unsigned>(n);
    asf_request_block s;
    asf_request_init(ASF_RQ_SEND, &s);
    s.u.data.must_be_minus1 = -1;
    s.u.data.buffer = buf;
    // A send that would block is repeated with the same request and buffer, so the bytes are
    // neither copied again nor skipped.
    for (;;) {
      sb = block(a_, -1);
      if (asf_call(&sb, &s) == 0) break;
      if (sb.status != ASF_ST_WOULD_BLOCK) throw WireError(WireFault::Closed, "send failed");
    }
    data += n;
    len -= n;
  }
}

}  // namespace tqs::front
