// Stand-in for the message stream under the BYTE and TEXT code: what is
// put is kept with the places of the flushes, and replies are read from a
// queue built with the helpers below.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct sql_runtime;

namespace sqltest {

using Bytes = std::vector<unsigned char>;

struct FakeWire {
  Bytes sent;
  std::vector<size_t> flushes;  // sent.size() at each flush
  Bytes reply;
  size_t read_at = 0;
  int ends = 0;             // end_request calls
  int fail_put_after = -1;  // puts allowed before the stream fails

  bool reply_consumed() const { return read_at == reply.size(); }
  void queue(const Bytes& b) { reply.insert(reply.end(), b.begin(), b.end()); }
};

// Installs the stand-in; the record is reset.
FakeWire& install_fake_wire();
void remove_fake_wire();

// Wire pieces.
Bytes be16(int v);
Bytes chunk(const std::string& data);
Bytes chunks_of(const std::string& value, size_t piece);  // and the 0-byte chunk
Bytes error_reply(int code, int isam, const std::string& text);
Bytes code(int c);
Bytes cat(std::initializer_list<Bytes> parts);

// The chunks a client sent for one value: its data, or "" and false when
// the bytes are not well-formed chunks; *end gets the offset after them.
bool parse_chunks(const Bytes& b, size_t at, std::string* value, size_t* end,
                  std::vector<int>* lengths = nullptr);

}  // namespace sqltest
