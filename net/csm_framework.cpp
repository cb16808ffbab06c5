// Running a communication support module on a connection: loading the
// module on first use, the begin exchange with the peer, encoding and
// decoding of messages, end, abort, and freeing the configuration.
#include "net/csm_internal.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/modules.h"
#include "platform/native_path.h"

extern "C" const csm_services csm_module_services;

namespace {

struct Step {
  csm_buffer* output = nullptr;  // the module's, freed through its free entry
};

// The state of the module on one connection. ctx is set by the module's begin entry and handed
// back to it on later calls. err is reused for each call: its word holds the state after a
// success, its code the reason after a failure.
struct Layer {
  csm_entry* entry = nullptr;
  void* ctx = nullptr;
  unsigned flags = 0;
  csm_error_block err{};
  bool ended = false;
  Step send, recv;
};

// begin_run relies on the zeroed error field to tell whether a later step has already reported
// something.
void clear_status(csm_status* st) {
  if (!st) return;
  st->kind = 0;
  st->error = 0;
  st->extra = 0;
  st->secondary = 0;
  st->text[0] = '\0';
}

// A module's failure into the status.
int module_error(csm_status* st, const csm_entry* e, const csm_error_block& err) {
  // Codes from -5009 to -5001 are reported as they are, with the entry's name. Others are wrapped:
  // a module code of 7 becomes error -5000 with 7 in extra, along with the module's own text.
  if (err.code <= -5001 && err.code >= -5009) return csm_error(st, err.code, e->name.c_str());
  if (!st) return -1;
  st->error = -5000;
  st->extra = err.code;
  st->secondary = err.secondary;
  // Copies the full size of st->text, so the module's text field must be at least that large. The
  // last byte is then overwritten, because the module may have left no NUL.
  memcpy(st->text, err.text, sizeof st->text);
  st->text[sizeof st->text - 1] = '\0';
  return -1;
}

// The buffer goes back to the module that made it, and the caller's pointer is cleared so that a
// second call does nothing. A failure of the module's free entry is ignored.
void free_module_buffer(Layer* l, csm_buffer** b) {
  if (!*b) return;
  csm_entry_points* ep = l->entry->entries;
  csm_error_block err{};
  if (ep && ep->free_buffer) ep->free_buffer(l->ctx, *b, &err);
  *b = nullptr;
}

}  // namespace

// The transport table is copied at begin, but what its user pointer refers to must outlive the
// connection. The lock serializes encode, decode and the release of outputs. Ending and aborting
// delete the object without taking it, so no other call may be running on the connection then.
struct csm_conn {
  csm_config* cfg = nullptr;
  csm_transport tp{};
  bool has_tp = false;
  std::mutex lock;
  Layer* layer = nullptr;  // the one module between the chain's two ends
};

