// A communication support module on one association: starting it (client
// or server side), running each send and receive through it, ending and
// aborting it.  The context also supplies the framework's transport
// functions, which reach the peer through the association's driver.  When
// the association layer asks for it (both its sides do), the tokens of the
// begin exchange travel as frames (a 4-byte big-endian length and the
// bytes), so that the last token and the reply behind it are not read as
// one, however the stream joins them.
#include "net/csm.h"

#include "net/asf_buffer.h"
#include "net/asf_objects.h"
#include "net/asf_service.h"
#include "net/net_transport.h"
#include "net/srv_lookup.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// Drives a module's context on an association: begin runs the token exchange and leaves the
// context idle, csm_send and csm_receive then step it through encode, write, read and decode, and
// csm_end or csm_abort frees it. The context hangs off the association's csm field, where the
// calls find it again. The framework reaches the wire through the tp_ callbacks, so a read or
// write may happen inside a begin, encode or decode as well as directly here. A send that would
// block keeps its place in the context, and the caller must repeat it with the same buffer.
int framed_send(asf_service_block* sb, asf_buffer* b);
int framed_receive(asf_service_block* sb, asf_buffer** b);
int driver_receive(asf_service_block* sb, asf_buffer** b);
const csm_wire_ops driver_ops = {net_send, driver_receive};
const csm_wire_ops framed_ops = {framed_send, framed_receive};
// Shared by all threads, unlike t_frame_tokens, which each thread sets for itself.
const csm_wire_ops* wire_ops = &driver_ops;
thread_local bool t_frame_tokens = false;

// FRAME_MAX bounds the token bytes alone, without the four length bytes, and is checked both when
// sending and when reading.
enum { FRAME_HEAD = 4, FRAME_MAX = 1 << 20 };

// Outcome of the last tp_write; it is 0 before the first one. Only WRITE_CUT gives the cut_ fields
// a meaning.
enum { WRITE_FAILED = 1, WRITE_DONE = 2, WRITE_CUT = 3 };
enum { CTX_MESSAGE_WAITING = 0x1 };

// Created by begin and deleted by free_ctx. Pointers to its read_buffer and frame_buffer are
// handed out, so loans must be returned before it goes.
struct Ctx {
  csm_conn* conn = nullptr;
  unsigned module_flags = 0;
  // 2 while the module still has output to encode from the same message once the current piece is
  // written, otherwise 0.
  int send_progress = 0;
  int state = 0;
  unsigned flags = 0;
  // Only compared on a retry, never read through.
  const unsigned char* send_data = nullptr;  // the caller's buffer being sent
  unsigned send_capacity = 0;
  csm_buffer* encoded = nullptr;  // the encoded output not yet written
  csm_buffer* decoded = nullptr;  // the decoded output handed up
  // Set when the output handed up was one part of a message, so the next receive decodes on
  // without reading the wire.
  bool decode_partial = false;
  // transport record
  asf_service_block* sb = nullptr;
  int write_state = 0;
  bool read_pending = false;
  const void* cut_data = nullptr;
  size_t cut_offset = 0;
  size_t cut_length = 0;
  // The buffer behind read_buffer: either one from the wire or the context's own frame_buffer.
  asf_buffer* read_slot = nullptr;
  csm_buffer read_buffer{};
  // The frame being read, and the loan buffer over it.
  std::string frame;
  asf_buffer frame_buffer{};
  bool framed = false;  // the begin exchange of the association layer
};

// The wire of a context: framed during the association layer's begin.
const csm_wire_ops* wire_of(const Ctx* c) {
  // Replaced wire ops take precedence over framing, so they see the bare tokens.
  return c->framed && wire_ops == &driver_ops ? &framed_ops : wire_ops;
}

asf_assoc* assoc_of(const asf_service_block* sb) {
  if (!sb || !asf_assoc_valid(sb->association)) return nullptr;
  return sb->association;
}

