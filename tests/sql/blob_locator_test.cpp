// The locator operations of each kind: open, read, write and close, the
// room and size checks, files created 0600 and never through a link, and
// the callbacks' failures with their results as secondary codes.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "tests/sql/blob_fixture.h"

namespace sqltest {
namespace {

// Drives a blob_locator through open, read, write and close for each location, and checks what the
// calls return and what they leave in sqlca and in the locator. The locator carries the state
// between calls: an open puts its mode in flags and, for a named file, the descriptor in
// position_or_fd, and a close leaves the byte count in value_size. A test that opens the same
// locator again has to reset or reuse those fields first. read_all collects the rest of an open
// locator's value for comparison.
class Locator : public BlobTest {};

// The 700-byte buffer is smaller than the larger values here, so 3000 bytes take several reads,
// and a count of 0 marks the end. A failed read returns a text no test expects, so the caller's
// comparison fails. The locator must be open for reading, and it is left open.
std::string read_all(blob_locator* loc) {
  std::string out;
  char buf[700];
  for (;;) {
    int got = -1;
    if (blob_read(loc, buf, sizeof buf, &got) != 0) return "<read failed>";
    if (got == 0) return out;
    out.append(buf, static_cast<size_t>(got));
  }
}

TEST_F(Locator, MemoryWriteAndReadBack) {
  blob_locator loc = memory_locator(SQL_BYTE);
  std::string v = pattern(3000);
  ASSERT_EQ(blob_open(&loc, LOC_MODE_WRITE, 3000), 0);
  EXPECT_EQ(loc.size_or_name, 3000);
  // Bit 0 is set when the open allocated the buffer. For files opened to append, the same field
  // holds the old end of the file.
  EXPECT_EQ(loc.alloc_or_end & 1u, 1u);
  loc.value_size = 3000;
  ASSERT_EQ(blob_write(&loc, v.data(), 1000), 0);
  ASSERT_EQ(blob_write(&loc, v.data() + 1000, 2000), 0);
  // The value is full: one more byte has no room.
  EXPECT_EQ(blob_write(&loc, "x", 1), -1);
  EXPECT_EQ(sqlca.sqlcode, -451);
  EXPECT_EQ(loc.status, -451);
  // The refused write leaves the size the value would have needed: 3000 bytes held plus 1 makes
  // 3001.
  EXPECT_EQ(loc.null_word, 3001);
  ASSERT_EQ(blob_close(&loc), 0);
  EXPECT_EQ(loc.value_size, 3000);
  ASSERT_EQ(blob_open(&loc, LOC_MODE_READ, loc.value_size), 0);
  EXPECT_EQ(loc.flags & 3u, static_cast<unsigned>(LOC_MODE_READ));
  EXPECT_EQ(read_all(&loc), v);
  release(loc);
}

TEST_F(Locator, MemoryRoomChecks) {
  char small[100];
  blob_locator fixed = memory_locator(SQL_TEXT, small, 100);
  EXPECT_EQ(blob_open(&fixed, LOC_MODE_WRITE, 3000), -1);
  EXPECT_EQ(sqlca.sqlcode, -451);
  EXPECT_EQ(fixed.null_word, 3000);
  EXPECT_EQ(blob_open(&fixed, LOC_MODE_WRITE, 100), 0);
  EXPECT_EQ(fixed.buffer, small);

  // A size of 10 claims room, but with no buffer behind it even 5 bytes are refused.
  blob_locator none = memory_locator(SQL_TEXT, nullptr, 10);
  EXPECT_EQ(blob_open(&none, LOC_MODE_WRITE, 5), -1);
  EXPECT_EQ(sqlca.sqlcode, -451);

  // A size of 0 with a runtime buffer: no buffer, and success.
  blob_locator empty = memory_locator(SQL_BYTE);
  EXPECT_EQ(blob_open(&empty, LOC_MODE_WRITE, 0), 0);
  EXPECT_EQ(empty.buffer, nullptr);

  // A runtime buffer that is too small for the next value is replaced.
  blob_locator grow = memory_locator(SQL_BYTE);
  ASSERT_EQ(blob_open(&grow, LOC_MODE_WRITE, 10), 0);
  ASSERT_EQ(blob_open(&grow, LOC_MODE_WRITE, 500), 0);
  EXPECT_EQ(grow.size_or_name, 500);
  release(grow);

  // Reading more than the buffer holds is refused.
  blob_locator over = memory_locator(SQL_BYTE, small, 100);
  EXPECT_EQ(blob_open(&over, LOC_MODE_READ, 101), -1);
  EXPECT_EQ(sqlca.sqlcode, -451);
}

TEST_F(Locator, UnknownLocationIs450) {
  blob_locator loc = memory_locator(SQL_BYTE);
  // 9 is none of the locations the operations handle, so each of the four calls returns -1. The
  // code is checked after the open and again after the close.
  loc.location = 9;
  EXPECT_EQ(blob_open(&loc, LOC_MODE_READ, 0), -1);
  EXPECT_EQ(sqlca.sqlcode, -450);
  int got = 0;
  char b[4];
  EXPECT_EQ(blob_read(&loc, b, 4, &got), -1);
  EXPECT_EQ(blob_write(&loc, b, 4), -1);
  EXPECT_EQ(blob_close(&loc), -1);
  EXPECT_EQ(sqlca.sqlcode, -450);
}

TEST_F(Locator, NamedFileCreatedOwnerOnlyAndReadBack) {
  std::string path = (dir / "value.bin").string();
  blob_locator loc = named_locator(SQL_BYTE, path.c_str());
  // A size of -1 means the length is not known beforehand; anything below -1 is an error, as
  // NamedFileFailures shows.
  ASSERT_EQ(blob_open(&loc, LOC_MODE_WRITE, -1), 0);
  EXPECT_GE(loc.position_or_fd, 0);
  std::string v = pattern(2500);
  ASSERT_EQ(blob_write(&loc, v.data(), static_cast<int>(v.size())), 0);
  ASSERT_EQ(blob_close(&loc), 0);
  EXPECT_EQ(loc.position_or_fd, -1);
  EXPECT_EQ(file_mode(path), 0600u);
  EXPECT_EQ(tqtest::TempDir::read(path), v);
  ASSERT_EQ(blob_open(&loc, LOC_MODE_READ, -1), 0);
  EXPECT_EQ(read_all(&loc), v);
  EXPECT_EQ(blob_close(&loc), 0);
}

TEST_F(Locator, NamedFileTruncatedOrAppended) {
  auto path = dir.write("old.txt", "0123456789");
  std::string name = path.string() + "   ";  // trailing blanks are not part of the name
  blob_locator loc = named_locator(SQL_TEXT, name.c_str());
  loc.flags = LOC_APPEND;
  ASSERT_EQ(blob_open(&loc, LOC_MODE_WRITE, -1), 0);
  // The old length, 10, is kept as the point where the appended bytes begin.
  EXPECT_EQ(loc.alloc_or_end, 10u);
  ASSERT_EQ(blob_write(&loc, "ab", 2), 0);
  ASSERT_EQ(blob_close(&loc), 0);
  EXPECT_EQ(tqtest::TempDir::read(path), "0123456789ab");
  // Without LOC_APPEND the next open for writing empties the file, so its 12 bytes give way to the
  // 3 of "new".
  loc.flags = 0;
  loc.value_size = -1;  // closing left the size of the last value
  ASSERT_EQ(blob_open(&loc, LOC_MODE_WRITE, -1), 0);
  ASSERT_EQ(blob_write(&loc, "new", 3), 0);
  ASSERT_EQ(blob_close(&loc), 0);
  EXPECT_EQ(tqtest::TempDir::read(path), "new");

  // Appending to a file that does not exist creates it.
  std::string fresh = (dir / "fresh.txt").string();
  blob_locator add = named_locator(SQL_TEXT, fresh.c_str());
  add.flags = LOC_APPEND;
  ASSERT_EQ(blob_open(&add, LOC_MODE_WRITE, -1), 0);
  EXPECT_EQ(add.alloc_or_end, 0u);
  ASSERT_EQ(blob_close(&add), 0);
  EXPECT_EQ(file_mode(fresh), 0600u);
}

TEST_F(Locator, PrePlacedLinkIsRefusedAndItsTargetUntouched) {
  auto target = dir.write("victim.txt", "keep me");
  std::string link = (dir / "value.bin").string();
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // Both ways of writing are tried: a followed link would let the first empty the target and the
  // second add to it.
  for (unsigned flags : {0u, static_cast<unsigned>(LOC_APPEND)}) {
    blob_locator loc = named_locator(SQL_BYTE, link.c_str());
    loc.flags = flags;
    EXPECT_EQ(blob_open(&loc, LOC_MODE_WRITE, -1), -1);
    EXPECT_EQ(sqlca.sqlcode, -461);
    EXPECT_EQ(loc.position_or_fd, -1);
  }
  EXPECT_EQ(tqtest::TempDir::read(target), "keep me");
  // Neither is anything but a plain file written: a directory is refused.
  std::string dir_name = dir.str();
  blob_locator d = named_locator(SQL_BYTE, dir_name.c_str());
  EXPECT_EQ(blob_open(&d, LOC_MODE_WRITE, -1), -1);
  EXPECT_EQ(sqlca.sqlcode, -461);
}

TEST_F(Locator, NamedFileFailures) {
  std::string missing_dir = (dir / "no" / "such" / "file").string();
  std::string too_long(129, 'a');
  // Filler brings the whole path to exactly 128 characters: a directory of 20 takes a slash and
  // 107 more. The subtraction is unsigned, so the directory's path has to stay under 128
  // characters.
  std::string exactly = (dir.str() + "/") + std::string(128 - dir.str().size() - 1, 'b');
  // The codes tell name trouble from size trouble: a name that is empty, blank, 129 characters
  // long or cannot be opened gives -461, and a size of -2 gives -451.
  struct Case {
    std::string name;
    int mode;
    int size;
    int code;
  } cases[] = {
      {missing_dir, LOC_MODE_WRITE, -1, -461}, {(dir / "absent").string(), LOC_MODE_READ, -1, -461},
      {"", LOC_MODE_WRITE, -1, -461},          {"    ", LOC_MODE_READ, -1, -461},
      {too_long, LOC_MODE_WRITE, -1, -461},    {(dir / "x").string(), LOC_MODE_WRITE, -2, -451},
  };
  for (const Case& c : cases) {
    blob_locator loc = named_locator(SQL_BYTE, c.name.c_str());
    EXPECT_EQ(blob_open(&loc, c.mode, c.size), -1) << c.name;
    EXPECT_EQ(sqlca.sqlcode, c.code) << c.name;
    EXPECT_EQ(loc.status, c.code) << c.name;
  }
  // 128 characters is still a name.
  blob_locator ok = named_locator(SQL_BYTE, exactly.c_str());
  EXPECT_EQ(blob_open(&ok, LOC_MODE_WRITE, -1), 0);
  EXPECT_EQ(blob_close(&ok), 0);
  // A missing file's OS error number is the secondary code.
  blob_locator absent = named_locator(SQL_BYTE, cases[1].name.c_str());
  blob_open(&absent, LOC_MODE_READ, -1);
  EXPECT_EQ(sqlca.sqlerrd[1], 2);
}

TEST_F(Locator, OpenFileReadWriteAppendAndFailures) {
  auto path = dir.write("open.bin", "abc");
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  blob_locator loc = open_file_locator(SQL_BYTE, fd);
  loc.flags = LOC_APPEND;
  ASSERT_EQ(blob_open(&loc, LOC_MODE_WRITE, -1), 0);
  EXPECT_EQ(loc.alloc_or_end, 3u);
  ASSERT_EQ(blob_write(&loc, "def", 3), 0);
  ASSERT_EQ(blob_close(&loc), 0);
  EXPECT_EQ(loc.position_or_fd, fd);  // the program's handle stays open
  // Counts the bytes of this write only, not the 6 now in the file.
  EXPECT_EQ(loc.value_size, 3);
  // The read goes through the same descriptor, which the write moved to the end, so it is set back
  // to byte 0.
  lseek(fd, 0, SEEK_SET);
  loc.flags = 0;
  loc.value_size = -1;
  ASSERT_EQ(blob_open(&loc, LOC_MODE_READ, -1), 0);
  EXPECT_EQ(read_all(&loc), "abcdef");
  EXPECT_EQ(blob_open(&loc, LOC_MODE_READ, -2), -1);
  EXPECT_EQ(sqlca.sqlcode, -451);
  close(fd);

  // A file that takes no more bytes: -464.
  int full = open("/dev/full", O_WRONLY);
  if (full >= 0) {
    blob_locator f = open_file_locator(SQL_BYTE, full);
    ASSERT_EQ(blob_open(&f, LOC_MODE_WRITE, -1), 0);
    EXPECT_EQ(blob_write(&f, "x", 1), -1);
    EXPECT_EQ(sqlca.sqlcode, -464);
    close(full);
  }
  // A handle that is not open: reads fail with -463.
  blob_locator bad = open_file_locator(SQL_BYTE, 1000);
  // The open does not test the handle, so the failure appears only at the first read.
  ASSERT_EQ(blob_open(&bad, LOC_MODE_READ, -1), 0);
  char b[4];
  int got = 0;
  EXPECT_EQ(blob_read(&bad, b, 4, &got), -1);
  EXPECT_EQ(sqlca.sqlcode, -463);
}

TEST_F(Locator, CallbacksAndTheirFailures) {
  CallbackStore s;
  blob_locator loc = callback_locator(SQL_TEXT, &s);
  ASSERT_EQ(blob_open(&loc, LOC_MODE_WRITE, 12), 0);
  EXPECT_EQ(s.last_mode, LOC_MODE_WRITE);
  EXPECT_EQ(s.last_size, 12);
  ASSERT_EQ(blob_write(&loc, "hello", 5), 0);
  ASSERT_EQ(blob_close(&loc), 0);
  // The bytes actually written, 5, replace the 12 announced at the open.
  EXPECT_EQ(loc.value_size, 5);
  EXPECT_EQ(s.data, "hello");

  // Each case names the one callback to break, through a pointer to member, and the sqlcode its
  // failure must give.
  struct Case {
    int CallbackStore::*knob;
    int code;
  } cases[] = {{&CallbackStore::fail_open, -452},
               {&CallbackStore::fail_close, -453},
               {&CallbackStore::fail_read, -454},
               {&CallbackStore::fail_write, -455}};
  for (const Case& c : cases) {
    CallbackStore f;
    f.data = "abc";
    f.*c.knob = 1;
    blob_locator l = callback_locator(SQL_BYTE, &f);
    // Clears the last case's error, so that a code left over cannot pass for this one.
    sql_clear_sqlca(rt);
    int rc = blob_open(&l, LOC_MODE_READ, -1);
    // The case with fail_open ends at the open; the others get this far and make the call their
    // code stands for. The write is tried on a locator opened for reading and still has to reach
    // the callback.
    if (rc == 0) {
      char b[8];
      int got = 0;
      rc = c.code == -455   ? blob_write(&l, "x", 1)
           : c.code == -454 ? blob_read(&l, b, 8, &got)
                            : blob_close(&l);
    }
    EXPECT_EQ(rc, -1) << c.code;
    EXPECT_EQ(sqlca.sqlcode, c.code);
    EXPECT_EQ(sqlca.sqlerrd[1], -7);  // the callback's result
    EXPECT_EQ(l.status, c.code);
  }
  // A size below -1 never reaches the callback.
  CallbackStore n;
  blob_locator l = callback_locator(SQL_BYTE, &n);
  EXPECT_EQ(blob_open(&l, LOC_MODE_READ, -5), -1);
  EXPECT_EQ(sqlca.sqlcode, -451);
  EXPECT_EQ(n.opens, 0);
}

TEST_F(Locator, ReadStopsAtTheValueSize) {
  std::string v = "0123456789";
  blob_locator loc = memory_locator(SQL_BYTE, v.data(), 10);
  // The buffer holds 10 bytes but the value only 4, so the read must end after "0123" and not
  // return the bytes behind it.
  loc.value_size = 4;
  ASSERT_EQ(blob_open(&loc, LOC_MODE_READ, 4), 0);
  EXPECT_EQ(read_all(&loc), "0123");
  EXPECT_EQ(loc.transferred, 4);
}

TEST_F(Locator, FileHostVariableOperations) {
  std::string path = (dir / "f116").string();
  // The second argument picks the direction: 0 creates the file for writing, 1 opens an existing
  // one for reading.
  int fd = blob_file_open(path.c_str(), 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(blob_file_write(fd, "xyz", 3), 0);
  EXPECT_EQ(blob_file_close(fd), 0);
  EXPECT_EQ(file_mode(path), 0600u);
  fd = blob_file_open(path.c_str(), 1);
  ASSERT_GE(fd, 0);
  char b[8];
  int got = 0;
  EXPECT_EQ(blob_file_read(fd, b, 8, &got), 0);
  EXPECT_EQ(std::string(b, static_cast<size_t>(got)), "xyz");
  EXPECT_EQ(blob_file_close(fd), 0);
  EXPECT_EQ(blob_file_close(fd), -1);
  EXPECT_EQ(sqlca.sqlcode, -462);
  EXPECT_EQ(blob_file_open((dir / "none").string().c_str(), 1), -1);
  EXPECT_EQ(sqlca.sqlcode, -461);
}

TEST_F(Locator, BuffersAllocatedOnceAndOutOfMemory) {
  ASSERT_EQ(blob_alloc_buffers(rt), 0);
  char* send = rt->blob_send_buffer;
  ASSERT_NE(send, nullptr);
  ASSERT_NE(rt->conv_buffer, nullptr);
  EXPECT_EQ(blob_alloc_buffers(rt), 0);
  EXPECT_EQ(rt->blob_send_buffer, send);

  blob_locator loc = memory_locator(SQL_BYTE);
  sql_alloc_fail_at(1);
  EXPECT_EQ(blob_open(&loc, LOC_MODE_WRITE, 10), -1);
  EXPECT_EQ(sqlca.sqlcode, -465);
  // The setting takes no runtime, so 0 has to turn it off before other tests allocate.
  sql_alloc_fail_at(0);
}

TEST(LocatorBuffers, NoMemoryForTheBuffersIs406) {
  install_fake_server();
  sql_runtime* rt = connected_runtime();
  ASSERT_NE(rt, nullptr);
  // Set only after the connection is made, so that the allocation that fails belongs to the
  // buffers and not to the connection.
  sql_alloc_fail_at(1);
  EXPECT_EQ(blob_alloc_buffers(rt), -406);
  sql_alloc_fail_at(0);
  EXPECT_EQ(rt->blob_send_buffer, nullptr);
}

}  // namespace
}  // namespace sqltest