namespace {

// Outputs are returned before the Layer is deleted, since the module's free entry needs its entry
// and ctx. Neither the end nor the abort entry is called here; that is up to the caller
// beforehand.
void free_conn(csm_conn* c) {
  if (!c) return;
  if (c->layer) {
    free_module_buffer(c->layer, &c->layer->send.output);
    free_module_buffer(c->layer, &c->layer->recv.output);
    delete c->layer;
  }
  delete c;
}

// Marks the entry so that later loads repeat the same error without trying again. st must already
// describe the failure, because it is copied into the entry.
int fail_for_good(csm_entry* e, csm_status* st) {
  e->load_state = CSM_LOAD_FAILED;
  if (st) e->failure = *st;
  return -1;
}

std::mutex g_load_lock;  // one load of an entry at a time

int load_module_locked(csm_entry* e, csm_status* st);

// The one lock serves all entries, so loads of different modules wait for each other too. It is
// held while the module's init runs.
int load_module(csm_entry* e, csm_status* st) {
  std::lock_guard<std::mutex> guard(g_load_lock);
  return load_module_locked(e, st);
}

int load_module_locked(csm_entry* e, csm_status* st) {
  if (e->load_state == CSM_LOAD_FAILED) {
    if (st) *st = e->failure;
    return -1;
  }
  if (e->load_state == CSM_LOADED) return 0;
  if (!e->has_library || e->library.empty()) {
    csm_error(st, CSM_E_NO_LIBRARY_PATH, e->name.c_str());
    return fail_for_good(e, st);
  }
  // init may be set already if an earlier attempt found the library and then ran out of memory.
  // That case is not marked as failed, so it gets here again and skips the library load.
  if (!e->init) {
    int rc = csm_load_library(e->library.c_str(), &e->init);
    if (rc != 0) {
      csm_error(st, rc, e->library.c_str());
      return fail_for_good(e, st);
    }
  }
  // Zeroed, so that an entry the module does not fill in stays null; callers test optional entries
  // for null before using them. It comes from calloc and is therefore released with free, not
  // delete.
  auto* ep = static_cast<csm_entry_points*>(calloc(1, sizeof(csm_entry_points)));
  if (!ep) return csm_error(st, CSM_E_NOMEM, nullptr);
  csm_error_block err{};
  void* handle = nullptr;
  unsigned flags = 0;
  int rc = e->init(&handle, &csm_module_services, ep, e->global_options.c_str(), &flags, &err);
  if (rc != 0) {
    free(ep);
    module_error(st, e, err);
    return fail_for_good(e, st);
  }
  // Version 1 passes, as does 0 if the module leaves the field alone; version 2 is refused.
  if (ep->version > 1) {
    std::string what = "version " + std::to_string(ep->version) + " of " + e->name;
    free(ep);
    csm_error(st, CSM_E_INTERFACE, what.c_str());
    return fail_for_good(e, st);
  }
  // The entry is filled in only after the checks have passed, so a failed load leaves no pointer
  // to the freed table behind.
  e->entries = ep;
  e->handle = handle;
  e->module_flags = flags;
  e->load_state = CSM_LOADED;
  return 0;
}

// The module option of a server entry: NAME [, "connection options"].
// 0, CSM_E_NO_MODULE_NAMED without a name, CSM_E_BAD_OPTIONS when malformed.
int parse_server_info(const char* text, std::string& name, std::string& options,
                      bool& has_options) {
  has_options = false;
  if (!text) return CSM_E_NO_MODULE_NAMED;
  const char* p = text;
  auto skip = [&] {
    while (*p == ' ' || *p == '\t') ++p;
  };
  skip();
  if (*p == '\0') return CSM_E_NO_MODULE_NAMED;
  const char* start = p;
  while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
         *p == '_')
    ++p;
  if (p == start) return CSM_E_BAD_OPTIONS;
  if (p - start > CSM_NAME_MAX) return CSM_E_BAD_OPTIONS;
  // Set before the rest is checked, so that begin_run can still look up and load the module when
  // the options are malformed, and report a problem with the module first.
  name.assign(start, p);
  skip();
  if (*p == '\0') return 0;
  if (*p != ',') return CSM_E_BAD_OPTIONS;
  ++p;
  skip();
  if (*p != '"') return CSM_E_BAD_OPTIONS;
  ++p;
  std::string s;
  for (;;) {
    if (*p == '\0') return CSM_E_BAD_OPTIONS;
    char d = *p++;
    if (d == '"') break;
    if (d == '\\') {
      if (*p == '\0') return CSM_E_BAD_OPTIONS;
      d = *p++;
    }
    s.push_back(d);
  }
  skip();
  if (*p != '\0') return CSM_E_BAD_OPTIONS;
  options = std::move(s);
  // Tells quoted text, even of length zero, from no text at all. For sec, "a=1" the name is sec
  // and the options are a=1; for plain sec the flag stays false and the options configured for the
  // module apply.
  has_options = true;
  return 0;
}

// Loads the modules an entry names, in order; a second module is refused.
int load_for_connection(csm_entry* e, csm_entry** chosen, int depth, csm_status* st) {
  if (!e->is_list) {
    // Tested before loading, so the second module is not even initialized. The same module reached
    // twice through lists is refused as well.
    if (*chosen) return csm_error(st, CSM_E_FAILED, "a connection takes one module");
    if (load_module(e, st) != 0) return -1;
    *chosen = e;
    return 0;
  }
  // Lists call this function again for their members, and the limit bounds that recursion.
  if (depth > 64) return csm_error(st, CSM_E_FAILED, "module lists nested too deeply");
  for (csm_entry* m : e->members)
    if (load_for_connection(m, chosen, depth + 1, st) != 0) return -1;
  return 0;
}

int read_token(csm_conn* c, csm_buffer** b, csm_status* st) {
  *b = nullptr;
  if (!c->has_tp || !c->tp.read) return csm_error(st, CSM_E_NO_READ, nullptr);
  int n = c->tp.read(c->tp.user, b);
  // A count of zero or more is not enough: without a buffer the read counts as failed. A buffer
  // that was received belongs to the transport and must go back through give_back.
  if (n < 0 || !*b) {
    *b = nullptr;
    return csm_error(st, CSM_E_READ_FAILED, nullptr);
  }
  return 0;
}