Ctx* ctx_of(const asf_service_block* sb) {
  asf_assoc* a = assoc_of(sb);
  return a ? static_cast<Ctx*>(a->csm) : nullptr;
}

int fail(asf_service_block* sb, int status) {
  asf_set_status(sb, status, 0);
  return -1;
}

// Returns how much of the whole buffer has gone out, counting earlier attempts. If 60 of 100 bytes
// were taken first, it returns 60; the next call with that buffer sends from byte 60 and returns
// 100.
int tp_write(void* user, const csm_buffer* b) {
  Ctx* c = static_cast<Ctx*>(user);
  if (!b || b->size == 0) return 0;
  size_t offset = 0;
  if (c->write_state == WRITE_CUT) {
    const unsigned char* cut = static_cast<const unsigned char*>(c->cut_data);
    const unsigned char* p = static_cast<const unsigned char*>(b->data);
    // A cut write resumes only when the buffer starts at the same address. One that overlaps the
    // cut range from another address cannot be matched to the offset, so it is refused.
    if (p == cut) {
      offset = c->cut_offset;
    } else if (p < cut + c->cut_length && cut < p + b->size) {
      asf_set_status(c->sb, CSM_E_OTHER_BUFFER, 0);
      return -1;
    }
  }
  asf_buffer ab{};
  ab.base = ab.data = static_cast<unsigned char*>(b->data) + offset;
  ab.length = static_cast<unsigned>(b->size - offset);
  ab.capacity = ab.length;
  ab.flags = ASF_BUF_NO_PARK;
  if (wire_of(c)->send(c->sb, &ab) != 0) {
    if (c->sb && c->sb->status == ASF_ST_WOULD_BLOCK) {
      // After a would-block, ab.length is what the wire did not take. With size 100, offset 60 and
      // 15 left, cut_offset becomes 85. The bound keeps a larger length from moving the offset
      // back before the bytes already sent.
      size_t left = ab.length <= b->size - offset ? ab.length : b->size - offset;
      c->write_state = WRITE_CUT;
      c->cut_data = b->data;
      c->cut_length = b->size;
      c->cut_offset = b->size - left;
      // A short count, possibly 0, rather than -1: the writing step of csm_send takes it as a
      // reason to retry, while -1 ends the message.
      return static_cast<int>(c->cut_offset);
    }
    c->write_state = WRITE_FAILED;
    return -1;
  }
  c->write_state = WRITE_DONE;
  c->cut_data = nullptr;
  c->cut_offset = c->cut_length = 0;
  return static_cast<int>(b->size);
}

int tp_read(void* user, csm_buffer** out) {
  Ctx* c = static_cast<Ctx*>(user);
  *out = nullptr;
  // read_buffer and read_slot can describe just one loan; a second read would lose track of the
  // first buffer.
  if (c->read_pending) {
    asf_set_status(c->sb, CSM_E_READ_PENDING, 0);
    return -1;
  }
  asf_buffer* ab = nullptr;
  if (wire_of(c)->receive(c->sb, &ab) != 0 || !ab) return -1;
  c->read_slot = ab;
  c->read_buffer.data = ab->data;
  c->read_buffer.size = ab->length;
  c->read_pending = true;
  *out = &c->read_buffer;
  return static_cast<int>(ab->length);
}

void read_back(Ctx* c) {
  // Makes a repeated call harmless, which matters because the framework may already have given the
  // buffer back through tp_give_back.
  if (!c->read_pending) return;
  asf_assoc* a = assoc_of(c->sb);
  // frame_buffer belongs to the context and must not land in the association's slot, where it
  // would outlive the context.
  if (c->read_slot && c->read_slot != &c->frame_buffer) {
    // A length left above 0 would count as unread bytes, and driver_receive would deliver the same
    // data again.
    c->read_slot->length = 0;
    if (a) a->recv_slot = c->read_slot;
  }
  c->read_slot = nullptr;
  c->read_buffer = csm_buffer{};
  c->read_pending = false;
}

