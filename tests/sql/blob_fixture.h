// Shared pieces of the blob tests: a connected runtime over the stand-in
// stream, locators of each kind, and program callbacks that keep the value
// in a string and can be told to fail.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "base/types/typed_value.h"
#include "sql/blob_locator.h"
#include "sql/conn.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sqlca.h"
#include "tests/sql/blob_wire_fake.h"
#include "tests/sql/fake_server.h"
#include "tests/support/temp_dir.h"

namespace sqltest {

// A value kept by the callbacks; fail_* makes the n-th call (1 = first)
// return -7.
struct CallbackStore {
  std::string data;
  size_t read_at = 0;
  int opens = 0, closes = 0;
  // For reads and writes 0 means no failure, as the counts start at 1. fail_open and fail_close
  // act as flags: nonzero fails every call.
  int fail_open = 0, fail_close = 0, fail_read = 0, fail_write = 0;
  int reads = 0, writes = 0;
  int last_mode = 0, last_size = 0;
};

// Valid only for locators from callback_locator, which puts the store in user_data.
inline CallbackStore& store_of(blob_locator* loc) {
  return *static_cast<CallbackStore*>(loc->user_data);
}

inline int cb_open(blob_locator* loc, int mode, int size) {
  CallbackStore& s = store_of(loc);
  s.opens++;
  s.last_mode = mode;
  s.last_size = size;
  // The call is counted and its arguments are recorded even when it fails. Opening for writing
  // empties the store; otherwise the data stays and is read from the start.
  if (s.fail_open) return -7;
  if (mode == LOC_MODE_WRITE) s.data.clear();
  s.read_at = 0;
  return 0;
}
inline int cb_close(blob_locator* loc) {
  CallbackStore& s = store_of(loc);
  s.closes++;
  return s.fail_close ? -7 : 0;
}
inline int cb_read(blob_locator* loc, char* buffer, int n) {
  CallbackStore& s = store_of(loc);
  if (++s.reads == s.fail_read) return -7;
  // At the end of the data k is 0, so the read returns 0 bytes.
  size_t k = std::min(static_cast<size_t>(n), s.data.size() - s.read_at);
  std::memcpy(buffer, s.data.data() + s.read_at, k);
  s.read_at += k;
  return static_cast<int>(k);
}
inline int cb_write(blob_locator* loc, const char* data, int n) {
  CallbackStore& s = store_of(loc);
  // A failing write stores nothing.
  if (++s.writes == s.fail_write) return -7;
  s.data.append(data, static_cast<size_t>(n));
  return n;
}

// The defaults, no buffer and size -1, ask the runtime to allocate; pass the result to release()
// afterwards.
inline blob_locator memory_locator(int type, char* buffer = nullptr, int size = -1) {
  blob_locator loc{};
  loc.location = LOC_MEMORY;
  loc.size_or_name = size;
  loc.buffer = buffer;
  loc.sql_type = static_cast<unsigned>(type);
  loc.value_size = -1;
  return loc;
}
inline blob_locator named_locator(int type, const char* name) {
  blob_locator loc{};
  loc.location = LOC_FILE_NAME;
  // Only the pointer is kept, so the name must outlive the locator.
  loc.buffer = const_cast<char*>(name);
  loc.position_or_fd = -1;
  loc.sql_type = static_cast<unsigned>(type);
  loc.value_size = -1;
  return loc;
}
inline blob_locator open_file_locator(int type, int fd) {
  blob_locator loc{};
  loc.location = LOC_FILE_OPEN;
  loc.position_or_fd = fd;
  loc.sql_type = static_cast<unsigned>(type);
  loc.value_size = -1;
  return loc;
}
inline blob_locator callback_locator(int type, CallbackStore* store) {
  blob_locator loc{};
  loc.location = LOC_CALLBACKS;
  loc.user_data = store;
  loc.open_fn = cb_open;
  loc.close_fn = cb_close;
  loc.read_fn = cb_read;
  loc.write_fn = cb_write;
  loc.position_or_fd = -1;
  loc.sql_type = static_cast<unsigned>(type);
  loc.value_size = -1;
  return loc;
}
inline void release(blob_locator& loc) {
  // Leaves a caller's own buffer alone, and clearing the bit makes a second call do nothing.
  if (loc.location == LOC_MEMORY && (loc.alloc_or_end & 1u)) {
    sql_mem_free(loc.buffer);
    loc.buffer = nullptr;
    loc.alloc_or_end = 0;
  }
}

// A row's descriptor of a value of size bytes (NULL when null).
inline Bytes descriptor(int size, bool null = false, bool server_flag = false) {
  blob_desc d{};
  // Nonzero values at both ends let a comparison of the descriptor sent back cover these fields
  // too.
  d.head[0] = 7;
  d.body[2] = size;
  d.tail[3] = 0x01020304;
  d.flags[1] = static_cast<int16_t>((null ? BLOB_NULL_BIT : 0) | (server_flag ? 0x10 : 0));
  Bytes b(BLOB_DESC_WIRE_SIZE);
  blob_desc_to_wire(&d, b.data());
  return b;
}

inline std::string pattern(size_t n) {
  std::string s(n, '\0');
  // i * 7 alone repeats every 256 bytes, which would make all 1024-byte chunks alike. With i / 251
  // added, byte 0 is 0 and byte 1024 is 4, so a lost or swapped chunk shows.
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

inline mode_t file_mode(const std::string& path) {
  // Zeroed first, so a failed stat gives mode 0.
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

class BlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_fake_server();
    wire = &install_fake_wire();
    rt = connected_runtime();
    ASSERT_NE(rt, nullptr);
    sql_clear_sqlca(rt);
  }
  void TearDown() override { remove_fake_wire(); }
  sql_runtime* rt = nullptr;
  FakeWire* wire = nullptr;
  tqtest::TempDir dir{"tqblob"};
};

}  // namespace sqltest
