// The server's use of the association layer's accepting side, all through
// asf_call: starting the layer, listening, accepting (the layer reads the
// connect request in either form and learns the peer's OS identity),
// answering with a status record, data through requests 16, 6 and 7, and
// the orderly or abortive end.
#pragma once

#include <atomic>
#include <string>

#include "server/front/wire_stream.h"

struct asf_assoc;

namespace tqs::front {

// Request 0, once per process: 0, or -1 with the reason in *error.
int layer_start(std::string* error);

// Request 1 on a literal address ("host|service|protocol"): the listener,
// or null with the reason in *error.  *port gets a TCP listener's port,
// *generation its live-handle generation.
asf_assoc* layer_listen(const std::string& address, int* port, unsigned* generation,
                        std::string* error);

// What request 4 learned about a new association.
struct Accepted {
  asf_assoc* assoc = nullptr;
  unsigned generation = 0;  // assoc's live-handle generation (0: gone)
  std::string user;         // as the peer gave it (empty: none)
  std::string password;     // wiped when the record goes away
  std::string database;     // the open request's database, or empty
  std::string os_user;      // who the OS says the peer is, or empty
  int version = 0;
  ~Accepted();
};

// Request 4: 0 with *out filled, or -1 (nothing to answer).
int layer_accept(asf_assoc* listener, Accepted* out);

// Request 5: the final reply, a status record with error 0 (accepted) or
// the refusal and its argument.  A refusal ends the association.  0 or -1.
int layer_respond(asf_assoc* a, int error, int isam, const std::string& argument, int warnings);

// Request 9 (orderly) or 10 (abortive, and after a failed release), unless
// the layer has already ended the association of that generation (a
// refusal, a failed reply).
void layer_end(asf_assoc* a, unsigned generation, bool orderly);

// The system's socket under a TCP association or listener, or -1 (a pipe,
// no transport).  The layer owns it: callers only wait on it or shut it down.
int layer_socket(asf_assoc* a);

// Received data of an open association (request 7); polls stop while idle.
class AssocSource : public ByteSource {
 public:
  AssocSource(asf_assoc* a, const std::atomic<bool>& stop, int poll_ms)
      : a_(a), stop_(stop), poll_ms_(poll_ms) {}
  void next(const uint8_t*& data, size_t& len) override;

 private:
  asf_assoc* a_;
  const std::atomic<bool>& stop_;
  int poll_ms_;
};

// Reply bytes through requests 16 and 6, a send buffer at a time.
class AssocSink : public ByteSink {
 public:
  explicit AssocSink(asf_assoc* a) : a_(a) {}
  void send(const uint8_t* data, size_t len) override;

 private:
  asf_assoc* a_;
};

}  // namespace tqs::front