// The buffer argument is not needed, since at most one read is on loan.
int tp_give_back(void* user, csm_buffer*) {
  read_back(static_cast<Ctx*>(user));
  return 1;
}

// Does not end the module connection; csm_end and csm_abort do that first. The loan goes back
// before the delete because its record lies inside the context.
void free_ctx(asf_assoc* a, Ctx* c) {
  read_back(c);
  if (a) a->csm = nullptr;
  delete c;
}

int begin(asf_service_block* sb, const char* module_text, const csm_conn_desc* desc, bool client,
          int client_flag) {
  asf_assoc* a = assoc_of(sb);
  if (!a) return fail(sb, ASF_E_BAD_ASSOC);
  if (!module_text) return fail(sb, CSM_E_NO_MODULE_TEXT);
  if (!desc) return fail(sb, ASF_E_BAD_ARGUMENT);
  if (a->csm) return fail(sb, CSM_E_ALREADY_ACTIVE);
  // Cleared so that the next test sees only what loading the configuration reports: a failure that
  // leaves the status at 0 does not stop the begin.
  sb->status = 0;
  if (csm_config_ensure(sb) != 0 && sb->status != 0) return -1;
  Ctx* c = new (std::nothrow) Ctx;
  if (!c) return fail(sb, ASF_E_NOMEM);
  c->sb = sb;
  // Taken once here, so a later csm_frame_tokens call does not change an exchange under way.
  c->framed = t_frame_tokens;
  c->state = CSM_CTX_BEGINNING;
  // Must be set before the exchange runs, because framed_receive looks the context up through the
  // association.
  a->csm = c;
  csm_transport tp{c, tp_give_back, tp_read, tp_write};
  // A copy, so that filling in the service block leaves the caller's descriptor unchanged.
  csm_conn_desc d = *desc;
  d.service_block = sb;
  csm_status st{};
  unsigned flags = 0;
  int rc = client ? csm_client_begin_run(&c->conn, csm_config_current(), &tp, &d, module_text,
                                         client_flag, &flags, &st)
                  : csm_server_begin_run(&c->conn, csm_config_current(), &tp, &d, module_text,
                                         &flags, &st);
  if (rc != 0) {
    csm_status_copy(sb, &st);
    // Clears the association's csm field too, so that a new begin is not refused as already
    // active.
    free_ctx(a, c);
    return -1;
  }
  c->module_flags = flags;
  c->framed = false;  // messages after the exchange go as the module writes them
  // Kind 1 means a message came in with the exchange; the first csm_receive decodes it without
  // reading.
  if (st.kind == 1) c->flags |= CTX_MESSAGE_WAITING;
  c->state = CSM_CTX_IDLE;
  return 0;
}

// The release has its own status record, so a failure here does not replace the outcome already
// set for the caller. Direction 0 is encoded output, 1 is decoded output.
void drop_encoded(Ctx* c) {
  csm_status st{};
  if (c->encoded) csm_free_output(c->conn, c->encoded, 0, &st);
  c->encoded = nullptr;
}

void drop_decoded(Ctx* c) {
  csm_status st{};
  if (c->decoded) csm_free_output(c->conn, c->decoded, 1, &st);
  c->decoded = nullptr;
}

}  // namespace

