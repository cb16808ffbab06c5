// The scripted client of wire_client.h.
#include "tests/support/wire_client.h"

#include <string.h>

#include <vector>

#include "net/asf_conn_params.h"
#include "net/asf_objects.h"
#include "net/asf_pdu.h"
#include "net/asf_text_connect.h"
#include "net/net_transport.h"
#include "net/sl_session.h"

namespace tqtest {

namespace {

// For structure fields declared char*. The arguments are literals or the caller's strings, so
// nothing may write through the result.
char* T(const char* s) { return const_cast<char*>(s); }

asf_service_block blank(asf_assoc* a, int timeout) {
  asf_service_block sb;
  memset(&sb, 0, sizeof sb);
  sb.association = a;
  sb.mode = 1;
  sb.timeout = timeout;
  return sb;
}

}  // namespace

// Counts every '?' without parsing the SQL: "a = ? and b = '?'" gives 2.
int count_markers(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '?';
  return n;
}

// High byte first, whatever the host's order: 258 is sent as 01 02. The conversion to unsigned
// makes -1 come out as FF FF.
Msg& Msg::s16(int v) {
  b_ += static_cast<char>((static_cast<unsigned>(v) >> 8) & 0xFF);
  b_ += static_cast<char>(static_cast<unsigned>(v) & 0xFF);
  return *this;
}

Msg& Msg::s32(int32_t v) {
  auto u = static_cast<uint32_t>(v);
  for (int s = 24; s >= 0; s -= 8) b_ += static_cast<char>((u >> s) & 0xFF);
  return *this;
}

Msg& Msg::bytes(const std::string& b) {
  b_ += b;
  return *this;
}

// Texts are filled to an even length with a zero byte that no count includes, so "abc" takes 4
// bytes. get_padded is the reading side.
Msg& Msg::padded(const std::string& b) {
  b_ += b;
  if (b.size() & 1) b_ += '\0';
  return *this;
}

Msg& Msg::counted(const std::string& s) {
  s16(static_cast<int>(s.size()));
  return padded(s);
}

Msg& Msg::prepare(const std::string& text) {
  return code(2).s16(count_markers(text)).counted(text);
}

// For "x = ?" the two numbers before the text are 1 marker and 5 bytes; the text then takes 6
// bytes with its fill.
Msg& Msg::command(const std::string& text) {
  return code(1).s16(count_markers(text)).s16(static_cast<int>(text.size())).padded(text);
}

WireClient::WireClient() = default;

WireClient::~WireClient() { drop(); }

// Can be called at any time, also twice. Session and transport are closed before the association
// is destroyed, because both closes work through it; each is tested because connect may fail
// before it exists.
void WireClient::drop() {
  if (!assoc_) return;
  asf_service_block sb = blank(assoc_, -1);
  if (assoc_->sl && assoc_->sl->common) sl_close(&sb, SL_CLOSE_ABORT | 0x8000, nullptr);
  if (assoc_->transport) net_close(&sb, NET_CLOSE_ABORT);
  asf_assoc_destroy(assoc_);
  assoc_ = nullptr;
}

int WireClient::connect(const std::string& address, const ConnectOptions& o) {
  // A client can be connected again. Bytes left from the earlier connection would otherwise be
  // read as the new server's replies.
  drop();
  refusal_.clear();
  in_.clear();
  at_ = 0;
  broken_ = false;
  // Skipped when the network layer already runs, so several clients in one process share one
  // start.
  if (!net_started()) {
    asf_service_block s = blank(nullptr, -1);
    net_init_entry all[] = {{""}};
    net_init_params p{NET_INIT_LAYER_START, 1, all};
    if (net_start(&s, &p) != 0) return s.status;
  }
  sb_ = blank(nullptr, 10000);
  assoc_ = asf_assoc_new(&sb_, ASF_KIND_CLIENT, nullptr);
  if (!assoc_) return ASF_E_NOMEM;
  sb_.association = assoc_;
  if (asf_session_record_new(&sb_, 0, "kb", o.pipe ? "ipcnmp" : "soctcp") != 0) {
    int st = sb_.status;
    drop();
    return st;
  }
  asf_conn_params params{};
  // Seven letters and the NUL; the copy into protocol_name below likewise takes six letters and
  // the NUL.
  memcpy(params.service_name, "dbhostd", 8);
  params.client_version = T("7.30");
  params.client_text = T("tqtest");
  params.protocol_text = T("sqli");
  params.auth_kind = o.user.empty() ? ASF_AUTH_NONE : ASF_AUTH_USER;
  params.user = o.user.empty() ? nullptr : T(o.user.c_str());
  params.password = o.password.empty() ? nullptr : T(o.password.c_str());
  params.tail.version = -1;
  memcpy(params.tail.protocol_name, o.pipe ? "ipcnmp" : "soctcp", 7);
  params.tail.final_word = -1;
  // params, open and item point to each other's data, to literals and to the strings in o, so all
  // must live until the request is encoded.
  asf_open_request open{};
  open.open_type = o.database.empty() ? 6 : 2;
  open.open_flags = 3;
  open.server_name = T("tqtest");
  open.database_name = T(o.database.c_str());
  asf_db_item item{ASF_ITEM_OPEN, &open};
  asf_conn_params* pp = &params;
  asf_db_item* ip = &item;
  std::vector<unsigned char> out(SL_CONNECT_MAX);
  asf_buffer b{};
  int version = 61;
  asf_service_block wsb{};
  unsigned length = 0;
  if (o.text_form) {
    b.base = b.data = out.data();
    b.length = b.capacity =
        static_cast<unsigned>(ASF_TEXT_REQUEST_SIZE) - static_cast<unsigned>(SL_HEADER_SIZE);
    if (asf_text_connect(&wsb, ASF_PDU_WRITE, &b, &version, &pp, &ip, nullptr, nullptr, nullptr) !=
        0) {
      drop();
      return wsb.status;
    }
    length = b.length - 1;  // the line without its NUL
  } else {
    out[0] = 0x00;
    out[1] = ASF_MARK_REQUEST;
    b.base = b.data = out.data() + 2;
    // Two bytes are already used in front and two follow for the end tag, so holding back 16
    // guarantees room for the tag.
    b.length = b.capacity = static_cast<unsigned>(out.size() - 16);
    if (asf_pdu_binary(&wsb, ASF_PDU_WRITE, &b, &version, &pp, &ip, nullptr, nullptr, nullptr) !=
        0) {
      drop();
      return wsb.status;
    }
    // An encoded part of 100 bytes gives 102 with the mark; the tag goes to offsets 102 and 103,
    // and the request is 104 bytes long.
    length = b.length + 2;
    out[length] = 0x00;
    out[length + 1] = ASF_TAG_END;
    length += 2;
  }
  asf_buffer rq{};
  rq.base = rq.data = out.data();
  rq.length = rq.capacity = length;
  net_connect_params np{{NET_PEER_TEXT, address.c_str()}, nullptr};
  asf_buffer* reply = nullptr;
  int form = (o.text_form ? SL_FORM_TEXT : SL_FORM_BINARY) | 1;
  int rc = sl_connect(&sb_, form, &np, 61, &rq, &reply, nullptr);
  // Provisional: a status record in the reply replaces it below, so the caller gets the server's
  // own error instead of the session layer's.
  int result = rc == 0 ? 0 : sb_.status;
  // The reply has to start with the same two bytes as the binary request, and decoding begins
  // after them. Anything else turns an apparent success into ASF_E_BAD_MESSAGE but leaves an
  // earlier error alone.
  if (reply && reply->length >= 4 && reply->data[0] == 0 && reply->data[1] == ASF_MARK_REQUEST) {
    asf_buffer rb{};
    rb.base = rb.data = reply->data + 2;
    rb.length = rb.capacity = reply->length - 2;
    int v = 0;
    asf_conn_params* rp = nullptr;
    asf_db_item* ri = nullptr;
    asf_env_list* re = nullptr;
    asf_local_record local{};
    asf_data_rep rep{};
    asf_service_block rsb{};
    if (asf_pdu_binary(&rsb, ASF_PDU_READ, &rb, &v, &rp, &ri, &re, &local, &rep) == 0 && ri &&
        ri->kind == ASF_ITEM_REPLY) {
      auto* st = static_cast<asf_reply_detail*>(ri->detail);
      if (st && st->kind == ASF_REPLY_STATUS) {
        result = st->error;
        if (st->entry_count > 0 && st->entries[0].bytes)
          refusal_.assign(reinterpret_cast<char*>(st->entries[0].bytes),
                          static_cast<size_t>(st->entries[0].length));
      }
    } else if (result == 0) {
      result = ASF_E_BAD_MESSAGE;
    }
    // Runs whether or not decoding succeeded, which is why the pointers start as null. refusal_
    // has its own copy of the text by now.
    asf_conn_params_free(ASF_POOL_ASSOC, rp);
    asf_db_item_free(ASF_POOL_ASSOC, ri);
    asf_env_list_free(ASF_POOL_ASSOC, re);
    asf_local_record_free_texts(ASF_POOL_ASSOC, &local);
  } else if (result == 0) {
    result = ASF_E_BAD_MESSAGE;
  }
  sl_buffer_free(reply);
  // After any error the client is unconnected, and send and fill then return false.
  if (result != 0) drop();
  return result;
}

bool WireClient::send(const std::string& bytes) {
  if (!assoc_) return false;
  size_t at = 0;
  while (at < bytes.size()) {
    asf_buffer* out = assoc_->send_slot;
    if (!out) return false;
    // The buffer is handed over to sl_send, and the next round expects a new one in the slot. With
    // room for 4096 in each buffer, 10000 bytes go out as 4096, 4096 and 1808.
    assoc_->send_slot = nullptr;
    // Measured from data, so the space in front of it is not counted as room.
    size_t room = out->capacity - static_cast<size_t>(out->data - out->base);
    size_t n = std::min(room, bytes.size() - at);
    memcpy(out->data, bytes.data() + at, n);
    out->length = static_cast<unsigned>(n);
    asf_service_block sb = blank(assoc_, -1);
    if (sl_send(&sb, out) != 0) return false;
    at += n;
  }
  return true;
}

bool WireClient::fill() {
  if (broken_ || !assoc_) return false;
  asf_service_block sb = blank(assoc_, 20000);
  asf_buffer* in = nullptr;
  if (sl_receive(&sb, &in) != 0 || !in) {
    // A failed or timed-out receive is final until the next connect; later reads fail at once
    // instead of waiting again.
    broken_ = true;
    return false;
  }
  // Drops what get has consumed, so in_ holds just the unread bytes before the new ones are added.
  in_.erase(0, at_);
  at_ = 0;
  in_.append(reinterpret_cast<char*>(in->data), in->length);
  return true;
}

std::string WireClient::get(size_t n) {
  // One value may span several receives. On failure the result still has n bytes, all 0xFF, so
  // callers can index it without a check; get_short then gives -1.
  while (in_.size() - at_ < n)
    if (!fill()) return std::string(n, '\xFF');
  std::string s = in_.substr(at_, n);
  at_ += n;
  return s;
}

std::string WireClient::get_padded(size_t n) {
  std::string s = get(n);
  if (n & 1) get(1);
  return s;
}

int WireClient::get_short() {
  std::string b = get(2);
  int v = (static_cast<unsigned char>(b[0]) << 8) | static_cast<unsigned char>(b[1]);
  // FF FE is 65534 and becomes -2.
  return v >= 0x8000 ? v - 0x10000 : v;
}

int32_t WireClient::get_long() {
  std::string b = get(4);
  uint32_t u = 0;
  // Without the cast a byte of 0x80 or more could be sign-extended and overwrite the higher bits.
  for (char c : b) u = (u << 8) | static_cast<unsigned char>(c);
  return static_cast<int32_t>(u);
}

// Collects messages into one Reply until code 12 or 56, an unknown code or a broken connection.
// Each case must consume its message to the last byte, also the fields it ignores, or the next
// code would be read from the wrong place.
Reply WireClient::read_reply() {
  Reply r;
  for (;;) {
    int code = get_short();
    // A break inside a message leaves filler in its fields and is noticed here, at the next code;
    // complete then stays false.
    if (broken_) return r;
    switch (code) {
      case 8: {
        r.described = true;
        r.stmt_type = get_short();
        r.stmt_id = get_short();
        get_long();
        r.tuple_size = get_short();
        int count = get_short();
        // The mask undoes get_short's sign: a size of 40000 arrives as -25536 and becomes 40000
        // again.
        int names = get_short() & 0xFFFF;
        std::vector<int> offsets;
        for (int i = 0; i < count; ++i) {
          ColumnInfo c;
          // The names follow after all columns, so the offsets are kept until that block is read.
          // In "id\0name\0" the offsets 0 and 3 give the two names.
          offsets.push_back(get_short() & 0xFFFF);
          c.start = get_short();
          c.type = get_short();
          c.length = get_short() & 0xFFFF;
          r.columns.push_back(c);
        }
        std::string buf = get_padded(static_cast<size_t>(names));
        for (int i = 0; i < count; ++i) {
          size_t off = static_cast<size_t>(offsets[static_cast<size_t>(i)]);
          if (off < buf.size()) r.columns[static_cast<size_t>(i)].name = buf.c_str() + off;
        }
        break;
      }
      case 10: break;
      case 12: r.complete = true; return r;
      case 18:  // the row count, then the body of an error reply
        r.error_rows = get_long();
        [[fallthrough]];
      case 13: {
        r.sqlcode = get_short();
        r.isam = get_short();
        get_short();
        int n = get_short() & 0xFFFF;
        r.message = get_padded(static_cast<size_t>(n));
        break;
      }
      case 14: {
        get_short();
        int n = get_short() & 0xFFFF;
        r.rows.push_back(get_padded(static_cast<size_t>(n)));
        break;
      }
      case 15:
        // Does not end the reply; more messages can follow before code 12.
        r.done = true;
        r.warnings = get_short();
        r.rows_processed = get_long();
        get_long();
        get_long();
        break;
      case 25: r.position = get_long(); break;
      case 39: {
        int n = get_short();
        // A blob comes in pieces that are appended in order; a length of zero or less marks its
        // end.
        if (n <= 0) r.blob_end = true;
        else r.blob += get_padded(static_cast<size_t>(n));
        break;
      }
      case 53: {
        int n = get_short() & 0xFFFF;
        r.version = get_padded(static_cast<size_t>(n));
        break;
      }
      case 56:
        r.exit = true;
        r.complete = true;
        return r;
      case 84: r.txn = get_short(); break;
      case 86: {
        r.redirected = true;
        // The length is read before its text because it is the inner call's argument.
        r.redirect_server = get_padded(static_cast<size_t>(get_short() & 0xFFFF));
        r.redirect_database = get_padded(static_cast<size_t>(get_short() & 0xFFFF));
        r.redirect_kind = get_short();
        r.redirect_flags = get_long();
        get_padded(static_cast<size_t>(get_short() & 0xFFFF));
        get_padded(static_cast<size_t>(get_short() & 0xFFFF));
        break;
      }
      // The length of an unknown message cannot be told, so it cannot be skipped and reading
      // stops.
      default: r.bad_code = code; return r;
    }
  }
}

Reply WireClient::request(const Msg& m) {
  // A failed send gives a default Reply, without waiting for an answer.
  if (!send(m.str())) return Reply{};
  return read_reply();
}

Reply WireClient::prepare(const std::string& text) {
  // The messages go out in one send, and read_reply gathers the answers to all of them.
  return request(Msg().prepare(text).code(22).code(49).end());
}

Reply WireClient::exec_text(const std::string& text) {
  return request(Msg().command(text).code(22).code(7).code(11).end());
}

}  // namespace tqtest