int give_back(csm_conn* c, csm_buffer** b, csm_status* st) {
  if (!*b) return 0;
  // The caller's pointer is cleared before the transport is called, so the buffer cannot be given
  // back twice, whatever the result.
  csm_buffer* t = *b;
  *b = nullptr;
  if (!c->has_tp || !c->tp.give_back) return csm_error(st, CSM_E_NO_GIVE_BACK, nullptr);
  int rc = c->tp.give_back(c->tp.user, t);
  // Unlike the module entries, this callback reports success with 1; another result is kept in
  // extra.
  if (rc != 1) {
    std::string what = "result " + std::to_string(rc);
    csm_error(st, CSM_E_GIVE_BACK_FAILED, what.c_str());
    if (st) st->extra = rc;
    return -1;
  }
  return 0;
}

int write_token(csm_conn* c, const csm_buffer* b, csm_status* st) {
  if (!c->has_tp || !c->tp.write) return csm_error(st, CSM_E_NO_WRITE, nullptr);
  int n = c->tp.write(c->tp.user, b);
  // The transport must take the whole token at once: 60 reported for a buffer of 100 is an error,
  // and the rest is not sent again.
  if (n < 0 || static_cast<size_t>(n) != b->size) return csm_error(st, CSM_E_CUT_SHORT, nullptr);
  return 0;
}

enum Phase { CLIENT_BEGIN, SERVER_BEGIN, END };

// Calls the module's begin or end entry and exchanges tokens with the peer
// until the module reports the exchange finished.  *waiting gets 1 when a
// message waits to be handed up.
int exchange(csm_conn* c, Phase phase, int client_flag, const csm_conn_desc* desc,
             const char* conn_options, csm_buffer* token_in, int* waiting, csm_status* st) {
  Layer* l = c->layer;
  csm_entry_points* ep = l->entry->entries;
  // Remembers over the rounds whether a token has gone to the peer, for the check on a waiting
  // client below.
  bool wrote = false;
  for (;;) {
    csm_buffer* out = nullptr;
    l->err = csm_error_block{};
    int rc;
    if (phase == CLIENT_BEGIN)
      rc = ep->client_begin(&l->ctx, l->entry->handle, desc, token_in, &out, client_flag,
                            conn_options, &l->err);
    else if (phase == SERVER_BEGIN)
      rc = ep->server_begin(&l->ctx, l->entry->handle, desc, token_in, &out, conn_options, &l->err);
    else rc = ep->end(l->ctx, token_in, &out, &l->err);
    // The token goes back right after the module has seen it and before rc is examined, so a
    // failing module does not keep it. This also clears token_in, so a further round without a
    // read passes null.
    if (give_back(c, &token_in, st) != 0) {
      free_module_buffer(l, &out);
      return -1;
    }
    if (rc != 0) {
      free_module_buffer(l, &out);
      return module_error(st, l->entry, l->err);
    }
    int state = l->err.word;
    switch (state) {
      case CSM_STATE_DONE:
      case CSM_STATE_DONE_WAITING:
        free_module_buffer(l, &out);
        *waiting = (state == CSM_STATE_DONE_WAITING && phase != END) ? 1 : 0;
        return 0;
      case CSM_STATE_REPLY:
      case CSM_STATE_MORE:
        // Both states send what the module produced. MORE then calls the module again at once,
        // while REPLY leaves the switch and reads the peer's answer first. A client that replies
        // with 32 bytes has them written, gets the next token and is called again with it.
        if (out && out->size > 0) {
          if (write_token(c, out, st) != 0) {
            free_module_buffer(l, &out);
            return -1;
          }
          wrote = true;
        }
        free_module_buffer(l, &out);
        if (state == CSM_STATE_MORE) continue;
        break;
      case CSM_STATE_AWAIT:
        free_module_buffer(l, &out);
        // The server side starts by reading, so a client that waits before it has sent anything
        // would leave both ends waiting for each other.
        if (phase == CLIENT_BEGIN && !wrote) return csm_error(st, CSM_E_AWAIT_FIRST, nullptr);
        break;
      default: {
        free_module_buffer(l, &out);
        std::string what = l->entry->name + " (state " + std::to_string(state) + ")";
        csm_error(st, CSM_E_UNKNOWN_STATE, what.c_str());
        if (st) st->extra = state;
        return -1;
      }
    }
    if (read_token(c, &token_in, st) != 0) return -1;
  }
}