namespace {

int framed_send(asf_service_block* sb, asf_buffer* b) {
  if (!b || b->length > FRAME_MAX) return fail(sb, ASF_E_BAD_HEADER);
  std::string f(FRAME_HEAD + b->length, '\0');
  uint32_t n = b->length;
  // Highest byte first: a length of 300 (0x12C) goes out as 00 00 01 2C.
  for (int i = 0; i < FRAME_HEAD; ++i)
    f[static_cast<size_t>(i)] = static_cast<char>(n >> (24 - 8 * i));
  if (b->length) memcpy(&f[FRAME_HEAD], b->data, b->length);
  asf_buffer ab{};
  ab.base = ab.data = reinterpret_cast<unsigned char*>(f.data());
  ab.length = ab.capacity = static_cast<unsigned>(f.size());
  ab.flags = ASF_BUF_NO_PARK;
  // Goes round again as long as the driver returns success with a smaller but nonzero length.
  while (ab.length > 0) {
    unsigned before = ab.length;
    if (net_send(sb, &ab) != 0) return -1;
    if (ab.length >= before) break;  // a driver that took it all leaves the length
  }
  b->length = 0;
  return 0;
}

// Bytes already received and not yet read (what followed a frame) come
// first; then the driver's receive.
int driver_receive(asf_service_block* sb, asf_buffer** out) {
  asf_assoc* a = assoc_of(sb);
  asf_buffer* b = nullptr;
  // Looks without taking first, so that an empty buffer stays where it is.
  if (a && asf_buffer_take(a, ASF_BUF_RECV | ASF_BUF_PEEK, &b) == 0 && b->length > 0) {
    asf_buffer_take(a, ASF_BUF_RECV, &b);
    *out = b;
    return 0;
  }
  return net_receive(sb, out);
}

// Reads one whole frame, keeping what follows it in the receive buffer.
int framed_receive(asf_service_block* sb, asf_buffer** out) {
  Ctx* c = ctx_of(sb);
  asf_assoc* a = assoc_of(sb);
  if (!c || !a) return fail(sb, ASF_E_BAD_ASSOC);
  // Ends the bytes of the previous token; tp_read has made sure that its loan was given back.
  c->frame.clear();
  unsigned char head[FRAME_HEAD];
  unsigned have_head = 0;
  size_t want = 0;
  for (;;) {
    asf_buffer* b = nullptr;
    if (asf_buffer_take(a, ASF_BUF_RECV | ASF_BUF_PEEK, &b) == 0 && b->length > 0) {
      asf_buffer_take(a, ASF_BUF_RECV, &b);
    } else {
      b = nullptr;
      if (net_receive(sb, &b) != 0 || !b) return -1;
    }
    // The length bytes may arrive split over several receives, so have_head carries over from one
    // round to the next.
    while (b->length > 0 && have_head < FRAME_HEAD) {
      head[have_head++] = *b->data++;
      b->length--;
      if (have_head == FRAME_HEAD) {
        want = (size_t{head[0]} << 24) | (size_t{head[1]} << 16) | (size_t{head[2]} << 8) | head[3];
        if (want > FRAME_MAX) {
          b->length = 0;
          if (a->recv_slot != b) asf_buffer_put(a, ASF_BUF_RECV, b);
          return fail(sb, ASF_E_BAD_HEADER);
        }
      }
    }
    if (have_head == FRAME_HEAD) {
      // Takes no more than this frame still lacks. With want 300, 200 bytes gathered and 150 in
      // the buffer, it takes 100 and leaves 50 for the next read.
      size_t n = want - c->frame.size();
      if (n > b->length) n = b->length;
      c->frame.append(reinterpret_cast<const char*>(b->data), n);
      b->data += n;
      b->length -= static_cast<unsigned>(n);
    }
    // Put back even when used up; the test avoids putting back a buffer that is already in the
    // slot.
    if (a->recv_slot != b) asf_buffer_put(a, ASF_BUF_RECV, b);
    if (have_head == FRAME_HEAD && c->frame.size() == want) break;
  }
  c->frame_buffer = asf_buffer{};
  // Set only after the last append, since growing the string may move its bytes.
  c->frame_buffer.base = c->frame_buffer.data = reinterpret_cast<unsigned char*>(c->frame.data());
  c->frame_buffer.length = c->frame_buffer.capacity = static_cast<unsigned>(c->frame.size());
  c->frame_buffer.flags = ASF_BUF_NO_PARK;
  *out = &c->frame_buffer;
  return 0;
}

}  // namespace

