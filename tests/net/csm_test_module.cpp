// A small communication support module for the tests.  Its global option
// text and connection option text are lists of words that choose how it
// behaves: the begin exchange is "hello" / "welcome" (/ "bye" at the end),
// encoding and decoding XOR every byte with 0x5a.
#include "net/csm.h"

#include <cstring>
#include <string>

namespace {

// Set by csm_init and used by make and free_buffer, so buffers handed to the framework come from
// its own allocator and return to it.
const csm_services* services = nullptr;
int shutdowns = 0;
int inits = 0;
// Raised in new_conn and lowered in end and abort_conn. A value above 0 after a test means that a
// context was neither ended nor aborted.
int live_contexts = 0;

struct Module {
  std::string options;
};

struct Conn {
  std::string options;
  bool client = false;
  int calls = 0;
  std::string pending;  // decode input kept for the next call
  size_t split_at = 0;  // encode position of a split message
};

// Matches whole words by putting a blank on both sides of each text: "split" is found in " split
// fragments ", but "wait" is not found in " waiting ".
bool has(const std::string& options, const char* word) {
  std::string padded = " " + options + " ";
  return padded.find(std::string(" ") + word + " ") != std::string::npos;
}

// An allocation failure is passed on as null, and an empty string gives a buffer of size 0 with
// nothing copied.
csm_buffer* make(const std::string& s) {
  csm_buffer* b = services->buffers->new_sized(s.size());
  if (b && !s.empty()) memcpy(b->data, s.data(), s.size());
  return b;
}

std::string text_of(const csm_buffer* b) {
  if (!b || !b->data) return {};
  return std::string(static_cast<const char*>(b->data), b->size);
}

// The operation is its own inverse, so encode and decode share it: 'a' is 0x61, becomes 0x3b, and
// turns back into 0x61.
std::string xored(std::string s) {
  for (char& c : s) c = static_cast<char>(c ^ 0x5a);
  return s;
}

// Returns the nonzero result that marks a failure, so an entry point can fill the block and leave
// in one statement. A text too long for the block is cut.
int fail(csm_error_block* err, int code, const char* text) {
  err->code = code;
  err->secondary = 9;
  snprintf(err->text, sizeof err->text, "%s", text);
  return 1;
}

// The pointer is null when csm_init ran with "version2", and deleting null does nothing. The
// options are looked up before the delete because they live in the module object.
int shutdown(void* module, csm_error_block* err) {
  auto* m = static_cast<Module*>(module);
  bool refuse = m && has(m->options, "shutdown_fails");
  delete m;
  ++shutdowns;
  return refuse ? fail(err, 47, "shutdown refused") : 0;
}

int properties(void* conn, unsigned* flags, csm_error_block*) {
  const Conn* c = static_cast<const Conn*>(conn);
  *flags = CSM_ENCODES | CSM_DECODES;
  // This assigns and so drops other bits, which is why it comes before the lines that add flags.
  if (has(c->options, "encode_only")) *flags = CSM_ENCODES;
  if (has(c->options, "restricted")) *flags |= 0x30000;
  // The server's begin checked the client's hello, unless told not to say so.
  if (!c->client && !has(c->options, "unchecked")) *flags |= CSM_USER_CHECKED;
  return 0;
}

// The framework passes the same conn slot on each begin call. The first finds it null and creates
// the context; later ones get that context back, and their options argument is ignored.
Conn* new_conn(void** conn, const char* options, bool client) {
  if (!*conn) {
    auto* c = new Conn;
    c->options = options ? options : "";
    c->client = client;
    *conn = c;
    ++live_contexts;
  }
  return static_cast<Conn*>(*conn);
}

int client_begin(void** conn, void*, const csm_conn_desc*, csm_buffer* in, csm_buffer** out, int,
                 const char* options, csm_error_block* err) {
  Conn* c = new_conn(conn, options, true);
  ++c->calls;
  // The context already exists here and stays in *conn, so a failed begin leaves the caller
  // something to release.
  if (has(c->options, "begin_fails")) return fail(err, 42, "begin refused");
  if (has(c->options, "bad_state")) {
    // The state goes into err->word together with a result of 0. The value 9 is not one the
    // framework accepts, which the tests use to provoke -14506.
    err->word = 9;
    return 0;
  }
  if (c->calls == 1) {
    if (has(c->options, "await_first")) {
      err->word = CSM_STATE_AWAIT;
      return 0;
    }
    if (has(c->options, "silent")) {
      err->word = CSM_STATE_DONE;
      return 0;
    }
    *out = make("hello " + c->options);
    err->word = CSM_STATE_REPLY;
    return 0;
  }
  if (text_of(in) != "welcome") return fail(err, 43, "unexpected reply");
  err->word = has(c->options, "waiting") ? CSM_STATE_DONE_WAITING : CSM_STATE_DONE;
  return 0;
}

int server_begin(void** conn, void*, const csm_conn_desc*, csm_buffer* in, csm_buffer** out,
                 const char* options, csm_error_block* err) {
  Conn* c = new_conn(conn, options, false);
  ++c->calls;
  if (c->calls == 1) {
    // Compares the beginning only, since the client's options follow the word "hello".
    if (text_of(in).rfind("hello", 0) != 0) return fail(err, 44, "no hello");
    *out = make("welcome");
    err->word = CSM_STATE_MORE;
    return 0;
  }
  // The first call asked for another with CSM_STATE_MORE, and such a call comes without input.
  if (in) return fail(err, 45, "called again with input");
  err->word = has(c->options, "waiting") ? CSM_STATE_DONE_WAITING : CSM_STATE_DONE;
  return 0;
}

// A split_at of 0 means that no message is half done. For "abcdef" the first call stores 3 and
// returns "abc" encoded; the second takes the rest from 3 and resets it. A single byte is not
// split, as its half would be 0 and look like a fresh start.
int encode(void* conn, csm_buffer* in, csm_buffer** out, csm_error_block* err) {
  Conn* c = static_cast<Conn*>(conn);
  std::string s = text_of(in);
  if (has(c->options, "split") && s.size() > 1) {
    size_t half = s.size() / 2;
    if (c->split_at == 0) {
      c->split_at = half;
      *out = make(xored(s.substr(0, half)));
      err->word = CSM_STATE_MORE;
      return 0;
    }
    *out = make(xored(s.substr(c->split_at)));
    c->split_at = 0;
    err->word = CSM_STATE_DONE;
    return 0;
  }
  *out = make(xored(s));
  err->word = CSM_STATE_DONE;
  return 0;
}

int decode(void* conn, csm_buffer* in, csm_buffer** out, csm_error_block* err) {
  Conn* c = static_cast<Conn*>(conn);
  std::string s = text_of(in);
  if (has(c->options, "peer_ends") && s == xored("end"))
    return fail(err, CSM_MODULE_ENDED, "ended");
  // An empty pending marks the first piece of a message. It is stored still encoded, then joined
  // with the next piece and decoded in one go.
  if (has(c->options, "fragments") && c->pending.empty()) {
    c->pending = s;
    err->word = CSM_STATE_AWAIT;
    return 0;
  }
  *out = make(xored(c->pending + s));
  c->pending.clear();
  err->word = CSM_STATE_DONE;
  return 0;
}

// A client is called twice: without input it offers "bye" and keeps its context, and with the
// peer's "bye" it frees it. A server, or "quick_end", is done in the first call.
int end(void* conn, csm_buffer* in, csm_buffer** out, csm_error_block* err) {
  Conn* c = static_cast<Conn*>(conn);
  if (c->client && !in && !has(c->options, "quick_end")) {
    *out = make("bye");
    err->word = CSM_STATE_REPLY;
    return 0;
  }
  if (in && text_of(in) != "bye") {
    // The context is freed on this failure too, so the caller must not abort it afterwards.
    delete c;
    --live_contexts;
    return fail(err, 46, "no bye");
  }
  delete c;
  --live_contexts;
  err->word = CSM_STATE_DONE;
  return 0;
}

int abort_conn(void* conn, const char*, csm_error_block* err) {
  Conn* c = static_cast<Conn*>(conn);
  // Read before the delete, since the options belong to the context.
  bool refuse = has(c->options, "abort_fails");
  delete c;
  --live_contexts;
  if (refuse) return fail(err, 47, "abort refused");
  return 0;
}

int free_buffer(void*, csm_buffer* b, csm_error_block*) {
  services->buffers->free_record(b);
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int csm_init(
    void** module, const csm_services* svc, csm_entry_points* entries, const char* global_options,
    unsigned* module_flags, csm_error_block* err) {
  ++inits;
  std::string g = global_options ? global_options : "";
  if (has(g, "init_fails")) return fail(err, 41, "init refused");
  services = svc;
  entries->version = has(g, "version2") ? 2 : 1;
  entries->shutdown = shutdown;
  entries->properties = properties;
  entries->client_begin = client_begin;
  entries->server_begin = server_begin;
  entries->encode = encode;
  entries->decode = decode;
  entries->end = end;
  entries->abort = abort_conn;
  entries->free_buffer = free_buffer;
  *module_flags = has(g, "allow_restricted") ? 0x30000u : 0u;
  // Returns success with version 2 and no module object, leaving it to the framework to refuse the
  // version.
  if (has(g, "version2")) {
    *module = nullptr;
    return 0;
  }
  *module = new Module{g};
  return 0;
}

// Counters the tests read back.
extern "C" __attribute__((visibility("default"))) int csm_test_counter(int which) {
  return which == 0 ? shutdowns : which == 1 ? inits : live_contexts;
}