int begin_run(csm_conn** out, csm_config* cfg, const csm_transport* tp, const csm_conn_desc* desc,
              const char* server_info, bool client, int client_flag, unsigned* out_flags,
              csm_status* st) {
  clear_status(st);
  if (out) *out = nullptr;
  if (!cfg) return csm_error(st, CSM_E_NO_CONFIG, nullptr);
  // A server reads the peer's first token before its module is called. A client may come without a
  // transport and fails only if a token has to be exchanged.
  if (!client && !tp) return csm_error(st, CSM_E_SERVER_NO_TRANSPORT, nullptr);
  std::string name, options;
  bool has_options = false;
  int prc = parse_server_info(server_info, name, options, has_options);
  if (prc == CSM_E_NO_MODULE_NAMED) return csm_error(st, CSM_E_NO_MODULE_NAMED, nullptr);
  // Malformed text without a usable name ends here. With a name, the error is held back until the
  // module has been found and loaded.
  if (prc != 0 && name.empty()) return csm_error(st, prc, nullptr);
  csm_entry* e = csm_config_find(cfg, name);
  if (!e) return csm_error(st, CSM_E_NOT_CONFIGURED, name.c_str());

  csm_conn* c = new (std::nothrow) csm_conn;
  if (!c) return csm_error(st, CSM_E_NOMEM, nullptr);
  c->cfg = cfg;
  if (tp) {
    c->tp = *tp;
    c->has_tp = true;
  }
  csm_entry* chosen = nullptr;
  if (load_for_connection(e, &chosen, 0, st) != 0 || !chosen) {
    // Covers a list that leads to no module: nothing failed, so no error has been set yet.
    if (!chosen && st && st->error == 0) csm_error(st, CSM_E_NOT_CONFIGURED, name.c_str());
    free_conn(c);
    return -1;
  }
  c->layer = new (std::nothrow) Layer;
  if (!c->layer) {
    free_conn(c);
    return csm_error(st, CSM_E_NOMEM, nullptr);
  }
  c->layer->entry = chosen;
  if (prc != 0) {
    free_conn(c);
    return csm_error(st, CSM_E_BAD_OPTIONS, nullptr);
  }
  // Options from the server entry replace the configured ones as a whole; the two are not merged.
  // Both strings outlive the exchange that uses the pointer.
  const std::string& conn_options = has_options ? options : chosen->conn_options;
  csm_entry_points* ep = chosen->entries;
  if ((client && !ep->client_begin) || (!client && !ep->server_begin)) {
    free_conn(c);
    return csm_error(st, CSM_E_RELAY_NO_PRODUCER, nullptr);
  }
  csm_buffer* first = nullptr;
  // The first token is handed to exchange, which gives it back to the transport after the module's
  // first call.
  if (!client && read_token(c, &first, st) != 0) {
    free_conn(c);
    return -1;
  }
  int waiting = 0;
  int rc = exchange(c, client ? CLIENT_BEGIN : SERVER_BEGIN, client_flag, desc,
                    conn_options.c_str(), first, &waiting, st);
  // The assumption for a module without a properties entry: it both encodes and decodes.
  unsigned flags = CSM_ENCODES | CSM_DECODES;
  if (rc == 0 && ep->properties) {
    c->layer->err = csm_error_block{};
    if (ep->properties(c->layer->ctx, &flags, &c->layer->err) != 0)
      rc = module_error(st, chosen, c->layer->err);
  }
  if (rc != 0) {
    // The module's connection context goes back to it before the chain is
    // dropped, so that it can release what the begin set up.
    if (c->layer->ctx && ep->abort) {
      csm_error_block err{};
      ep->abort(c->layer->ctx, "begin failed", &err);
    }
    free_conn(c);
    return -1;
  }
  // Clears those restricted flags that the module did not declare in its init. If the restricted
  // bits were 1100 and the module declared 0100, bit 1000 is removed and connection flags of 1101
  // become 0101.
  flags &= ~(CSM_FLAGS_RESTRICTED & ~chosen->module_flags);
  c->layer->flags = flags;
  if (out_flags) *out_flags = flags;
  // A successful begin sets kind to 1 when a message is already waiting to be handed up, else to
  // 0.
  if (st) st->kind = waiting;
  *out = c;
  return 0;
}

