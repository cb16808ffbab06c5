// Shared set-up of the association-layer tests: starting and stopping the
// layer through asf_call, a listener built on the layer's own accepting
// side, a server thread that accepts, checks, answers and echoes, and a
// client that connects with connection parameters as the runtime fills
// them.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <thread>

#include "net/asf_internal.h"
#include "net/asf_request.h"
#include "net/net_transport.h"
#include "oslib/nt_security.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_registry.h"
#include "tests/support/temp_dir.h"

// Wraps the association layer's single entry point, asf_call, for use in tests. Each operation
// prepares a request block with asf_request_init, fills in its fields and passes it with a service
// block that carries the time-out, the status and the association to act on. AssocLayer keeps the
// layer running around a test; a Listener is opened first, a Served accepts from it and answers,
// and a Client connects with ClientParams. Connect and accept wait for each other, so the serving
// side runs on a thread of its own.
inline asf_service_block fresh_block(int timeout = 10000) {
  asf_service_block sb;
  memset(&sb, 0, sizeof sb);
  sb.mode = 1;
  sb.timeout = timeout;
  return sb;
}

inline int layer_init(unsigned flags = ASF_INIT_CREATE | 1) {
  asf_service_block sb = fresh_block();
  asf_request_block rq;
  // Has to come before the fields are set: the block is uninitialised until then.
  asf_request_init(ASF_RQ_INIT, &rq);
  rq.u.init.flags = flags;
  rq.u.init.setting_a = 10;
  rq.u.init.setting_c = 100;
  int rc = asf_call(&sb, &rq);
  // A fatal assertion cannot be used in a function that returns a value, so the failure is
  // recorded here and the caller decides whether to stop.
  if (rc != 0) ADD_FAILURE() << "init: " << sb.status << " " << sb.secondary;
  return rc;
}

inline int layer_terminate() {
  asf_service_block sb = fresh_block();
  asf_request_block rq;
  asf_request_init(ASF_RQ_TERMINATE, &rq);
  return asf_call(&sb, &rq);
}

// A layer started for each test in a private pipe directory.
class AssocLayer : public ::testing::Test {
 protected:
  // The environment is in place before anything starts, so the layer comes up with this test's
  // directories and server name. Security starts before the layer, and TearDown undoes the two in
  // reverse.
  void SetUp() override {
    env_.set("QUELMARA_PIPE_DIR", (tmp_ / "pipes").string());
    env_.set("XDG_RUNTIME_DIR", tmp_.str());
    env_.unset("QUELMARAASFDBG");
    env_.set("QUELMARASERVER", "srv1");
    ASSERT_EQ(nt_security_init(), 0);
    ASSERT_EQ(layer_init(), 0);
  }
  void TearDown() override {
    layer_terminate();
    nt_security_term();
  }
  tqtest::TempRegistry reg_;
  tqtest::TempDir tmp_;
  // Members are destroyed in reverse order, so the environment settings go before the directory
  // they point into.
  tqtest::ScopedEnv env_;
};

// Connection parameters as the runtime fills them.
struct ClientParams {
  asf_conn_params params{};
  asf_open_request open{};
  asf_db_item item{};
  asf_env_pair pairs[2]{};
  asf_env_list env{};
  std::string user, password;
  explicit ClientParams(bool text_form = false) {
    memcpy(params.service_name, "dbhostd", 8);
    params.client_version = const_cast<char*>("7.30");
    params.client_text = const_cast<char*>("tq");
    params.protocol_text = const_cast<char*>("sqli");
    params.auth_kind = ASF_AUTH_NONE;
    // -1 leaves the choice to the layer: a connect sends 61 and 1 in these places, while the
    // caller's fields keep their -1.
    params.tail.version = -1;
    params.tail.final_word = -1;
    open.open_type = 2;
    open.database_name = const_cast<char*>("stores");
    item.kind = ASF_ITEM_OPEN;
    item.detail = &open;
    pairs[0].name = const_cast<char*>("DBDATE");
    pairs[0].value = const_cast<char*>("MDY4/");
    // A blank in a value keeps the request off the text form.
    pairs[1].name = const_cast<char*>("DBPATH");
    pairs[1].value = const_cast<char*>(text_form ? "//srv" : "a b");
    env.count = 2;
    // This points into the object itself, as item.detail does, so a ClientParams must not be
    // copied and has to outlive the connect.
    env.pairs = pairs;
  }
  // Keeps its own copies of the texts, so the caller may pass temporaries. A null pw means no
  // password at all, which differs from an empty one.
  void as_user(const std::string& u, const char* pw) {
    user = u;
    params.auth_kind = ASF_AUTH_USER;
    params.user = const_cast<char*>(user.c_str());
    if (pw) {
      password = pw;
      params.password = const_cast<char*>(password.c_str());
    } else {
      params.password = nullptr;
    }
  }
};

