// Reading the connect request, checking who connects, and the final reply.
#include "server/front/assoc_connect.h"

#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "net/asf_conn_params.h"
#include "net/asf_objects.h"
#include "net/asf_pdu.h"
#include "net/asf_text_connect.h"
#include "net/net_pipe_driver.h"
#include "net/net_transport.h"
#include "net/sl_session.h"
#include "platform/security.h"
#include "server/front/front_errors.h"

namespace tqs::front {

namespace {

// The records a codec read, freed together.
struct ReadRecords {
  // The codecs fill these records through their addresses. They start out empty, so the destructor
  // has defined values to work on even when no codec ran.
  int version = 0;
  asf_conn_params* params = nullptr;
  asf_db_item* item = nullptr;
  asf_env_list* env = nullptr;
  asf_local_record local{};
  asf_data_rep rep{};
  // Callers must copy what they want to keep before this runs; read_connect_request does so by
  // assigning to strings.
  ~ReadRecords() {
    asf_conn_params_free(ASF_POOL_ASSOC, params);
    asf_db_item_free(ASF_POOL_ASSOC, item);
    asf_env_list_free(ASF_POOL_ASSOC, env);
    asf_local_record_free_texts(ASF_POOL_ASSOC, &local);
  }
};

std::string text_or_empty(const char* s) { return s ? s : ""; }

// pw_name points into buf, so the name is copied into the result before buf goes. An unknown uid,
// or an entry too big for 4096 bytes, gives an empty name.
std::string user_of_uid(uid_t uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(4096);
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return "";
  return pw.pw_name ? pw.pw_name : "";
}

}  // namespace

ConnectRequest::~ConnectRequest() {
  // The password never outlives the request.
  volatile char* p = password.data();
  // volatile makes the compiler keep these stores although the string is about to be destroyed.
  for (size_t i = 0; i < password.size(); ++i) p[i] = 0;
}

// The first bytes choose the codec: a marked binary header, or text starting with "db". text_form
// is set before the text is parsed, so it can be true even when the result is -1.
int read_connect_request(const asf_buffer* request, ConnectRequest& out) {
  if (request == nullptr || request->data == nullptr || request->length < 2) return -1;
  const unsigned char* d = request->data;
  ReadRecords r;
  asf_service_block sb{};
  // Stays -1 if neither form matches, which the test after the wipe turns into a failure.
  int rc = -1;
  // A copy: the text codec splits its line in place, and needs its NUL.
  std::vector<unsigned char> copy(d, d + request->length);
  copy.push_back(0);
  asf_buffer b{};
  if (request->length >= 4 && d[0] == 0x00 && d[1] == ASF_MARK_REQUEST && d[2] == 0x00 &&
      d[3] == ASF_TAG_ASSOC) {
    // The codec starts at the third byte, after the marker pair: a 100-byte request leaves 98, and
    // the added NUL is not counted.
    b.base = b.data = copy.data() + 2;
    b.length = b.capacity = request->length - 2;
    rc = asf_pdu_binary(&sb, ASF_PDU_READ, &b, &r.version, &r.params, &r.item, &r.env, &r.local,
                        &r.rep);
  } else if (d[0] == 'd' && d[1] == 'b') {
    b.base = b.data = copy.data();
    b.length = request->length;
    // The room includes the added NUL while the length does not: 101 against 100 for a 100-byte
    // line.
    b.capacity = request->length + 1;
    out.text_form = true;
    rc = asf_text_connect(&sb, ASF_PDU_READ, &b, &r.version, &r.params, &r.item, &r.env,
                          &r.local, &r.rep);
  }
  // Wipe the copy: it held the password.
  volatile unsigned char* w = copy.data();
  // Comes before the result is tested, so a request that failed to parse is wiped too.
  for (size_t i = 0; i < copy.size(); ++i) w[i] = 0;
  if (rc != 0 || r.params == nullptr) return -1;
  out.version = r.version;
  if (r.params->auth_kind != ASF_AUTH_NONE) {
    out.user = text_or_empty(r.params->user);
    out.password = text_or_empty(r.params->password);
  }
  // kind tells what detail points at, so it must be tested before the cast.
  if (r.item != nullptr && r.item->kind == ASF_ITEM_OPEN && r.item->detail != nullptr) {
    auto* open = static_cast<asf_open_request*>(r.item->detail);
    out.database = text_or_empty(open->database_name);
    out.server = text_or_empty(open->server_name);
  }
  return 0;
}

// Finds the client's own row in the kernel's socket tables, where its port is the local one; the
// server's row has the two swapped and does not match. For client port 40000 and server port 1526
// the row ends its addresses in :9C40 and :05F6.
std::string loopback_tcp_owner(int client_port, int server_port) {
  for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string slot, local, remote, state, queues, timer, retr;
      unsigned long uid = 0;
      // The uid is the eighth field; a row too short to have one is passed over.
      if (!(f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid)) continue;
      size_t lc = local.rfind(':'), rc = remote.rfind(':');
      if (lc == std::string::npos || rc == std::string::npos) continue;
      int lport = static_cast<int>(std::strtol(local.c_str() + lc + 1, nullptr, 16));
      int rport = static_cast<int>(std::strtol(remote.c_str() + rc + 1, nullptr, 16));
      if (lport != client_port || rport != server_port) continue;
      // Only connections from this machine's loopback addresses count.
      std::string ip = local.substr(0, lc);
      bool loop4 = ip.size() == 8 && ip.compare(6, 2, "7F") == 0;
      // Either ::1, or an IPv4 loopback address mapped into IPv6, as a client on a dual-stack
      // socket shows up.
      bool loop6 = ip == "00000000000000000000000001000000" ||
                   (ip.size() == 32 && ip.compare(0, 24, "0000000000000000FFFF0000") == 0 &&
                    ip.compare(30, 2, "7F") == 0);
      if (!loop4 && !loop6) continue;
      // The first matching row decides, even if its uid has no account name.
      return user_of_uid(static_cast<uid_t>(uid));
    }
  }
  return "";
}