// Shared by encode and decode. The direction selects the module entry and the Step that keeps the
// output, so a decode leaves the last encoded buffer alone.
int code_run(csm_conn* c, bool sending, csm_buffer* in, csm_buffer** out, csm_status* st) {
  clear_status(st);
  if (out) *out = nullptr;
  if (!c) return csm_error(st, CSM_E_NO_CONNECTION, nullptr);
  std::lock_guard<std::mutex> guard(c->lock);
  Layer* l = c->layer;
  if (!l) return csm_error(st, CSM_E_NO_LAYER, nullptr);
  if (l->ended) return csm_error(st, CSM_E_EXCHANGE_ENDED, nullptr);
  csm_entry_points* ep = l->entry->entries;
  csm_code_fn fn = sending ? ep->encode : ep->decode;
  if (!fn) return csm_error(st, CSM_E_RELAY_NO_PRODUCER, nullptr);
  Step& s = sending ? l->send : l->recv;
  // The previous output of this direction is released before the module runs, so a caller must be
  // done with it before the next call in the same direction.
  free_module_buffer(l, &s.output);
  csm_buffer* o = nullptr;
  l->err = csm_error_block{};
  int rc = fn(l->ctx, in, &o, &l->err);
  if (rc != 0) {
    free_module_buffer(l, &o);
    if (l->err.code == CSM_MODULE_ENDED) {
      // The module ended its side; with no other layer this is the peer
      // having finished the exchange.
      l->ended = true;
      return csm_error(st, CSM_E_EXCHANGE_ENDED, nullptr);
    }
    return module_error(st, l->entry, l->err);
  }
  // Reduces the module's state to what the caller gets in kind: 0 for the two done states, 1 for
  // MORE, 2 for REPLY and AWAIT.
  int kind;
  switch (l->err.word) {
    case CSM_STATE_DONE:
    case CSM_STATE_DONE_WAITING: kind = 0; break;
    case CSM_STATE_MORE: kind = 1; break;
    case CSM_STATE_REPLY:
    case CSM_STATE_AWAIT: kind = 2; break;
    default: {
      int state = l->err.word;
      free_module_buffer(l, &o);
      csm_error(st, CSM_E_UNKNOWN_STATE, l->entry->name.c_str());
      if (st) st->extra = state;
      return -1;
    }
  }
  // The module's buffer is only lent to the caller. It stays recorded here until csm_free_output,
  // the next call in this direction or the end of the connection releases it.
  s.output = o;
  if (out) *out = o;
  if (st) st->kind = kind;
  return 0;
}

}  // namespace

