// The tagged items of an association record: the database item ('f'
// status, 'g' name list, 'h' open request, 'i' opaque bytes), the
// environment list ('j'), the local record ('k' and 't') and the end
// marker; unknown tags are skipped by their length.
#include "net/asf_pdu.h"
#include "net/asf_pdu_wire.h"

using net_wire::Cursor;
using net_wire::Writer;

namespace asf_pdu {

namespace {

// Writes and reads the variable part of a record as a run of tagged items. put_items emits at most
// one database item, then the environment list and the local record; get_items takes tags in
// whatever order they come until the end marker. Readers allocate from the given pool and link a
// structure to its owner before filling it, so a failure leaves a partial but reachable tree for
// the caller to free. Errors with their own status go into Outcome, and a plain false is given a
// status by the caller. put_open writes the option texts without a count, as get_open expects.
bool put_open(Writer& w, const asf_open_request* o) {
  if (!put16(w, ASF_TAG_OPEN) || !put16(w, o->open_type) || !put32(w, o->open_flags) ||
      !put_text(w, o->server_name) || !put_text(w, o->database_name))
    return false;
  for (const char* t : o->option_text)
    if (!put_text(w, t)) return false;
  return true;
}

bool put_status(Writer& w, const asf_reply_detail* r) {
  if (!put16(w, ASF_TAG_STATUS) || !put_bytes(w, r->lead, sizeof r->lead) || !put16(w, r->error) ||
      !put16(w, r->error2) || !put16(w, r->warning))
    return false;
  // A null array or a count below 1 goes out as count 0, so the loop does not touch a missing
  // array: entry_count 3 with null entries writes 0.
  int n = r->entries && r->entry_count > 0 ? r->entry_count : 0;
  if (!put16(w, n)) return false;
  for (int i = 0; i < n; ++i) {
    const asf_status_entry& e = r->entries[i];
    int m = e.bytes && e.length > 0 ? e.length : 0;
    if (!put16(w, e.value) || !put16(w, m) || !put_bytes(w, e.bytes, static_cast<size_t>(m)))
      return false;
  }
  return true;
}

bool put_names(Writer& w, const asf_reply_detail* r) {
  int n = r->names && r->name_count > 0 ? r->name_count : 0;
  // Names beyond ASF_NAMES_MAX are dropped without an error, and the count written is the reduced
  // one, so it matches the texts that follow.
  if (n > ASF_NAMES_MAX) n = ASF_NAMES_MAX;
  if (!put16(w, ASF_TAG_NAMES) || !put16(w, n)) return false;
  for (int i = 0; i < n; ++i)
    if (!put_text(w, r->names[i])) return false;
  return true;
}

bool put_opaque(Writer& w, const asf_opaque_detail* o) {
  int m = o->bytes && o->length > 0 ? o->length : 0;
  // The length field is a signed 16-bit number: 32768 would be read back as -32768 and refused by
  // get_opaque. Clearing w.ok marks the writer itself as failed too.
  if (m > 0x7FFF) {
    w.ok = false;
    return false;
  }
  return put16(w, ASF_TAG_OPAQUE) && put16(w, m) && put_bytes(w, o->bytes, static_cast<size_t>(m));
}

bool put_env(Writer& w, const asf_env_list* env) {
  if (!put16(w, ASF_TAG_ENV) || !put16(w, env->count)) return false;
  for (int i = 0; i < env->count; ++i)
    if (!put_text(w, env->pairs[i].name) || !put_text(w, env->pairs[i].value)) return false;
  return true;
}

// The readers rely on asf_alloc giving zero-filled memory: pointers and counts not yet read are
// null or 0, so a half-filled record can still be walked and freed.
void* alloc(int pool, size_t n, Outcome& o) {
  void* p = asf_alloc(pool, n ? n : 1);
  if (!p) o.fail(ASF_E_NOMEM);
  return p;
}

bool get_open(Cursor& c, int pool, asf_db_item* item, Outcome& o) {
  auto* d = static_cast<asf_open_request*>(alloc(pool, sizeof(asf_open_request), o));
  if (!d) return false;
  item->detail = d;
  if (!get16(c, &d->open_type) || !get32(c, &d->open_flags) ||
      !get_text(c, pool, &d->server_name, o) || !get_text(c, pool, &d->database_name, o))
    return false;
  for (char*& t : d->option_text)
    if (!get_text(c, pool, &t, o)) return false;
  return true;
}

bool get_status(Cursor& c, int pool, asf_db_item* item, Outcome& o) {
  auto* d = static_cast<asf_reply_detail*>(alloc(pool, sizeof(asf_reply_detail), o));
  if (!d) return false;
  item->detail = d;
  d->kind = ASF_REPLY_STATUS;
  short n;
  if (!get_fixed(c, d->lead, sizeof d->lead) || !get16(c, &d->error) || !get16(c, &d->error2) ||
      !get16(c, &d->warning) || !get16(c, &n))
    return false;
  if (n < 0) return false;
  if (n == 0) return true;
  // Each entry takes at least four bytes: refuse counts the data cannot hold.
  if (static_cast<size_t>(n) * 4 > c.n) return false;
  d->entries = static_cast<asf_status_entry*>(alloc(pool, sizeof(asf_status_entry) * n, o));
  if (!d->entries) return false;
  // The count is set once the array exists and before the entries are read; entries not reached
  // stay zeroed for whoever frees the array.
  d->entry_count = n;
  for (int i = 0; i < n; ++i) {
    asf_status_entry& e = d->entries[i];
    const unsigned char* p;
    if (!get16(c, &e.value) || !get16(c, &e.length) || e.length < 0) return false;
    if (e.length == 0) continue;
    if (!c.take(static_cast<size_t>(e.length), &p)) return false;
    e.bytes = static_cast<unsigned char*>(alloc(pool, static_cast<size_t>(e.length), o));
    if (!e.bytes) return false;
    memcpy(e.bytes, p, static_cast<size_t>(e.length));
  }
  return true;
}

bool get_names(Cursor& c, int pool, asf_db_item* item, Outcome& o) {
  auto* d = static_cast<asf_reply_detail*>(alloc(pool, sizeof(asf_reply_detail), o));
  if (!d) return false;
  item->detail = d;
  d->kind = ASF_REPLY_NAMES;
  short n;
  if (!get16(c, &n) || n < 0) return false;
  if (n == 0) return true;
  // Even an empty text needs its 2-byte length, so 1000 names with 1500 bytes left are refused
  // before the array is allocated.
  if (static_cast<size_t>(n) * 2 > c.n) return false;
  d->names = static_cast<char**>(alloc(pool, sizeof(char*) * n, o));
  if (!d->names) return false;
  d->name_count = n;
  for (int i = 0; i < n; ++i)
    if (!get_text(c, pool, &d->names[i], o)) return false;
  return true;
}

bool get_opaque(Cursor& c, int pool, asf_db_item* item, Outcome& o) {
  auto* d = static_cast<asf_opaque_detail*>(alloc(pool, sizeof(asf_opaque_detail), o));
  if (!d) return false;
  item->detail = d;
  short m;
  const unsigned char* p;
  if (!get16(c, &m) || m < 0 || !c.take(static_cast<size_t>(m), &p)) return false;
  if (m == 0) return true;
  d->bytes = static_cast<unsigned char*>(alloc(pool, static_cast<size_t>(m), o));
  if (!d->bytes) return false;
  memcpy(d->bytes, p, static_cast<size_t>(m));
  // The length is set after the bytes are in place, so a failed allocation leaves a record with
  // null bytes and length 0.
  d->length = m;
  return true;
}

bool get_env(Cursor& c, int pool, asf_env_list** env, Outcome& o) {
  auto* l = static_cast<asf_env_list*>(alloc(pool, sizeof(asf_env_list), o));
  if (!l) return false;
  *env = l;
  short n;
  if (!get16(c, &n) || n < 0) return false;
  if (n == 0) return true;
  if (static_cast<size_t>(n) * 4 > c.n) return false;
  l->pairs = static_cast<asf_env_pair*>(alloc(pool, sizeof(asf_env_pair) * n, o));
  if (!l->pairs) return false;
  l->count = n;
  for (int i = 0; i < n; ++i)
    if (!get_text(c, pool, &l->pairs[i].name, o) || !get_text(c, pool, &l->pairs[i].value, o))
      return false;
  return true;
}

bool get_local(Cursor& c, int pool, asf_local_record* l, Outcome& o) {
  // Reading goes into a temporary record, so that a missing destination can still be parsed past
  // and its texts freed. With a destination, texts read before a failure are moved over as well,
  // and its owner frees them.
  asf_local_record r{};
  bool ok = get32(c, &r.word0) && get32(c, &r.thread_id) && get32(c, &r.word2) &&
            get_text(c, pool, &r.host_name, o) && get_text(c, pool, &r.computer_name, o) &&
            get_text(c, pool, &r.user_name, o);
  if (!l) {
    asf_local_record_free_texts(pool, &r);
    return ok;
  }
  // A second 'k' replaces the first one's texts.
  asf_local_record_free_texts(pool, l);
  // The fields are set one by one because user_id and group_id come from the separate 't' item and
  // must not be reset here.
  l->word0 = r.word0;
  l->thread_id = r.thread_id;
  l->word2 = r.word2;
  l->host_name = r.host_name;
  l->computer_name = r.computer_name;
  l->user_name = r.user_name;
  return ok;
}

bool get_ids(Cursor& c, asf_local_record* l) {
  short m;
  const unsigned char* p;
  if (!get16(c, &m) || m < 0 || !c.take(static_cast<size_t>(m), &p)) return false;
  // A body shorter than 8 bytes is passed over and leaves the ids unchanged. From a longer one,
  // such as 12 bytes, the first 8 are used, and take has already moved the cursor past the rest.
  if (l && m >= 8) {
    l->user_id = static_cast<int>(net_wire::get32(p));
    l->group_id = static_cast<int>(net_wire::get32(p + 4));
  }
  return true;
}

}  // namespace

bool put_local(Writer& w, const asf_local_record* l) {
  return put16(w, ASF_TAG_LOCAL) && put32(w, l->word0) && put32(w, l->thread_id) &&
         put32(w, l->word2) && put_text(w, l->host_name) && put_text(w, l->computer_name) &&
         put_text(w, l->user_name) && put16(w, ASF_TAG_IDS) && put16(w, 8) &&
         put32(w, l->user_id) && put32(w, l->group_id);
}

// Text pointers are reset without being freed, so the record must not own texts at this point. The
// -1 values remain when the message brings nothing for those fields.
void clear_local(asf_local_record* l) {
  *l = asf_local_record{};
  l->thread_id = -1;
  l->word2 = -1;
  l->user_id = -1;
  l->group_id = -1;
}

bool put_items(Writer& w, const asf_db_item* item, const asf_env_list* env,
               const asf_local_record* local, Outcome& o) {
  if (item) {
    bool ok;
    switch (item->kind) {
      case ASF_ITEM_OPEN:
        ok = item->detail && put_open(w, static_cast<const asf_open_request*>(item->detail));
        break;
      case ASF_ITEM_OPAQUE:
        ok = item->detail && put_opaque(w, static_cast<const asf_opaque_detail*>(item->detail));
        break;
      case ASF_ITEM_REPLY: {
        auto* r = static_cast<const asf_reply_detail*>(item->detail);
        // A reply kind other than ASF_REPLY_STATUS is written as a name list.
        ok = r && (r->kind == ASF_REPLY_STATUS ? put_status(w, r) : put_names(w, r));
        break;
      }
      default: o.fail(ASF_E_BAD_ARGUMENT); return false;
    }
    if (!ok) {
      // A missing detail is a bad argument and gets its own status; a lack of room returns plain
      // false.
      if (!item->detail) o.fail(ASF_E_BAD_ARGUMENT);
      return false;
    }
  }
  // An empty list is left out altogether, tag included.
  if (env && env->count > 0 && env->pairs && !put_env(w, env)) return false;
  if (local && !put_local(w, local)) return false;
  return true;
}

bool get_items(Cursor& c, int pool, asf_db_item** item, asf_env_list** env, asf_local_record* local,
               Outcome& o) {
  bool have_item = false, have_env = false;
  for (;;) {
    short tag;
    if (!get16(c, &tag)) return false;
    if (tag == ASF_TAG_END) return true;
    switch (tag) {
      case ASF_TAG_STATUS:
      case ASF_TAG_NAMES:
      case ASF_TAG_OPEN:
      case ASF_TAG_OPAQUE: {
        // A second item would overwrite the pointer to the first and lose it, so it ends the read,
        // as does an item the caller gave no place for.
        if (have_item || !item) return false;
        have_item = true;
        auto* it = static_cast<asf_db_item*>(alloc(pool, sizeof(asf_db_item), o));
        if (!it) return false;
        *item = it;
        bool ok;
        if (tag == ASF_TAG_OPEN) {
          it->kind = ASF_ITEM_OPEN;
          ok = get_open(c, pool, it, o);
        } else if (tag == ASF_TAG_OPAQUE) {
          it->kind = ASF_ITEM_OPAQUE;
          ok = get_opaque(c, pool, it, o);
        } else {
          it->kind = ASF_ITEM_REPLY;
          ok = tag == ASF_TAG_STATUS ? get_status(c, pool, it, o) : get_names(c, pool, it, o);
        }
        if (!ok) return false;
        break;
      }
      case ASF_TAG_ENV:
        if (have_env || !env) return false;
        have_env = true;
        if (!get_env(c, pool, env, o)) return false;
        break;
      // Unlike the item and the environment list, this tag may repeat, and with a null local it is
      // parsed and dropped.
      case ASF_TAG_LOCAL:
        if (!get_local(c, pool, local, o)) return false;
        break;
      case ASF_TAG_IDS:
        if (!get_ids(c, local)) return false;
        break;
      // An unknown tag must carry an int16 length: tag 0x0070 with length 3 moves the cursor 7
      // bytes in all, tag and length included.
      default: {
        short m;
        const unsigned char* p;
        if (!get16(c, &m) || m < 0 || !c.take(static_cast<size_t>(m), &p)) return false;
        break;
      }
    }
  }
}

// On failure the block's present secondary code is passed on with the new status; success sets the
// status to o.done and leaves the secondary code alone.
int finish(asf_service_block* sb, const Outcome& o) {
  if (o.failed()) {
    asf_set_status(sb, o.status, sb ? sb->secondary : 0);
    return -1;
  }
  if (sb) sb->status = o.done;
  return 0;
}

}  // namespace asf_pdu

