// A scripted client of the stand-in server, built from the formats: it
// connects through the session layer with a connect request in binary or
// text form (the connectivity layer's codecs), writes SQL messages byte by
// byte and decodes every reply up to the server's code 12 on its own, so
// that the server's reply writer is checked by code it does not share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/asf_service.h"

struct asf_assoc;
struct asf_buffer;

namespace tqtest {

// A request under construction: big-endian shorts and ints, counted and
// padded strings.
class Msg {
 public:
  Msg& code(int c) { return s16(c); }
  Msg& s16(int v);
  Msg& s32(int32_t v);
  Msg& bytes(const std::string& b);   // no length, no pad
  Msg& padded(const std::string& b);  // a zero byte after an odd count
  Msg& counted(const std::string& s);
  const std::string& str() const { return b_; }

  // Whole messages.
  Msg& prepare(const std::string& text);  // 2, with its '?' count
  Msg& command(const std::string& text);  // 1
  Msg& id(int server_id) { return code(4).s16(server_id); }
  Msg& end() { return code(12); }

 private:
  std::string b_;
};

struct ColumnInfo {
  std::string name;
  int start = 0, type = 0, length = 0;
};

// Every reply of one request, decoded.
struct Reply {
  bool complete = false;  // read up to code 12 (or 56)
  int bad_code = 0;       // an unknown code stopped the reading
  // 8
  bool described = false;
  int stmt_type = 0, stmt_id = -1, tuple_size = 0;
  std::vector<ColumnInfo> columns;
  // 13 / 18
  int sqlcode = 0, isam = 0;
  std::string message;
  long error_rows = -1;
  // 14
  std::vector<std::string> rows;
  // 15
  bool done = false;
  int warnings = 0;
  long rows_processed = 0;
  // 86
  bool redirected = false;
  std::string redirect_server, redirect_database;
  int redirect_kind = 0;
  int32_t redirect_flags = 0;
  // 25, 39, 53, 56, 84
  long position = 0;
  std::string blob;
  bool blob_end = false;
  std::string version;
  bool exit = false;
  int txn = -1;
};

struct ConnectOptions {
  std::string user;  // empty: none given
  std::string password;
  std::string database;  // the open request's database
  bool text_form = false;
  bool pipe = false;  // the address names a pipe
};

class WireClient {
 public:
  WireClient();
  ~WireClient();
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  // address: "127.0.0.1|PORT|soctcp" or "localhost|NAME|ipcnmp".  0 when
  // accepted; the refusal's error number (or the layer's status, e.g.
  // -908) otherwise.
  int connect(const std::string& address, const ConnectOptions& o);
  // The status text of the last refusal.
  const std::string& refusal_text() const { return refusal_; }

  // Sends raw bytes as they are (several sends when large).
  bool send(const std::string& bytes);
  // Sends a request and reads its reply.
  Reply request(const Msg& m);
  Reply read_reply();
  // Closes the connection at once, without any goodbye.
  void drop();

  // Convenience: PREPARE + describe; OPEN; FETCH; CLOSE.
  Reply prepare(const std::string& text);
  Reply exec_text(const std::string& text);  // 1, 22, 7, 11
  bool connected() const { return assoc_ != nullptr; }

 private:
  bool fill();
  int get_short();
  int32_t get_long();
  std::string get(size_t n);
  std::string get_padded(size_t n);

  asf_service_block sb_{};
  asf_assoc* assoc_ = nullptr;
  std::string in_;  // received, not yet read
  size_t at_ = 0;
  bool broken_ = false;
  std::string refusal_;
};

// The '?' markers of a text (every one counts, as PREPARE sends them).
int count_markers(const std::string& text);

}  // namespace tqtest