// A module library is loaded only by an absolute name (never through the
// loader's search path) and only from a regular file nobody but its owner,
// this user or root, can change: it runs inside the tool.
static bool library_is_trusted(const char* path) {
  char native[4096];
  if (pf_native_path(path, native, sizeof native) != 0 || native[0] != '/') return false;
  std::string name = native;
  struct stat s;
  // Follows the loader's fallback so that the check covers the file it will open: if
  // /opt/m/sec.dll does not exist, /opt/m/sec.so is examined instead. The suffix is matched
  // without regard to case.
  if (stat(name.c_str(), &s) != 0 && name.size() > 4 &&
      strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0) {
    name = name.substr(0, name.size() - 4) + ".so";  // what the loader tries next
    if (stat(name.c_str(), &s) != 0) return false;
  } else if (stat(name.c_str(), &s) != 0) {
    return false;
  }
  if (!S_ISREG(s.st_mode)) return false;
  if (s.st_uid != geteuid() && s.st_uid != 0) return false;
  return (s.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Returns a bare error code and leaves the status to load_module_locked, which adds the library
// name. csm_init is the one symbol looked up; the module supplies its other entries through the
// table passed to it.
extern "C" int csm_load_library(const char* path, csm_init_fn* out) {
  if (out) *out = nullptr;
  if (!path || !*path) return CSM_E_LOAD;
  if (!library_is_trusted(path)) return CSM_E_LOAD;
  pf_module* m = pf_load_library(path);
  if (!m) return CSM_E_LOAD;
  pf_proc p = pf_get_proc_address(m, "csm_init");
  if (!p) {
    pf_free_library(m);
    return CSM_E_NO_ENTRY;
  }
  // The library stays loaded for the life of the process.
  if (out) *out = reinterpret_cast<csm_init_fn>(p);
  return 0;
}

extern "C" int csm_client_begin_run(csm_conn** out, csm_config* cfg, const csm_transport* tp,
                                    const csm_conn_desc* desc, const char* server_info,
                                    int client_flag, unsigned* out_flags, csm_status* st) {
  return begin_run(out, cfg, tp, desc, server_info, true, client_flag, out_flags, st);
}

extern "C" int csm_server_begin_run(csm_conn** out, csm_config* cfg, const csm_transport* tp,
                                    const csm_conn_desc* desc, const char* server_info,
                                    unsigned* out_flags, csm_status* st) {
  // The client flag is a plain 0, as exchange passes it to client_begin only.
  return begin_run(out, cfg, tp, desc, server_info, false, 0, out_flags, st);
}

extern "C" int csm_encode(csm_conn* c, csm_buffer* in, csm_buffer** out, csm_status* st) {
  return code_run(c, true, in, out, st);
}

extern "C" int csm_decode(csm_conn* c, csm_buffer* in, csm_buffer** out, csm_status* st) {
  return code_run(c, false, in, out, st);
}

// Direction 0 means the encoded output and 1 the decoded one.
extern "C" int csm_free_output(csm_conn* c, csm_buffer* b, int direction, csm_status* st) {
  clear_status(st);
  if (!c) return csm_error(st, CSM_E_NO_CONNECTION, nullptr);
  if (direction != 0 && direction != 1) return csm_error(st, CSM_E_LOCKED, nullptr);
  std::lock_guard<std::mutex> guard(c->lock);
  Layer* l = c->layer;
  if (!l) return csm_error(st, CSM_E_NO_LAYER, nullptr);
  Step& s = direction == 0 ? l->send : l->recv;
  // b is only compared with the recorded output. After a release the record is null, so giving the
  // same buffer back twice is reported and not passed to the module.
  if (!b || b != s.output) return csm_error(st, CSM_E_NO_BUFFER, nullptr);
  free_module_buffer(l, &s.output);
  return 0;
}

// Frees the connection whatever the result, so c must not be used afterwards, even after a
// failure. If the module has already ended its side, the end exchange is skipped.
extern "C" int csm_end_run(csm_conn* c, csm_status* st) {
  clear_status(st);
  if (!c) return csm_error(st, CSM_E_NO_CONNECTION, nullptr);
  int rc = 0;
  Layer* l = c->layer;
  if (l && !l->ended) {
    csm_entry_points* ep = l->entry->entries;
    // Outputs go back before the end entry is called, while the module's context is still in use.
    free_module_buffer(l, &l->send.output);
    free_module_buffer(l, &l->recv.output);
    // A connection whose flags show neither encoding nor decoding is closed without an exchange
    // with the peer.
    if ((l->flags & (CSM_ENCODES | CSM_DECODES)) && ep->end) {
      int waiting = 0;
      rc = exchange(c, END, 0, nullptr, nullptr, nullptr, &waiting, st);
    }
    l->ended = true;
  }
  free_conn(c);
  return rc;
}

// Tells the module only: unlike csm_end_run it exchanges no tokens with the peer. The connection
// is freed even if the module reports an error.
extern "C" int csm_abort_run(csm_conn* c, const char* text, csm_status* st) {
  clear_status(st);
  if (!c) return csm_error(st, CSM_E_NO_CONNECTION, nullptr);
  int rc = 0;
  Layer* l = c->layer;
  if (l) {
    free_module_buffer(l, &l->send.output);
    free_module_buffer(l, &l->recv.output);
    csm_entry_points* ep = l->entry->entries;
    if (ep->abort) {
      l->err = csm_error_block{};
      if (ep->abort(l->ctx, text ? text : "", &l->err) != 0)
        rc = module_error(st, l->entry, l->err);
    }
    l->ended = true;
  }
  free_conn(c);
  return rc;
}

// Connections point into these entries, so they must be ended or aborted first. Lists are simply
// deleted, as their members have their own place in the entries.
extern "C" int csm_config_free(csm_config* cfg, csm_status* st) {
  clear_status(st);
  if (!cfg) return 0;
  int rc = 0;
  for (csm_entry* e : cfg->entries) {
    if (!e->is_list && e->load_state == CSM_LOADED && e->entries) {
      if (e->handle && e->entries->shutdown) {
        // Every module is shut down; the first one that fails is reported.
        csm_error_block err{};
        if (e->entries->shutdown(e->handle, &err) != 0 && rc == 0) rc = module_error(st, e, err);
      }
      // Released only after the shutdown call, whose address is read from this table.
      free(e->entries);
      e->entries = nullptr;
    }
    delete e;
  }
  delete cfg;
  return rc;
}
