// Handing associations to a child process: the process-wide settings and
// one association of each kind are written into pipes whose read ends the
// environment names (ASF_G, ASF_S, ASF_C, ASF_L); the child's init reads
// them back and carries on with the same connections.  The records are
// written through the serial buffer in this machine's byte order; the
// reader checks every length and offset, since the bytes come from outside
// the process.  Passwords are not handed down: the check they served is
// over.  A TCP connection goes down as a duplicate of its socket, a named
// pipe's as a duplicate of its descriptor (made by the pipe driver's save),
// so the parent can drop its own association at once.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "net/asf_internal.h"
#include "net/net_pipe_driver.h"
#include "net/net_socket_driver.h"
#include "net/net_transport.h"
#include "net/sl_session.h"

namespace {

// Moves one association of each kind, and the process-wide settings, from a parent to its child
// through pipes named in the environment. On the way out asf_handoff_put builds a fixed header,
// lets asf_handoff_save_body append the records and the session, and passes the result to
// asf_handoff_write; asf_handoff_get takes the same steps backwards in the child. Both sides must
// handle the fields in exactly the same order, since nothing in the record names them. The writer
// and reader helpers keep an ok flag that stays false after the first error, so long runs of
// fields need a single check at the end.
enum { HEADER_SIZE = 28, SETTINGS_SIZE = 28, MAX_TEXT = 4096 };

// Writing and reading both take the name from here, so the two processes agree on it. An unknown
// kind has no variable.
const char* variable_of(int kind) {
  switch (kind) {
    case ASF_KIND_CLIENT: return "ASF_C";
    case ASF_KIND_ACCEPTED: return "ASF_S";
    case ASF_KIND_LISTENER: return "ASF_L";
    default: return nullptr;
  }
}

// ---- writing ---------------------------------------------------------------------
struct writer {
  asf_serial_buffer* b;
  bool ok = true;
  void i32(int32_t v) {
    unsigned char* p = ok ? asf_serial_reserve(b, 4, nullptr) : nullptr;
    if (!p) ok = false;
    else memcpy(p, &v, 4);
  }
  void text(const char* t) {
    // A null text is legal and differs from a failure: the reader gets null back for it and stays
    // ok.
    if (ok && !asf_serial_put_text(b, t, nullptr)) ok = false;
  }
  void bytes(const void* d, int n) {
    // The count goes first, so the reader can check it before it touches the data. A count of 0 is
    // followed by no bytes.
    i32(n);
    if (n <= 0 || !ok) return;
    unsigned char* p = asf_serial_reserve(b, n, nullptr);
    if (!p) ok = false;
    else memcpy(p, d, static_cast<size_t>(n));
  }
};

void put_params(writer& w, const asf_conn_params* p) {
  // A leading 1 or 0 tells the reader whether the record is present at all; items and environment
  // lists start the same way.
  w.i32(p ? 1 : 0);
  if (!p) return;
  w.bytes(p->service_name, ASF_SERVICE_SIZE);
  w.text(p->client_version);
  w.text(p->client_text);
  w.text(p->protocol_text);
  for (int x : p->words) w.i32(x);
  w.i32(p->auth_kind);
  w.text(p->user);
  // The null keeps the password's place in the field order, so the reader still finds the tail
  // where it expects it.
  w.text(nullptr);  // the password stays behind
  // The tail is copied as raw memory, so parent and child must agree on its layout; the reader
  // insists on exactly this size.
  w.bytes(&p->tail, static_cast<int>(sizeof p->tail));
}

void put_item(writer& w, const asf_db_item* item) {
  w.i32(item ? 1 : 0);
  if (!item) return;
  w.i32(item->kind);
  // An item may exist without a detail, so this second flag is separate from the first one.
  w.i32(item->detail ? 1 : 0);
  if (!item->detail) return;
  if (item->kind == ASF_ITEM_OPEN) {
    const auto* o = static_cast<const asf_open_request*>(item->detail);
    w.i32(o->open_type);
    w.i32(o->open_flags);
    w.text(o->server_name);
    w.text(o->database_name);
    for (const char* t : o->option_text) w.text(t);
  } else if (item->kind == ASF_ITEM_REPLY) {
    const auto* r = static_cast<const asf_reply_detail*>(item->detail);
    w.i32(r->kind);
    w.bytes(r->lead, sizeof r->lead);
    w.i32(r->error);
    w.i32(r->error2);
    w.i32(r->warning);
    // A missing array is written as count 0 whatever the count field says, so the reader never
    // expects entries that were not written.
    w.i32(r->entries ? r->entry_count : 0);
    for (int i = 0; r->entries && i < r->entry_count; ++i) {
      w.i32(r->entries[i].value);
      w.bytes(r->entries[i].bytes, r->entries[i].bytes ? r->entries[i].length : 0);
    }
    w.i32(r->names ? r->name_count : 0);
    for (int i = 0; r->names && i < r->name_count; ++i) w.text(r->names[i]);
  } else if (item->kind == ASF_ITEM_OPAQUE) {
    const auto* o = static_cast<const asf_opaque_detail*>(item->detail);
    w.bytes(o->bytes, o->bytes ? o->length : 0);
  } else {
    // An item of another kind cannot be described to the child, so the whole save fails rather
    // than dropping it.
    w.ok = false;
  }
}

void put_env(writer& w, const asf_env_list* env) {
  w.i32(env ? 1 : 0);
  if (!env) return;
  int n = env->pairs ? env->count : 0;
  w.i32(n);
  for (int i = 0; i < n; ++i) {
    w.text(env->pairs[i].name);
    w.text(env->pairs[i].value);
  }
}

// ---- reading ---------------------------------------------------------------------
struct reader {
  asf_serial_buffer* b;
  bool ok = true;
  int32_t i32() {
    unsigned char* p = ok ? asf_serial_reserve(b, 4, nullptr) : nullptr;
    // After an error each read gives 0 without moving on, so callers can run through many fields
    // and test ok once.
    if (!p) {
      ok = false;
      return 0;
    }
    int32_t v;
    memcpy(&v, p, 4);
    return v;
  }
  char* text() {
    // The text starts with a four-byte length, so that much must remain before it is looked at.
    if (!ok || b->capacity - b->used < 4) {
      ok = false;
      return nullptr;
    }
    int len = -1;
    char* t = asf_serial_get_text(b, static_cast<int>(b->used), &len, 1);
    // A null result with length -1 is a text that was null when written; null with another length
    // means the data is bad or the copy could not be made.
    if (!t && len != -1) ok = false;
    return t;
  }
  // n bytes copied into a new pool block (null for 0); out gets n.
  unsigned char* bytes(int* n_out, int max) {
    int n = i32();
    *n_out = 0;
    // The count comes from outside the process and is checked against the caller's limit before it
    // is used to reserve or allocate.
    if (!ok || n < 0 || n > max) {
      ok = false;
      return nullptr;
    }
    if (n == 0) return nullptr;
    unsigned char* p = asf_serial_reserve(b, n, nullptr);
    unsigned char* copy = p ? static_cast<unsigned char*>(asf_alloc(ASF_POOL_ASSOC, n)) : nullptr;
    // Covers both a count larger than the bytes left and a failed allocation. On success the copy
    // belongs to the caller.
    if (!copy) {
      ok = false;
      return nullptr;
    }
    memcpy(copy, p, static_cast<size_t>(n));
    *n_out = n;
    return copy;
  }
  bool fixed(void* out, int size) {
    int n = 0;
    unsigned char* p = bytes(&n, size);
    // The length must match exactly: a shorter block sets ok to false and leaves the target
    // untouched. The temporary copy is freed either way.
    if (ok && n == size) memcpy(out, p, static_cast<size_t>(size));
    else ok = false;
    if (p) asf_free(ASF_POOL_ASSOC, p);
    return ok;
  }
};

asf_conn_params* get_params(reader& r) {
  if (r.i32() != 1 || !r.ok) return nullptr;
  auto* p = static_cast<asf_conn_params*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_conn_params)));
  if (!p) {
    r.ok = false;
    return nullptr;
  }
  r.fixed(p->service_name, ASF_SERVICE_SIZE);
  // The bytes may arrive without a terminator, so the last one is forced to zero here, as it is
  // for the two tail texts below.
  p->service_name[ASF_SERVICE_SIZE - 1] = 0;
  p->client_version = r.text();
  p->client_text = r.text();
  p->protocol_text = r.text();
  for (int& x : p->words) x = r.i32();
  p->auth_kind = static_cast<short>(r.i32());
  p->user = r.text();
  p->password = r.text();
  r.fixed(&p->tail, static_cast<int>(sizeof p->tail));
  p->tail.product_code[ASF_CODE_SIZE - 1] = 0;
  p->tail.protocol_name[ASF_CODE_SIZE - 1] = 0;
  // Returned even if a field failed, so that the caller can attach it to the association and free
  // it with the other records.
  return p;
}

