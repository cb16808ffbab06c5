// The server's side of the SQL message stream: a bounded reader of client
// messages over a source of received buffers, and a reply writer that
// gathers bytes and hands full buffers to a sink.  Integers are big-endian,
// strings counted and padded to even, as the client writes them.  A short,
// truncated or oversized input throws WireError, never reads past a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tqs::front {

// Why a message could not be read.
enum class WireFault { Closed, Garbage, TooLarge, Stopped };

class WireError : public std::runtime_error {
 public:
  WireError(WireFault f, const std::string& what) : std::runtime_error(what), fault(f) {}
  WireFault fault;
};

// Where received bytes come from: fills data/len with the next non-empty
// buffer (valid until the next call), or throws WireError.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual void next(const uint8_t*& data, size_t& len) = 0;
};

// Bytes of a fixed block (the fuzz target, tests).
class BlockSource : public ByteSource {
 public:
  BlockSource(const uint8_t* data, size_t len, size_t piece = 0)
      : data_(data), len_(len), piece_(piece) {}
  void next(const uint8_t*& data, size_t& len) override;

 private:
  const uint8_t* data_;
  size_t len_;
  size_t piece_;  // 0: all at once, else at most this many bytes a buffer
};

class WireReader {
 public:
  explicit WireReader(ByteSource& src) : src_(src) {}

  int get_short();  // signed
  int get_ushort();
  int32_t get_long();
  void get_bytes(void* out, size_t n);
  // n bytes, and one pad byte when n is odd.
  std::string get_padded(size_t n);
  // A 16-bit length, the bytes, the pad.
  std::string get_counted();
  void skip_padded(size_t n);

  // Bytes consumed since the last mark (for limits on one request).
  uint64_t consumed() const { return consumed_; }
  void reset_count() { consumed_ = 0; }
  // Requests may not grow beyond this many bytes.
  void set_limit(uint64_t limit) { limit_ = limit; }

 private:
  void need();
  void count(size_t n);

  ByteSource& src_;
  const uint8_t* cur_ = nullptr;
  size_t left_ = 0;
  uint64_t consumed_ = 0;
  uint64_t limit_ = UINT64_MAX;
};

// Where reply bytes go: the whole block is sent, or WireError is thrown.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void send(const uint8_t* data, size_t len) = 0;
};

// Collects everything sent (tests, the fuzz target).
class StringSink : public ByteSink {
 public:
  void send(const uint8_t* data, size_t len) override {
    out.append(reinterpret_cast<const char*>(data), len);
  }
  std::string out;
};

class WireWriter {
 public:
  WireWriter(ByteSink& sink, size_t buffer_size = 4096) : sink_(sink), size_(buffer_size) {
    buf_.reserve(buffer_size);
  }
  void put_short(int v);
  void put_long(int32_t v);
  void put_bytes(const void* data, size_t n);
  void put_padded(const void* data, size_t n);
  // A 16-bit length (n must fit), the bytes, the pad.
  void put_counted(const void* data, size_t n);
  void put_counted(const std::string& s) { put_counted(s.data(), s.size()); }
  // Sends what is gathered.
  void flush();
  size_t pending() const { return buf_.size(); }

 private:
  ByteSink& sink_;
  size_t size_;
  std::vector<uint8_t> buf_;
};

}  // namespace tqs::front