extern "C" void csm_frame_tokens(int on) { t_frame_tokens = on != 0; }

// Keeps the pointer, not a copy, so the table must stay alive while it is in use.
extern "C" void csm_set_wire_ops(const csm_wire_ops* ops) { wire_ops = ops ? ops : &driver_ops; }

extern "C" int csm_client_begin(asf_service_block* sb, const char* module_text,
                                const csm_conn_desc* desc, int client_flag) {
  return begin(sb, module_text, desc, true, client_flag);
}

extern "C" int csm_server_begin(asf_service_block* sb, const char* module_text,
                                const csm_conn_desc* desc) {
  return begin(sb, module_text, desc, false, 0);
}

extern "C" int csm_active(const asf_service_block* sb) { return ctx_of(sb) != nullptr; }

extern "C" int csm_encodes(const asf_service_block* sb) {
  Ctx* c = ctx_of(sb);
  return c ? static_cast<int>(c->module_flags & CSM_ENCODES) : 0;
}

// Gives 2 rather than 1 when the flag is set; compare the result with zero.
extern "C" int csm_decodes(const asf_service_block* sb) {
  Ctx* c = ctx_of(sb);
  return c ? static_cast<int>(c->module_flags & CSM_DECODES) : 0;
}

extern "C" int csm_user_checked(const asf_service_block* sb) {
  Ctx* c = ctx_of(sb);
  return c && (c->module_flags & CSM_USER_CHECKED) ? 1 : 0;
}

extern "C" int csm_state(const asf_service_block* sb) {
  Ctx* c = ctx_of(sb);
  return c ? c->state : 0;
}

// Returns 0 once all encoded output is written. On -1 with ASF_ST_WOULD_BLOCK the state remembers
// where to go on; call again with the same buffer and unchanged content.
extern "C" int csm_send(asf_service_block* sb, asf_buffer* b) {
  if (!b) return fail(sb, ASF_E_BAD_ARGUMENT);
  Ctx* c = ctx_of(sb);
  if (!c) return fail(sb, CSM_E_NOT_ACTIVE);
  // The transport callbacks use c->sb for sending and for errors, so it has to follow the block of
  // the current call.
  c->sb = sb;
  for (;;) {
    switch (c->state) {
      case CSM_CTX_IDLE:
        c->send_data = b->data;
        c->send_capacity = b->capacity;
        c->state = CSM_CTX_ENCODING;
        break;
      case CSM_CTX_ENCODING: {
        // Built from the whole message each time, also for the further pieces of a kind 1 encode
        // and after a cut.
        csm_buffer in{b->data, b->length};
        csm_buffer* out = nullptr;
        csm_status st{};
        c->encoded = nullptr;  // the framework frees its previous output itself
        if (csm_encode(c->conn, &in, &out, &st) != 0) {
          csm_status_copy(sb, &st);
          // Here the cut happened in a write made inside the encode, so the encode itself must be
          // repeated. The would-block status replaces the framework's error so that the caller
          // knows to retry.
          if (st.error == CSM_E_CUT_SHORT && c->write_state == WRITE_CUT) {
            c->state = CSM_CTX_REENCODE;
            asf_set_status(sb, ASF_ST_WOULD_BLOCK, 0);
          } else {
            c->state = CSM_CTX_IDLE;
          }
          return -1;
        }
        if (st.kind != 0 && st.kind != 1) {
          // Handed to the context first because drop_encoded frees only what is stored there.
          c->encoded = out;
          drop_encoded(c);
          c->state = CSM_CTX_IDLE;
          return fail(sb, CSM_E_UNKNOWN_KIND);
        }
        c->send_progress = st.kind == 1 ? 2 : 0;
        c->encoded = out;
        c->state = CSM_CTX_WRITING;
        break;
      }
      case CSM_CTX_WRITING: {
        int n = c->encoded ? tp_write(c, c->encoded) : 0;
        size_t size = c->encoded ? c->encoded->size : 0;
        if (n < 0) {
          drop_encoded(c);
          // With more pieces due, the message is unfinished and the context cannot return to idle.
          c->state = c->send_progress == 2 ? CSM_CTX_BROKEN : CSM_CTX_IDLE;
          c->send_progress = 0;
          return -1;
        }
        // The encoded output is kept, and tp_write goes on from its cut offset at the retry.
        if (static_cast<size_t>(n) < size) {
          asf_set_status(sb, ASF_ST_WOULD_BLOCK, 0);
          c->state = CSM_CTX_REWRITE;
          return -1;
        }
        drop_encoded(c);
        if (c->send_progress == 2) {
          c->send_progress = 0;
          c->state = CSM_CTX_ENCODING;
          break;
        }
        c->state = CSM_CTX_IDLE;
        return 0;
      }
      case CSM_CTX_REENCODE:
      case CSM_CTX_REWRITE:
        // Another message in place of the pending one would mix two messages on the wire, so the
        // context is broken for good.
        if (b->data != c->send_data || b->capacity != c->send_capacity) {
          drop_encoded(c);
          c->state = CSM_CTX_BROKEN;
          return fail(sb, CSM_E_OTHER_BUFFER);
        }
        c->state = c->state == CSM_CTX_REWRITE ? CSM_CTX_WRITING : CSM_CTX_ENCODING;
        break;
      default: return fail(sb, CSM_E_BAD_STATE);
    }
  }
}