asf_db_item* get_item(reader& r) {
  if (r.i32() != 1 || !r.ok) return nullptr;
  auto* item = static_cast<asf_db_item*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_db_item)));
  if (!item) {
    r.ok = false;
    return nullptr;
  }
  item->kind = static_cast<short>(r.i32());
  // From here on a half-read item is still returned, with r.ok telling good from bad, so its
  // memory stays reachable for the cleanup.
  if (r.i32() != 1 || !r.ok) return item;
  if (item->kind == ASF_ITEM_OPEN) {
    auto* o = static_cast<asf_open_request*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_open_request)));
    item->detail = o;
    if (!o) {
      r.ok = false;
      return item;
    }
    o->open_type = static_cast<short>(r.i32());
    o->open_flags = r.i32();
    o->server_name = r.text();
    o->database_name = r.text();
    for (char*& t : o->option_text) t = r.text();
  } else if (item->kind == ASF_ITEM_REPLY) {
    auto* d = static_cast<asf_reply_detail*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_reply_detail)));
    item->detail = d;
    if (!d) {
      r.ok = false;
      return item;
    }
    d->kind = static_cast<short>(r.i32());
    r.fixed(d->lead, sizeof d->lead);
    d->error = static_cast<short>(r.i32());
    d->error2 = static_cast<short>(r.i32());
    d->warning = static_cast<short>(r.i32());
    int n = r.i32();
    // The limit 0x7FFF is the largest value the short entry_count can hold, and it also bounds the
    // allocation below.
    if (!r.ok || n < 0 || n > 0x7FFF) {
      r.ok = false;
      return item;
    }
    if (n > 0) {
      d->entries = static_cast<asf_status_entry*>(
          asf_alloc(ASF_POOL_ASSOC, sizeof(asf_status_entry) * static_cast<size_t>(n)));
      if (!d->entries) {
        r.ok = false;
        return item;
      }
      for (int i = 0; i < n && r.ok; ++i) {
        d->entries[i].value = static_cast<short>(r.i32());
        int len = 0;
        d->entries[i].bytes = r.bytes(&len, 0x7FFF);
        d->entries[i].length = static_cast<short>(len);
        // The count grows with the entries. If the second of three entries fails, entry_count is 2
        // and the loop stops, so cleanup does not look at slots that were never filled.
        d->entry_count = static_cast<short>(i + 1);
      }
    }
    int m = r.i32();
    // The writer gives 0 for a missing name array; a count outside 0 to ASF_NAMES_MAX is refused
    // before it sizes the allocation.
    if (!r.ok || m < 0 || m > ASF_NAMES_MAX) {
      r.ok = false;
      return item;
    }
    if (m > 0) {
      d->names =
          static_cast<char**>(asf_alloc(ASF_POOL_ASSOC, sizeof(char*) * static_cast<size_t>(m)));
      if (!d->names) {
        r.ok = false;
        return item;
      }
      for (int i = 0; i < m && r.ok; ++i) {
        d->names[i] = r.text();
        d->name_count = static_cast<short>(i + 1);
      }
    }
  } else if (item->kind == ASF_ITEM_OPAQUE) {
    auto* o = static_cast<asf_opaque_detail*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_opaque_detail)));
    item->detail = o;
    if (!o) {
      r.ok = false;
      return item;
    }
    // No opaque block can be longer than the whole record, so the record size serves as the limit.
    o->bytes = r.bytes(&o->length, ASF_HANDOFF_SIZE);
  } else {
    r.ok = false;
  }
  return item;
}

