// The message-form connect reply of peers below association version 60: a
// short run of SQL message codes (15 success, 13 refusal, 12 end, a bare
// name list), with the peer's records made up since the form carries none.
#include "net/asf_pdu.h"
#include "net/asf_pdu_wire.h"

using net_wire::Cursor;
using net_wire::Writer;
using namespace asf_pdu;

namespace {

// Translates between the reply record and its message form in either direction. Reading makes up
// the connection parameters first, then picks a name list or a status reply from the open type and
// the leading words. It hangs each record on the caller's pointers before filling it, so a failure
// halfway leaves a partial tree there. Helpers return false for bad data but record only memory
// failures in the Outcome; since that keeps its first status, a later ASF_E_BAD_MESSAGE does not
// hide them.
enum { MSG_END = 12, MSG_ERROR = 13, MSG_DONE = 15, MSG_COST = 55, MSG_EXIT = 56 };

// Names past ASF_NAMES_MAX are dropped without an error, and no end marker follows the last one:
// the list ends where the buffer does.
bool put_names(Writer& w, const asf_reply_detail* r) {
  int n = r->names && r->name_count > 0 ? r->name_count : 0;
  if (n > ASF_NAMES_MAX) n = ASF_NAMES_MAX;
  for (int i = 0; i < n; ++i) {
    const char* name = r->names[i];
    size_t len = name ? strlen(name) : 0;
    if (len == 0) {
      // A zero length would end the list in read_names, so a null or empty name goes out as -1.
      if (!put16(w, -1)) return false;
      continue;
    }
    if (len > 0x7FFE) return false;
    if (!put16(w, static_cast<int>(len)) || !put_bytes(w, name, len)) return false;
    // Keeps the next length on an even offset: "abc" takes 2 + 3 + 1 = 6 bytes.
    if ((len & 1) && !w.u8(0)) return false;
  }
  return true;
}

bool put_status(Writer& w, int open_type, const asf_reply_detail* r) {
  if (r->error == 0) {
    // Success for open type 6 is an empty message, which read_reply accepts as a status reply
    // without error.
    if (open_type == 6) return true;
    return put16(w, MSG_DONE) && put16(w, r->warning) && put32(w, 0) && put32(w, 0) &&
           put32(w, 0) && put16(w, MSG_END);
  }
  if (!put16(w, MSG_ERROR) || !put16(w, r->error) || !put16(w, r->error2)) return false;
  // Only the first entry is sent. Without one, two zero words take its place, and read_error then
  // builds no entry.
  const asf_status_entry* e = r->entries && r->entry_count > 0 ? &r->entries[0] : nullptr;
  if (!e) {
    if (!put16(w, 0) || !put16(w, 0)) return false;
  } else {
    // The message is sent with its NUL; a stored NUL is not sent twice.
    size_t len = e->bytes && e->length > 0 ? static_cast<size_t>(e->length) : 0;
    if (len && e->bytes[len - 1] == 0) --len;
    // Text stored as "abcd", with or without its NUL, has len 4 here and goes out as length 5,
    // four bytes, the NUL and one pad byte.
    if (!put16(w, e->value) || !put16(w, static_cast<int>(len + 1)) ||
        !put_bytes(w, e->bytes, len) || !w.u8(0))
      return false;
    if (((len + 1) & 1) && !w.u8(0)) return false;
  }
  return put16(w, MSG_END);
}

// The item is linked into *item before its detail is allocated, so the caller can still free it
// after a failure. Only the kinds are set here; read_names and read_error count on asf_alloc
// returning zeroed memory for the rest.
asf_reply_detail* new_reply(asf_db_item** item, short kind, Outcome& o) {
  auto* it = static_cast<asf_db_item*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_db_item)));
  if (!it) {
    o.fail(ASF_E_NOMEM);
    return nullptr;
  }
  *item = it;
  it->kind = ASF_ITEM_REPLY;
  auto* d = static_cast<asf_reply_detail*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_reply_detail)));
  if (!d) {
    o.fail(ASF_E_NOMEM);
    return nullptr;
  }
  it->detail = d;
  d->kind = kind;
  return d;
}