using namespace asf_pdu;

extern "C" int asf_pdu_items(asf_service_block* sb, int mode, unsigned char** cursor,
                             unsigned* used, unsigned capacity, asf_db_item** item,
                             asf_env_list** env, asf_local_record* local) {
  Outcome o;
  if (!cursor || !*cursor || !used) {
    o.fail(ASF_E_NO_RECORD);
    return finish(sb, o);
  }
  if (mode == ASF_PDU_WRITE) {
    // The test comes before the unsigned subtraction below: capacity 10 with 12 used would
    // otherwise wrap to a huge amount of room.
    if (*used > capacity) {
      o.fail(ASF_E_BAD_MESSAGE);
      return finish(sb, o);
    }
    Writer w{*cursor, capacity - *used};
    if (!put_items(w, item ? *item : nullptr, env ? *env : nullptr, local, o))
      o.fail(ASF_E_BAD_MESSAGE);
    // The cursor and the used count move together and on success only, so after a failed write
    // they still mark the place where it began.
    if (!o.failed()) {
      *cursor += w.used;
      *used += static_cast<unsigned>(w.used);
    }
    return finish(sb, o);
  }
  // Reading counts capacity from the cursor and ignores the incoming *used. Both outputs are
  // updated after a failure too, and then show how far the reading got.
  Cursor c{*cursor, capacity};
  if (!get_items(c, ASF_POOL_ASSOC, item, env, local, o)) o.fail(ASF_E_BAD_MESSAGE);
  *used = static_cast<unsigned>(capacity - c.n);
  *cursor = const_cast<unsigned char*>(c.p);
  return finish(sb, o);
}