struct Client {
  asf_service_block sb = fresh_block();
  asf_request_block rq{};
  unsigned char usable[2] = {0, 0};
  asf_assoc* a = nullptr;
  int connect(const std::string& address, ClientParams& cp, int retries = 1) {
    asf_request_init(ASF_RQ_CONNECT, &rq);
    rq.u.connect.spec_kind = SRV_SPEC_ADDRESS;
    rq.u.connect.spec_text = address.c_str();
    rq.u.connect.retry_count = retries;
    rq.u.connect.usable = usable;
    rq.u.connect.params = &cp.params;
    rq.u.connect.env = &cp.env;
    rq.u.connect.open = &cp.item;
    int rc = asf_call(&sb, &rq);
    // Taken over even when the connect fails, so a test can check whether an association is left
    // and abort it.
    a = sb.association;
    return rc;
  }
  // Sends text through requests 16 and 6.
  int send(const std::string& text) {
    asf_request_block b;
    asf_request_init(ASF_RQ_GET_SEND_BUFFER, &b);
    sb.association = a;
    if (asf_call(&sb, &b) != 0) return -1;
    asf_buffer* buf = b.u.buffer.out;
    // On return from the request, length is the room in the layer's buffer; it is then overwritten
    // with the number of bytes to send. Text that does not fit gives -1 and nothing is sent.
    if (text.size() > buf->length) return -1;
    memcpy(buf->data, text.data(), text.size());
    buf->length = static_cast<unsigned>(text.size());
    asf_request_block s;
    asf_request_init(ASF_RQ_SEND, &s);
    s.u.data.must_be_minus1 = -1;
    s.u.data.buffer = buf;
    return asf_call(&sb, &s);
  }
  int receive(std::string* out) {
    asf_request_block r;
    asf_request_init(ASF_RQ_RECEIVE, &r);
    r.u.data.must_be_minus1 = -1;
    sb.association = a;
    if (asf_call(&sb, &r) != 0) return -1;
    // Copied by length, so NUL bytes in a message survive.
    out->assign(reinterpret_cast<char*>(r.u.data.buffer->data), r.u.data.buffer->length);
    return 0;
  }
  int release() {
    asf_request_block r;
    asf_request_init(ASF_RQ_RELEASE, &r);
    sb.association = a;
    int rc = asf_call(&sb, &r);
    // Cleared only on success, so after a failed release the test can still abort the association.
    if (rc == 0) a = nullptr;
    return rc;
  }
  int abort() {
    asf_request_block r;
    asf_request_init(ASF_RQ_ABORT, &r);
    r.u.flags.flags = ASF_ABORT_ABORTIVE;
    sb.association = a;
    int rc = asf_call(&sb, &r);
    a = nullptr;
    return rc;
  }
};