bool made_up_params(asf_conn_params** params, Outcome& o) {
  auto* p = static_cast<asf_conn_params*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_conn_params)));
  if (!p) {
    o.fail(ASF_E_NOMEM);
    return false;
  }
  *params = p;
  memcpy(p->service_name, "razuvir", 8);
  // Pool copies rather than literals, because asf_conn_params_free hands these texts to asf_free.
  p->client_version = asf_strdup(ASF_POOL_ASSOC, "");
  p->client_text = asf_strdup(ASF_POOL_ASSOC, "");
  p->protocol_text = asf_strdup(ASF_POOL_ASSOC, "");
  p->auth_kind = ASF_AUTH_NONE;
  p->tail.version = 0;
  p->tail.final_word = 1;
  if (!p->client_version || !p->client_text || !p->protocol_text) {
    o.fail(ASF_E_NOMEM);
    return false;
  }
  return true;
}

bool read_names(Cursor& c, asf_reply_detail* d, Outcome& o) {
  d->names = static_cast<char**>(asf_alloc(ASF_POOL_ASSOC, sizeof(char*) * ASF_NAMES_MAX));
  if (!d->names) {
    o.fail(ASF_E_NOMEM);
    return false;
  }
  while (c.n > 0 && d->name_count < ASF_NAMES_MAX) {
    short len;
    if (!get16(c, &len)) return false;
    if (len == 0) break;
    const unsigned char* p = nullptr;
    // -1 is an empty name that still takes a slot, unlike 0, which ends the list.
    if (len == -1) {
      len = 0;
    } else if (len < 0 || !c.take(static_cast<size_t>(len), &p)) {
      return false;
    }
    char* name = static_cast<char*>(asf_alloc(ASF_POOL_ASSOC, static_cast<size_t>(len) + 1));
    if (!name) {
      o.fail(ASF_E_NOMEM);
      return false;
    }
    if (len) memcpy(name, p, static_cast<size_t>(len));
    // Counted only once stored, so asf_db_item_free never walks past the names really read.
    d->names[d->name_count++] = name;
    const unsigned char* pad;
    if ((len & 1) && !c.take(1, &pad)) return false;
  }
  return true;
}

bool read_error(Cursor& c, asf_service_block* sb, asf_reply_detail* d, Outcome& o) {
  short value, length;
  if (!get16(c, &d->error) || !get16(c, &d->error2) || !get16(c, &value) || !get16(c, &length))
    return false;
  if (sb) sb->secondary = d->error;
  // Both words must be zero to mean "no entry"; a value with length 0 still gets an entry, with no
  // bytes.
  if (value == 0 && length == 0) return true;
  if (length < 0) return false;
  const unsigned char* p = nullptr;
  if (length > 0 && !c.take(static_cast<size_t>(length), &p)) return false;
  d->entries = static_cast<asf_status_entry*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_status_entry)));
  if (!d->entries) {
    o.fail(ASF_E_NOMEM);
    return false;
  }
  d->entry_count = 1;
  d->entries[0].value = value;
  d->entries[0].length = length;
  if (length > 0) {
    d->entries[0].bytes =
        static_cast<unsigned char*>(asf_alloc(ASF_POOL_ASSOC, static_cast<size_t>(length)));
    if (!d->entries[0].bytes) {
      o.fail(ASF_E_NOMEM);
      return false;
    }
    memcpy(d->entries[0].bytes, p, static_cast<size_t>(length));
    const unsigned char* pad;
    if (length & 1) c.take(1, &pad);  // the pad byte may be left off at the end
  }
  return true;
}