extern "C" int csm_receive(asf_service_block* sb, csm_buffer** out) {
  if (!out) return fail(sb, ASF_E_BAD_ARGUMENT);
  *out = nullptr;
  Ctx* c = ctx_of(sb);
  if (!c) return fail(sb, CSM_E_NOT_ACTIVE);
  c->sb = sb;
  bool from_begin = false;
  for (;;) {
    switch (c->state) {
      case CSM_CTX_IDLE:
        // The waiting message is held by the module, so the decode gets an empty input instead of
        // a wire read.
        if (c->flags & CTX_MESSAGE_WAITING) {
          c->flags &= ~CTX_MESSAGE_WAITING;
          from_begin = true;
          c->state = CSM_CTX_DECODING;
        } else {
          // The message returned by the previous receive ends here; callers must be done with it.
          drop_decoded(c);
          c->state = CSM_CTX_READING;
        }
        break;
      case CSM_CTX_READING: {
        csm_buffer* got = nullptr;
        if (tp_read(c, &got) < 0) {
          // Back to idle for a would-block too, so that a repeated call starts the read afresh.
          c->state = CSM_CTX_IDLE;
          return -1;
        }
        c->state = CSM_CTX_DECODING;
        break;
      }
      case CSM_CTX_DECODING: {
        if (c->decode_partial) {
          drop_decoded(c);
          c->decode_partial = false;
        }
        c->decoded = nullptr;  // the framework frees its previous output itself
        csm_buffer empty{};
        // While parts of one message follow each other, the read buffer stays on loan and is
        // passed in again. Once it has been given back, the decode gets an empty input.
        csm_buffer* in = from_begin || !c->read_pending ? &empty : &c->read_buffer;
        csm_buffer* o = nullptr;
        csm_status st{};
        if (csm_decode(c->conn, in, &o, &st) != 0) {
          csm_status_copy(sb, &st);
          read_back(c);
          // A finished exchange still permits csm_end, though sends and receives are refused from
          // then on.
          c->state = st.error == CSM_E_EXCHANGE_ENDED ? CSM_CTX_PEER_ENDED : CSM_CTX_IDLE;
          return -1;
        }
        from_begin = false;
        if (st.kind == 0 || st.kind == 1) {
          c->decoded = o;
          *out = o;
          if (st.kind == 0) {
            read_back(c);
            c->state = CSM_CTX_IDLE;
          } else {
            c->decode_partial = true;
            c->state = CSM_CTX_DECODING;
          }
          return 0;
        }
        // Kind 2 yields nothing for the caller: the output is released and the loop reads the next
        // buffer.
        if (st.kind == 2) {
          c->decoded = o;
          drop_decoded(c);
          read_back(c);
          c->state = CSM_CTX_READING;
          break;
        }
        c->decoded = o;
        drop_decoded(c);
        read_back(c);
        c->state = CSM_CTX_IDLE;
        return fail(sb, CSM_E_UNKNOWN_KIND);
      }
      // A receive in the middle of an unfinished send breaks the context, whereas csm_send in a
      // wrong state only refuses and leaves the state alone.
      default: c->state = CSM_CTX_BROKEN; return fail(sb, CSM_E_BAD_STATE);
    }
  }
}