struct Listener {
  asf_service_block sb = fresh_block();
  asf_request_block rq{};
  unsigned char usable[2] = {0, 0};
  asf_assoc* a = nullptr;
  std::string spec;
  int open(const std::string& address, int auth_mode = ASF_AUTH_MODE_NONE) {
    // The request takes a non-const pointer, and address() needs the text again later.
    spec = address;
    asf_request_init(ASF_RQ_LISTEN, &rq);
    rq.u.listen.usable = usable;
    rq.u.listen.auth_mode = auth_mode;
    rq.u.listen.spec_kind = SRV_SPEC_ADDRESS;
    rq.u.listen.spec_text = spec.data();
    rq.u.listen.version = -1;
    rq.u.listen.final_word = -1;
    int rc = asf_call(&sb, &rq);
    a = rq.u.listen.out;
    return rc;
  }
  // The address a client reaches: a TCP port of 0 became a real one.
  std::string address() const {
    if (a->transport->drv.protocol_id == NET_PROTO_SOCTCP) {
      unsigned port = ntohs(static_cast<uint16_t>(a->transport->drv.peer.u.tcp.port));
      return "127.0.0.1|" + std::to_string(port) + "|soctcp";
    }
    return spec;
  }
  void close() {
    // Makes closing twice, or after a failed open, do nothing.
    if (!asf_assoc_valid(a)) return;
    asf_request_block r;
    asf_request_init(ASF_RQ_ABORT, &r);
    sb.association = a;
    asf_call(&sb, &r);
    a = nullptr;
  }
};

// The accepting side of one association.
struct Served {
  asf_service_block sb = fresh_block();
  asf_request_block rq{};
  unsigned char usable[2] = {0, 0};
  asf_assoc* a = nullptr;
  int accept_status = 0, accept_secondary = 0;
  std::string accept_text;
  int accept(Listener& l) {
    asf_request_init(ASF_RQ_ACCEPT, &rq);
    rq.u.accept.usable = usable;
    sb.association = l.a;
    int rc = asf_call(&sb, &rq);
    // Kept apart from the block, because later calls through the same block overwrite its status.
    accept_status = sb.status;
    accept_secondary = sb.secondary;
    accept_text = sb.text;
    a = rq.u.accept.out;
    return rc;
  }
  // Answers the connect request: accept, or refuse with an error number.
  int respond(int refuse_with = 0) {
    asf_reply_detail d{};
    d.kind = ASF_REPLY_STATUS;
    d.error = static_cast<short>(refuse_with);
    asf_db_item item{ASF_ITEM_REPLY, &d};
    asf_conn_params own{};
    memcpy(own.service_name, "dbhostd", 8);
    own.client_version = const_cast<char*>("9.40");
    asf_request_block r;
    asf_request_init(ASF_RQ_RESPOND, &r);
    r.u.respond.reply_kind = refuse_with ? ASF_REPLY_REFUSE : 0;
    r.u.respond.version = -1;
    r.u.respond.final_word = -1;
    r.u.respond.params = &own;
    r.u.respond.item = &item;
    sb.association = a;
    int rc = asf_call(&sb, &r);
    // A refusal ends the association for this side, so a later abort() finds nothing to do.
    if (refuse_with) a = nullptr;
    return rc;
  }
  int receive(std::string* out) {
    // Lends the block and the association to a temporary Client and copies the block back, so that
    // the status stays visible here. Client has no destructor that would end the association.
    Client c;
    c.sb = sb;
    c.a = a;
    int rc = c.receive(out);
    sb = c.sb;
    return rc;
  }
  int send(const std::string& text) {
    Client c;
    c.sb = sb;
    c.a = a;
    int rc = c.send(text);
    sb = c.sb;
    return rc;
  }
  void abort() {
    if (!asf_assoc_valid(a)) return;
    Client c;
    c.sb = sb;
    c.a = a;
    c.abort();
    a = nullptr;
  }
};

// Accepts one association, answers it, and echoes each message upper-cased
// until the peer goes away.
inline void echo_server(Listener& l, Served& s, int refuse_with = 0) {
  // A failed accept with this particular status still leaves an association to answer on, so the
  // error found is sent back as a refusal. Other failures leave nobody to answer.
  if (s.accept(l) != 0 && s.accept_status != ASF_ST_ACCEPT_FAILED) return;
  if (s.accept_status == ASF_ST_ACCEPT_FAILED) {
    s.respond(s.accept_secondary);
    return;
  }
  if (s.respond(refuse_with) != 0 || refuse_with) return;
  for (;;) {
    std::string m;
    if (s.receive(&m) != 0) break;
    // toupper takes unsigned char values; a negative char would be undefined behaviour.
    for (char& ch : m) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    if (s.send(m) != 0) break;
  }
  s.abort();
}