int read_reply(asf_service_block* sb, int open_type, asf_buffer* b, int* version,
               asf_conn_params** params, asf_db_item** item, asf_env_list** env,
               asf_local_record* local, asf_data_rep* rep) {
  Outcome o;
  // Cleared before the argument check, so a refused call leaves no stale pointers. *env stays
  // null, as this form carries no environment list.
  if (params) *params = nullptr;
  if (item) *item = nullptr;
  if (env) *env = nullptr;
  if (!b || (!b->data && b->length) || !version || !params || !item || !local || !rep) {
    o.fail(ASF_E_NO_RECORD);
    return finish(sb, o);
  }
  clear_local(local);
  *version = 0;
  *rep = asf_data_rep{};
  rep->words[0] = rep->words[1] = rep->words[2] = 16;
  rep->float_format = 1;
  if (!made_up_params(params, o)) return finish(sb, o);
  Cursor c{b->data, b->length};
  bool empty = b->length == 0;
  // An empty reply is success for these two open types; for others it falls through and fails as a
  // bad message.
  if ((open_type == 6 || open_type == 11) && empty) {
    if (!new_reply(item, ASF_REPLY_STATUS, o)) return finish(sb, o);
    return finish(sb, o);
  }
  bool refusal = false;
  // For open type 7 a leading 13 may also be the length of a first name. Such a name needs 16
  // bytes with its length and pad, so under 10 bytes it must be a refusal. With "ABCDEFGHIJKLM"
  // the words at 6 and 8 hold "EF" and "GH", neither zero, so it is read as a list.
  if (b->length >= 2 && static_cast<short>(net_wire::get16(b->data)) == MSG_ERROR) {
    // A refusal without a message has a zero value or length word.
    refusal =
        b->length < 10 || net_wire::get16(b->data + 6) == 0 || net_wire::get16(b->data + 8) == 0;
  }
  if (open_type == 7 && !refusal) {
    asf_reply_detail* d = new_reply(item, ASF_REPLY_NAMES, o);
    if (!d) return finish(sb, o);
    if (!read_names(c, d, o)) o.fail(ASF_E_BAD_MESSAGE);
    o.done = ASF_ST_REFUSED;
  } else {
    asf_reply_detail* d = new_reply(item, ASF_REPLY_STATUS, o);
    if (!d) return finish(sb, o);
    short code;
    if (!get16(c, &code)) {
      o.fail(ASF_E_BAD_MESSAGE);
    } else if (code == MSG_ERROR) {
      if (!read_error(c, sb, d, o)) o.fail(ASF_E_BAD_MESSAGE);
      o.done = ASF_ST_REFUSED;
    } else if (code == MSG_DONE) {
      int skip;
      bool ok = get16(c, &d->warning) && get32(c, &skip) && get32(c, &skip) && get32(c, &skip) &&
                get16(c, &code);
      // A cost message may stand between done and the end code; its two 32-bit words are skipped
      // and the next code read in its place.
      if (ok && code == MSG_COST) ok = get32(c, &skip) && get32(c, &skip) && get16(c, &code);
      if (!ok || (code != MSG_END && code != MSG_EXIT)) o.fail(ASF_E_BAD_MESSAGE);
      else if (code == MSG_EXIT) o.done = ASF_ST_REFUSED;
    } else {
      o.fail(ASF_E_BAD_MESSAGE);
    }
  }
  // The buffer moves past what was consumed only on success; after a failure it still describes
  // the whole message.
  if (!o.failed()) {
    b->data = const_cast<unsigned char*>(c.p);
    b->length = static_cast<unsigned>(c.n);
  }
  // read_error may have put the peer's error here, so it is carried across finish, which writes to
  // the same block.
  int secondary = sb ? sb->secondary : 0;
  int r = finish(sb, o);
  if (sb) sb->secondary = secondary;
  return r;
}

}  // namespace

// Any mode but ASF_PDU_WRITE reads. When writing, b->length is the room on entry and the bytes
// written on success; a failed write leaves it unchanged, though the data may be partly
// overwritten.
extern "C" int asf_pdu_message(asf_service_block* sb, int mode, int open_type, asf_buffer* b,
                               int* version, asf_conn_params** params, asf_db_item** item,
                               asf_env_list** env, asf_local_record* local, asf_data_rep* rep) {
  if (mode != ASF_PDU_WRITE)
    return read_reply(sb, open_type, b, version, params, item, env, local, rep);
  Outcome o;
  if (!b || !b->data) {
    o.fail(ASF_E_NO_RECORD);
    return finish(sb, o);
  }
  const asf_db_item* it = item ? *item : nullptr;
  if (!it || it->kind != ASF_ITEM_REPLY || !it->detail) {
    o.fail(ASF_E_BAD_REPLY_ITEM);
    return finish(sb, o);
  }
  auto* r = static_cast<const asf_reply_detail*>(it->detail);
  Writer w{b->data, b->length};
  bool ok = r->kind == ASF_REPLY_NAMES ? put_names(w, r) : put_status(w, open_type, r);
  if (!ok) o.fail(ASF_E_BAD_MESSAGE);
  else b->length = static_cast<unsigned>(w.used);
  return finish(sb, o);
}