extern "C" int csm_end(asf_service_block* sb) {
  asf_assoc* a = assoc_of(sb);
  if (!a) return fail(sb, ASF_E_BAD_ARGUMENT);
  Ctx* c = static_cast<Ctx*>(a->csm);
  if (!c) return fail(sb, CSM_E_NOT_ACTIVE);
  c->sb = sb;
  // True after an end that failed: the connection is gone but the context stays until csm_abort
  // frees it.
  if (!c->conn) return 0;
  // Ending is possible only between messages or after the peer has ended; a half-sent or partly
  // received message makes the context broken instead.
  if (c->state != CSM_CTX_IDLE && c->state != CSM_CTX_PEER_ENDED) {
    c->state = CSM_CTX_BROKEN;
    return fail(sb, CSM_E_BAD_STATE);
  }
  read_back(c);
  csm_status st{};
  int rc = csm_end_run(c->conn, &st);
  c->conn = nullptr;  // freed by the end in every case
  // Only forgotten, not released, since csm_free_output would need the connection that is now
  // gone.
  c->encoded = c->decoded = nullptr;
  if (rc != 0) {
    csm_status_copy(sb, &st);
    c->state = CSM_CTX_BROKEN;
    return -1;
  }
  free_ctx(a, c);
  return 0;
}

// Works from every state and returns 0 even when there is no context or the module's abort fails;
// such a failure shows only in the status.
extern "C" int csm_abort(asf_service_block* sb) {
  asf_assoc* a = assoc_of(sb);
  Ctx* c = a ? static_cast<Ctx*>(a->csm) : nullptr;
  if (!c) return 0;
  c->sb = sb;
  if (c->conn) {
    c->state = CSM_CTX_BROKEN;
    read_back(c);
    csm_status st{};
    if (csm_abort_run(c->conn, "ASF_ASSOCABORT service request.\n", &st) != 0)
      csm_status_copy(sb, &st);
    c->conn = nullptr;
  }
  free_ctx(a, c);
  return 0;
}

extern "C" int csm_named(const asf_candidate* candidate) {
  if (!candidate || !candidate->options.csm) return 0;
  const char* p = candidate->options.csm;
  while (*p == ' ' || *p == '\t') ++p;
  // Blanks and tabs alone name no module.
  return *p != '\0';
}

extern "C" void csm_buffer_back(asf_service_block* sb, asf_buffer* b) {
  asf_assoc* a = assoc_of(sb);
  if (a && b) a->send_slot = b;
}

extern "C" void csm_read_back(asf_service_block* sb, asf_buffer* b) {
  asf_assoc* a = assoc_of(sb);
  Ctx* c = ctx_of(sb);
  // A null buffer stands for whatever is on loan. A buffer other than the loaned one goes straight
  // to the receive slot below and leaves the loan pending.
  if (c && c->read_pending && (!b || b == c->read_slot)) {
    read_back(c);
    return;
  }
  if (a && b) {
    b->length = 0;
    a->recv_slot = b;
  }
}