asf_env_list* get_env(reader& r) {
  if (r.i32() != 1 || !r.ok) return nullptr;
  auto* env = static_cast<asf_env_list*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_env_list)));
  if (!env) {
    r.ok = false;
    return nullptr;
  }
  int n = r.i32();
  // Same scheme as the reply entries: the count is checked to fit a short, and env->count follows
  // the pairs as they are read.
  if (!r.ok || n < 0 || n > 0x7FFF) {
    r.ok = false;
    return env;
  }
  if (n == 0) return env;
  env->pairs = static_cast<asf_env_pair*>(
      asf_alloc(ASF_POOL_ASSOC, sizeof(asf_env_pair) * static_cast<size_t>(n)));
  if (!env->pairs) {
    r.ok = false;
    return env;
  }
  for (int i = 0; i < n && r.ok; ++i) {
    env->pairs[i].name = r.text();
    env->pairs[i].value = r.text();
    env->count = static_cast<short>(i + 1);
  }
  return env;
}

int read_all(int fd, unsigned char* buf, int size) {
  int got = 0;
  while (got < size) {
    // A pipe may deliver the record in pieces, so reading goes on until the buffer is full or the
    // writer's end is closed.
    ssize_t n = read(fd, buf + got, static_cast<size_t>(size - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  // A short count is not an error here; callers compare it with the size they need.
  return got;
}

int close_retry(int fd) {
  int rc;
  while ((rc = close(fd)) != 0 && errno == EINTR) {
  }
  return rc;
}

// A descriptor named by a variable: -1 when unset, empty or not a number.
int fd_of(const char* variable) {
  const char* v = getenv(variable);
  if (!v || !*v) return -1;
  char* end = nullptr;
  long n = strtol(v, &end, 10);
  // Text that is not a plain number, or is out of range, gives -2, which callers report as a
  // failure; -1 means that nothing was handed down. So "12x" gives -2 and an unset variable -1.
  if (*end != '\0' || n < 0 || n > 1 << 20) return -2;
  return static_cast<int>(n);
}

}  // namespace

// Appends the association's records, then its session, to the buffer. sb->association must be set,
// and asf_handoff_read_records must be changed together with the field order here.
int asf_handoff_save_body(asf_service_block* sb, asf_serial_buffer* b) {
  asf_assoc* a = sb->association;
  asf_assoc_body* body = a->body;
  writer w{b};
  put_params(w, body->peer_params);
  if (body->kind == ASF_KIND_CLIENT) {
    put_item(w, body->peer_db_item);
  } else {
    put_item(w, body->peer_db_item);
    // Only associations that are not clients carry an environment list; the reader makes the same
    // choice from body->kind, which must be set before it runs.
    put_env(w, body->env_list);
  }
  const asf_local_record& l = body->peer_local;
  w.i32(l.word0);
  w.i32(l.thread_id);
  w.i32(l.word2);
  w.text(l.host_name);
  w.text(l.computer_name);
  w.text(l.user_name);
  w.i32(l.user_id);
  w.i32(l.group_id);
  w.i32(body->checked_uid);
  w.i32(body->checked_gid);
  w.text(body->checked_user);
  w.i32(body->os_verified);
  w.i32(body->protocol_version);
  w.i32(body->auth_mode);
  // One test covers all the fields above, because the writer stays failed once a field did not
  // fit.
  if (!w.ok) return asf_fail(sb, ASF_E_HANDOFF);
  return asf_session_save(sb, b);
}

int asf_handoff_load_body(asf_service_block* sb, asf_serial_buffer* b) {
  // The session is restored only after the records have been read completely; they end where the
  // session's own data begins.
  if (asf_handoff_read_records(sb, b) != 0) return -1;
  return asf_session_restore(sb, b);
}

int asf_handoff_read_records(asf_service_block* sb, asf_serial_buffer* b) {
  asf_assoc* a = sb->association;
  asf_assoc_body* body = a->body;
  reader r{b};
  body->peer_params = get_params(r);
  // The items are skipped once reading has failed, while the plain fields below need no test
  // because a failed reader yields 0 or null.
  if (r.ok) body->peer_db_item = get_item(r);
  if (r.ok && body->kind != ASF_KIND_CLIENT) body->env_list = get_env(r);
  asf_local_record& l = body->peer_local;
  l.word0 = r.i32();
  l.thread_id = r.i32();
  l.word2 = r.i32();
  l.host_name = r.text();
  l.computer_name = r.text();
  l.user_name = r.text();
  l.user_id = r.i32();
  l.group_id = r.i32();
  body->checked_uid = r.i32();
  body->checked_gid = r.i32();
  body->checked_user = r.text();
  body->os_verified = r.i32() == 1;
  body->protocol_version = r.i32();
  body->auth_mode = r.i32();
  // Whatever was read so far hangs on the body, so one call frees the partial records.
  if (!r.ok) {
    asf_body_free_records(a);
    return asf_fail(sb, ASF_E_HANDOFF);
  }
  return 0;
}

int asf_handoff_write(int, const unsigned char* data, int length, const char* variable,
                      asf_service_block* sb) {
  int fds[2];
  int rc;
  while ((rc = pipe(fds)) != 0 && errno == EINTR) {
  }
  if (rc != 0) return asf_fail(sb, ASF_E_HANDOFF, errno);
  int done = 0;
  // Nobody reads the pipe while this loop runs, so the record has to fit into the pipe's buffer or
  // the write would block.
  while (done < length) {
    ssize_t n = write(fds[1], data + done, static_cast<size_t>(length - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close_retry(fds[0]);
      close_retry(fds[1]);
      return asf_fail(sb, ASF_E_HANDOFF, errno);
    }
    done += static_cast<int>(n);
  }
  // Closing the write end lets the child see the end of the data. The read end stays open on
  // purpose and its number goes into the variable: with fds[0] equal to 7, the variable becomes
  // "7".
  if (close_retry(fds[1]) != 0 || setenv(variable, std::to_string(fds[0]).c_str(), 1) != 0) {
    close_retry(fds[0]);
    return asf_fail(sb, ASF_E_HANDOFF, errno);
  }
  return 0;
}

int asf_handoff_put_global(asf_service_block* sb) {
  asf_global* g = asf_global_get();
  if (!g) return asf_fail(sb, ASF_E_NO_SESSION_SETUP);
  // The first word repeats the record's size so that the reader can recognise it: seven words of
  // four bytes make 28. The order must match asf_handoff_get_global.
  int32_t words[7] = {SETTINGS_SIZE,
                      g->setting_a,
                      g->setting_a_copy,
                      g->handoff_state,
                      g->setting_b,
                      g->setting_c,
                      0};
  unsigned char data[SETTINGS_SIZE];
  memcpy(data, words, sizeof data);
  return asf_handoff_write(0, data, SETTINGS_SIZE, "ASF_G", sb);
}

int asf_handoff_put(int kind, asf_service_block* sb) {
  asf_global* g = asf_global_get();
  if (!g) return asf_fail(sb, ASF_E_NO_SESSION_SETUP);
  asf_assoc* head = kind == ASF_KIND_CLIENT     ? g->clients
                    : kind == ASF_KIND_ACCEPTED ? g->servers
                                                : g->listeners;
  int count = kind == ASF_KIND_CLIENT     ? g->client_count
              : kind == ASF_KIND_ACCEPTED ? g->server_count
                                          : g->listener_count;
  // Having no association of this kind is not an error. No variable is set, and the child takes
  // that as nothing to read.
  if (!head) return 0;
  if (!asf_assoc_valid(head)) return asf_fail(sb, ASF_E_BAD_ASSOC);
  // The environment has one variable per kind, so more than one association of a kind cannot be
  // handed down.
  if (count != 1 || head->body->next) return asf_fail(sb, ASF_E_TOO_MANY);
  if (asf_assoc_handoff_size(head) < 0) return asf_fail(sb, ASF_E_BAD_ASSOC);
  unsigned char* data = static_cast<unsigned char*>(asf_alloc(ASF_POOL_ASSOC, ASF_HANDOFF_SIZE));
  asf_serial_buffer* b = data ? asf_serial_new(0, ASF_POOL_ASSOC, data, ASF_HANDOFF_SIZE) : nullptr;
  if (!b) {
    if (data) asf_free(ASF_POOL_ASSOC, data);
    return asf_fail(sb, ASF_E_NOMEM);
  }
  unsigned char* h = asf_serial_reserve(b, HEADER_SIZE, nullptr);
  int32_t used = HEADER_SIZE, state = head->body->state;
  // The header holds its own size at 0, the state at 4, two eight-byte texts at 8 and 16, and two
  // bytes of the owner's data at 24.
  memcpy(h, &used, 4);
  memcpy(h + 4, &state, 4);
  memcpy(h + 8, head->body->handoff_text1, 8);
  memcpy(h + 16, head->body->handoff_text2, 8);
  const unsigned char* owner = static_cast<const unsigned char*>(head->owner_data);
  if (owner) memcpy(h + 24, owner, 2);
  // The work runs on a copy of the block; on failure its status is copied back near the end.
  asf_service_block w = *sb;
  w.association = head;
  // The child gets a duplicate of a TCP socket; the parent closes its own.
  soc_data* sd = nullptr;
  int original = -1;
  if (head->transport && head->transport->drv.protocol_id == NET_PROTO_SOCTCP &&
      head->transport->drv.data) {
    // The socket number is swapped for the duplicate's only while the save runs. With socket 5 and
    // duplicate 9, the save sees 9, the field then returns to 5, the child inherits 9 and the
    // parent closes 5.
    sd = static_cast<soc_data*>(head->transport->drv.data);
    original = sd->socket;
    int copy = dup(original);
    if (copy < 0) {
      asf_serial_free(b);
      asf_free(ASF_POOL_ASSOC, data);
      return asf_fail(sb, ASF_E_HANDOFF, errno);
    }
    sd->socket = copy;
  }
  // The states a save moves on, kept so that a hand-off that fails after
  // the save leaves a connection its later close really closes.
  const int session_state = head->session ? head->session->state : 0;
  const int sl_state = head->sl ? head->sl->state : 0;
  const int transport_state = head->transport ? head->transport->state : 0;
  int rc = asf_handoff_save_body(&w, b);
  int copy = sd ? sd->socket : -1;
  if (sd) sd->socket = original;
  // A pipe's save made its own duplicate.
  if (head->transport && head->transport->drv.protocol_id == NET_PROTO_IPCNMP &&
      head->transport->drv.data && rc == 0)
    copy = static_cast<npipe_data*>(head->transport->drv.data)->handed_fd;
  if (rc == 0) rc = asf_handoff_write(kind, data, static_cast<int>(b->used), variable_of(kind), &w);
  // After a failure no child will use the duplicate, so it is closed here instead of being left
  // open in the parent.
  if (rc != 0 && copy >= 0) close(copy);
  if (rc != 0) {
    if (head->session) head->session->state = session_state;
    if (head->sl) head->sl->state = sl_state;
    if (head->transport) head->transport->state = transport_state;
  }
  if (rc == 0) {
    // A saved connection's close leaves it open (for the child): the
    // parent's own socket goes here, the duplicate stays to be inherited.
    asf_abort_finish(&w, head);
    asf_assoc_destroy(head);
    // The number was kept in a local variable because the transport data must not be used after
    // the association is destroyed.
    if (original >= 0) close(original);
  } else {
    asf_set_status(sb, w.status, w.secondary);
  }
  // The record holds user names and session data, so it is wiped before the memory goes back to
  // the pool.
  memset(data, 0, ASF_HANDOFF_SIZE);
  asf_serial_free(b);
  asf_free(ASF_POOL_ASSOC, data);
  return rc;
}

int asf_handoff_get_global(asf_service_block* sb) {
  int fd = fd_of("ASF_G");
  // An unset variable means that the parent handed nothing down, and init carries on with its own
  // settings.
  if (fd == -1) return 0;
  if (fd < 0) return asf_fail(sb, ASF_E_HANDOFF);
  unsigned char data[SETTINGS_SIZE];
  int n = read_all(fd, data, SETTINGS_SIZE);
  int crc = close_retry(fd);
  int32_t words[7];
  memcpy(words, data, sizeof words);
  // Both the number of bytes received and the size stored in the first word must be right before a
  // setting is changed.
  if (n != SETTINGS_SIZE || words[0] != SETTINGS_SIZE) {
    (void)crc;
    return asf_fail(sb, ASF_E_HANDOFF);
  }
  asf_global* g = asf_global_get();
  if (!g) return asf_fail(sb, ASF_E_NO_SESSION_SETUP);
  g->setting_a = words[1];
  g->setting_a_copy = words[2];
  g->handoff_state = words[3];
  g->setting_b = words[4];
  g->setting_c = words[5];
  // The descriptor is closed by now, so the name is removed to keep a later init from reading a
  // number that may belong to something else.
  unsetenv("ASF_G");
  return 0;
}

int asf_handoff_get(int kind, asf_service_block* sb, asf_init_request* rq) {
  int pair = kind == ASF_KIND_LISTENER   ? ASF_HANDOFF_LISTENER
             : kind == ASF_KIND_ACCEPTED ? ASF_HANDOFF_SERVER
                                         : ASF_HANDOFF_CLIENT;
  unsigned char* owner = rq->handoff[pair].owner;
  const char* var = variable_of(kind);
  int fd = fd_of(var);
  // Without an owner the caller does not want this kind, and both the variable and the descriptor
  // are left untouched.
  if (!owner || fd == -1) return 0;
  if (fd < 0) return asf_fail(sb, ASF_E_HANDOFF);
  unsigned char* data = static_cast<unsigned char*>(asf_alloc(ASF_POOL_ASSOC, ASF_HANDOFF_SIZE));
  if (!data) {
    close_retry(fd);
    return asf_fail(sb, ASF_E_NOMEM);
  }
  int n = read_all(fd, data, ASF_HANDOFF_SIZE);
  close_retry(fd);
  // Removed before the record is checked, so even a bad record is not tried a second time.
  unsetenv(var);
  // The buffer's capacity is the number of bytes that arrived, not the size of the block, so the
  // reader's limits stop at the real data. Fewer than 28 bytes cannot hold the header and give no
  // buffer.
  asf_serial_buffer* b = n >= HEADER_SIZE
                             ? asf_serial_new(0, ASF_POOL_ASSOC, data, static_cast<unsigned>(n))
                             : nullptr;
  asf_service_block nsb = *sb;
  asf_assoc* a = b ? asf_assoc_new(&nsb, kind, owner) : nullptr;
  int32_t used = 0, state = 0;
  if (b) {
    memcpy(&used, data, 4);
    memcpy(&state, data + 4, 4);
  }
  // The state comes from outside the process, so it must be one of the known states before it is
  // stored in the body.
  if (!a || used != HEADER_SIZE || state < 0 || state >= ASF_AS_STATES) {
    if (a) asf_assoc_destroy(a);
    if (b) asf_serial_free(b);
    asf_free(ASF_POOL_ASSOC, data);
    return asf_fail(sb, ASF_E_HANDOFF);
  }
  // Steps over the header, which was read directly from the data, so that the records are read
  // from offset 28.
  asf_serial_reserve(b, HEADER_SIZE, nullptr);
  asf_assoc_body* body = a->body;
  body->kind = kind;
  body->usable_byte = owner;
  body->state = state;
  memcpy(body->handoff_text1, data + 8, 8);
  memcpy(body->handoff_text2, data + 16, 8);
  // Each text has eight bytes, and the last is forced to zero in case the sender left out the
  // terminator.
  body->handoff_text1[7] = body->handoff_text2[7] = 0;
  // The caller's owner area must have room for these two bytes; its address also becomes the
  // usable byte of the association.
  memcpy(owner, data + 24, 2);
  nsb.association = a;
  nsb.completion = nullptr;
  int rc = asf_handoff_load_body(&nsb, b);
  asf_serial_free(b);
  memset(data, 0, ASF_HANDOFF_SIZE);
  asf_free(ASF_POOL_ASSOC, data);
  if (rc != 0) {
    // Saved first, because closing the session may replace the status in nsb. It is reported as
    // the secondary code.
    int cause = nsb.status;
    asf_session_close(&nsb, ASF_RQ_ABORT, ASF_ABORT_ABORTIVE, 0, nullptr);
    asf_body_free_records(a);
    asf_assoc_destroy(a);
    return asf_fail(sb, ASF_E_HANDOFF, cause);
  }
  // The association is listed only when it is completely loaded; if that fails it is finished and
  // destroyed, so the caller never sees it.
  if (asf_list_insert(a, kind, nullptr) != 0) {
    asf_abort_finish(&nsb, a);
    asf_assoc_destroy(a);
    return asf_fail(sb, ASF_E_BAD_ASSOC);
  }
  rq->handoff[pair].out = a;
  sb->association = a;
  return 0;
}