// A pipe's driver reports the peer's uid directly; for TCP the owner is looked up by port. An
// empty result means the identity is unknown, and check_login then demands a password.
std::string peer_os_user(asf_assoc* a, const char* peer_address, int server_port) {
  if (a == nullptr || a->transport == nullptr) return "";
  net_driver_part* d = &a->transport->drv;
  if (d->protocol_id == NET_PROTO_IPCNMP) {
    pf_pipe_peer peer{};
    asf_service_block sb{};
    if (npipe_peer_identity(d, &peer, &sb) != 0) return "";
    return user_of_uid(peer.uid);
  }
  if (peer_address == nullptr) return "";
  // "host|port|protocol"
  std::string text = peer_address;
  size_t a1 = text.find('|');
  if (a1 == std::string::npos) return "";
  std::string host = text.substr(0, a1);
  int port = std::atoi(text.c_str() + a1 + 1);
  if (port <= 0) return "";
  // The socket tables describe only this machine, so a remote peer's ports must not be looked up
  // there.
  if (host != "127.0.0.1" && host != "localhost" && host != "::1") return "";
  return loopback_tcp_owner(port, server_port);
}

int check_login(const ConnectRequest& rq, const std::string& os_user) {
  if (rq.user.empty()) {
    // No user named: the OS-verified peer connects as itself.
    return os_user.empty() ? F_LOGIN_REFUSED : 0;
  }
  // A password, once given, decides alone: if it is wrong, a matching OS user does not help.
  if (!rq.password.empty()) {
    pf_token* token = nullptr;
    if (pf_logon_user(rq.user.c_str(), nullptr, rq.password.c_str(), &token) != 0)
      return F_LOGIN_REFUSED;
    // The logon only proves the password; the token is not used further and must be closed.
    pf_close_token(token);
    return 0;
  }
  // Without a password the names must be equal: OS user "ann" may connect as "ann" but not as
  // "bob".
  return !os_user.empty() && os_user == rq.user ? 0 : F_LOGIN_REFUSED;
}

int send_connect_reply(asf_service_block* sb, const ConnectRequest& rq, int error, int isam,
                       const std::string& argument, int warnings) {
  asf_conn_params params{};
  memcpy(params.service_name, "dbhostd", 8);
  params.client_version = const_cast<char*>("7.30");
  params.client_text = const_cast<char*>("tqserver");
  params.protocol_text = const_cast<char*>("sqli");
  params.tail.version = -1;
  params.tail.final_word = -1;
  asf_status_entry entry{};
  entry.value = 0;
  // Capped at 255 so it fits the short. The bytes are not copied, so argument must stay alive
  // until the record is written.
  entry.length = static_cast<short>(argument.size() > 255 ? 255 : argument.size());
  entry.bytes = entry.length > 0 ? reinterpret_cast<unsigned char*>(const_cast<char*>(argument.data()))
                                 : nullptr;
  asf_reply_detail st{};
  st.kind = ASF_REPLY_STATUS;
  st.error = static_cast<short>(error);
  st.error2 = static_cast<short>(isam);
  st.warning = static_cast<short>(warnings);
  st.entry_count = error != 0 ? 1 : 0;
  st.entries = error != 0 ? &entry : nullptr;
  asf_db_item item{ASF_ITEM_REPLY, &st};
  std::vector<unsigned char> out(SL_CONNECT_MAX);
  out[0] = 0x00;
  out[1] = ASF_MARK_REQUEST;
  asf_buffer b{};
  b.base = b.data = out.data() + 2;
  // Four bytes are held back: two before the record for the marker and two after it for the end
  // tag.
  b.length = b.capacity = static_cast<unsigned>(out.size() - 4);
  // Answers in the client's version but no higher than 61: 70 becomes 61, 50 stays 50.
  int version = rq.version >= 61 ? 61 : rq.version;
  asf_conn_params* pp = &params;
  asf_db_item* ip = &item;
  // A separate block for encoding; if that fails, -1 is returned with the caller's sb untouched.
  asf_service_block wsb{};
  if (asf_pdu_binary(&wsb, ASF_PDU_WRITE, &b, &version, &pp, &ip, nullptr, nullptr, nullptr) != 0)
    return -1;
  // The write has set b.length to the record's size: for 100 bytes the end tag goes at offsets 102
  // and 103, and 104 bytes are sent.
  size_t n = 2 + b.length;
  out[n] = 0x00;
  out[n + 1] = ASF_TAG_END;
  n += 2;
  asf_buffer reply{};
  reply.base = reply.data = out.data();
  reply.length = reply.capacity = static_cast<unsigned>(n);
  return sl_reply(sb, 1, error != 0 ? 1 : 0, &reply);
}

}  // namespace tqs::front
