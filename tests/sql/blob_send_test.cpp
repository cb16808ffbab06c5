// Sending BYTE and TEXT values: the blob inputs that follow the bind
// values, the chunks of each value with their flushes, the abort of a
// value that cannot be completed, and the insert-rows message.
#include <fcntl.h>
#include <unistd.h>

#include "sql/dbapicode.h"
#include "sql/sqlda.h"
#include "sql/stmt.h"
#include "tests/sql/blob_fixture.h"
#include "tests/support/install_tree.h"
#include "tests/support/scoped_env.h"

namespace sqltest {
namespace {

// Runs the calls that send blob values against the fake wire and compares wire->sent, byte for
// byte, with what chunk, code, be16 and cat build. A value goes out as chunks of code 39, a 16-bit
// length and the data padded to an even length; a chunk of length 0 ends it, and code 40 marks one
// that was abandoned. wire->sent grows until it is cleared, so tests that send more than once
// clear it in between. blob_send_locator and blob_send_file send one value each, while
// sql_send_blob_inputs runs through a list of both sorts.
class Send : public BlobTest {};

// A value that just fills a chunk still needs the chunk of length 0, because a full chunk does not
// say that it is the last. On the wire that makes 4 + 1024 + 4 = 1032 bytes.
TEST_F(Send, AValueOfExactly1024BytesIsOneChunkAFlushAndTheEnd) {
  std::string v = pattern(1024);
  blob_locator loc = memory_locator(SQL_BYTE, v.data(), 1024);
  loc.value_size = 1024;
  ASSERT_EQ(blob_send_locator(&loc, rt), 0);
  std::string got;
  size_t end = 0;
  std::vector<int> lengths;
  ASSERT_TRUE(parse_chunks(wire->sent, 0, &got, &end, &lengths));
  EXPECT_EQ(got, v);
  EXPECT_EQ(lengths, (std::vector<int>{1024, 0}));
  EXPECT_EQ(end, wire->sent.size());
  // A flush before the first chunk and one right after the full chunk.
  EXPECT_EQ(wire->flushes, (std::vector<size_t>{0, 4 + 1024}));
  EXPECT_EQ(loc.value_size, 1024);
}

// With nothing to send only the closing chunk goes, {0, 39, 0, 0}, and the null buffer is no
// error.
TEST_F(Send, AnEmptyByteValueIsOneEmptyChunk) {
  blob_locator loc = memory_locator(SQL_BYTE, nullptr, 0);
  loc.value_size = 0;
  ASSERT_EQ(blob_send_locator(&loc, rt), 0);
  EXPECT_EQ(wire->sent, chunk(""));
}

TEST_F(Send, LargeValuesOfEveryKindGoInChunksOf1024) {
  std::string v = pattern(5000);
  auto path = dir.write("in.bin", v);
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  CallbackStore store;
  store.data = v;
  std::string name = path.string();
  blob_locator kinds[] = {memory_locator(SQL_BYTE, v.data(), 5000),
                          named_locator(SQL_BYTE, name.c_str()), open_file_locator(SQL_BYTE, fd),
                          callback_locator(SQL_BYTE, &store)};
  // Only the memory locator is given its size here. The others find the end by reading, and all
  // four finish with 5000 in value_size.
  kinds[0].value_size = 5000;
  for (blob_locator& loc : kinds) {
    wire->sent.clear();
    ASSERT_EQ(blob_send_locator(&loc, rt), 0) << loc.location;
    std::string got;
    size_t end = 0;
    std::vector<int> lengths;
    ASSERT_TRUE(parse_chunks(wire->sent, 0, &got, &end, &lengths)) << loc.location;
    EXPECT_EQ(got, v) << loc.location;
    EXPECT_EQ(lengths, (std::vector<int>{1024, 1024, 1024, 1024, 904, 0})) << loc.location;
    EXPECT_EQ(loc.value_size, 5000);
  }
  EXPECT_EQ(store.last_mode, LOC_MODE_READ);
  EXPECT_EQ(store.closes, 1);
  close(fd);
}

TEST_F(Send, AFileLocatorWithReadToEndIgnoresItsSize) {
  auto path = dir.write("in.txt", "abcdefgh");
  std::string name = path.string();
  blob_locator loc = named_locator(SQL_TEXT, name.c_str());
  // Were this size obeyed, only "abc" would go; LOC_TO_END makes the send run to the end of the
  // file.
  loc.value_size = 3;
  loc.flags = LOC_TO_END;
  ASSERT_EQ(blob_send_locator(&loc, rt), 0);
  EXPECT_EQ(wire->sent, cat({chunk("abcdefgh"), chunk("")}));
}

TEST_F(Send, AnOddChunkIsPadded) {
  std::string v = "abc";
  blob_locator loc = memory_locator(SQL_TEXT, v.data(), 3);
  loc.value_size = 3;
  ASSERT_EQ(blob_send_locator(&loc, rt), 0);
  // The length field says 3 and not 4: the zero after 'c' is padding the receiver has to skip.
  EXPECT_EQ(wire->sent, (Bytes{0, 39, 0, 3, 'a', 'b', 'c', 0, 0, 39, 0, 0}));
}

TEST_F(Send, FailuresLeaveTheAbortMessage) {
  std::string missing = (dir / "missing").string();
  CallbackStore bad_open, bad_read, bad_close;
  bad_open.fail_open = 1;
  bad_read.data = pattern(3000);
  // Fails the second read, so one chunk of 1024 bytes is already out when the abort is sent.
  bad_read.fail_read = 2;
  bad_close.data = "x";
  bad_close.fail_close = 1;
  // For a named file that cannot be opened, -452 is the sqlcode and the file's own -461 moves to
  // the secondary code, as a callback's -7 does. The bytes show how far each case got: a failed
  // open sends 40 alone, while a failed close comes after the closing chunk, so 40 follows a value
  // that looked complete.
  struct Case {
    blob_locator loc;
    int code;
    int secondary;
    Bytes sent;
  } cases[] = {
      {named_locator(SQL_BYTE, missing.c_str()), -452, -461, code(40)},
      {callback_locator(SQL_BYTE, &bad_open), -452, -7, code(40)},
      {callback_locator(SQL_BYTE, &bad_read), -454, -7,
       cat({chunk(bad_read.data.substr(0, 1024)), code(40)})},
      {callback_locator(SQL_BYTE, &bad_close), -453, -7, cat({chunk("x"), chunk(""), code(40)})},
  };
  for (Case& c : cases) {
    wire->sent.clear();
    sql_clear_sqlca(rt);
    EXPECT_EQ(blob_send_locator(&c.loc, rt), c.code);
    EXPECT_EQ(sqlca.sqlcode, c.code);
    EXPECT_EQ(sqlca.sqlerrd[1], c.secondary) << c.code;
    EXPECT_EQ(wire->sent, c.sent) << c.code;
  }
  EXPECT_EQ(bad_read.closes, 1);  // the locator is closed after a failed read
}

TEST_F(Send, FileHostVariables) {
  std::string v = pattern(2048);
  auto path = dir.write("f.bin", v);
  std::string name = path.string();
  // Length 0 goes with a name ended by a zero byte; the blank-padded area below passes its full
  // length instead.
  ASSERT_EQ(blob_send_file(name.c_str(), 0, SQL_HOST_FILENAME, rt), 0);
  std::string got;
  size_t end = 0;
  std::vector<int> lengths;
  ASSERT_TRUE(parse_chunks(wire->sent, 0, &got, &end, &lengths));
  EXPECT_EQ(got, v);
  EXPECT_EQ(lengths, (std::vector<int>{1024, 1024, 0}));
  EXPECT_EQ(wire->flushes.size(), 3u);

  // A blank-padded host area of the right length names the same file.
  std::string padded = name + std::string(10, ' ');
  wire->sent.clear();
  ASSERT_EQ(blob_send_file(padded.data(), static_cast<int>(padded.size()), SQL_HOST_FILENAME, rt),
            0);

  std::string long_name(129, 'n');
  for (const std::string& bad : {(dir / "missing").string(), long_name}) {
    wire->sent.clear();
    sql_clear_sqlca(rt);
    // Here -461 is the sqlcode itself, where a locator for a missing file gives -452 with -461
    // behind it.
    EXPECT_EQ(blob_send_file(bad.c_str(), 0, SQL_HOST_FILENAME, rt), -461);
    EXPECT_EQ(wire->sent, code(40));
  }
}

TEST_F(Send, BlobInputsFollowTheBindInOrder) {
  std::string a = "first", b = "second-value";
  blob_locator la = memory_locator(SQL_TEXT, a.data(), 5);
  la.value_size = 5;
  blob_locator null_loc = memory_locator(SQL_BYTE);
  // A null_word of -1 makes the value null, so this locator is left out although its host variable
  // is given no indicator.
  null_loc.null_word = -1;
  blob_locator skipped = memory_locator(SQL_BYTE, b.data(), 12);
  skipped.value_size = 12;
  auto path = dir.write("third", "3");
  std::string name = path.string();
  std::vector<char> name_area(name.begin(), name.end());
  name_area.push_back('\0');
  short negative = -1;
  long number = 5;
  std::vector<sqlvar> hosts(5);
  hosts[0].type = SQL_HOST_LOCATOR;
  hosts[0].data = reinterpret_cast<char*>(&la);
  hosts[1].type = SQL_HOST_LOCATOR;
  hosts[1].data = reinterpret_cast<char*>(&null_loc);
  hosts[2].type = SQL_HOST_LOCATOR;
  hosts[2].data = reinterpret_cast<char*>(&skipped);
  // The negative indicator leaves this one out, although its locator holds 12 bytes ready to send.
  hosts[2].indicator = &negative;
  hosts[3].type = SQL_HOST_LONG;
  hosts[3].data = reinterpret_cast<char*>(&number);
  hosts[4].type = SQL_HOST_FILENAME;
  hosts[4].data = name_area.data();
  hosts[4].length = static_cast<short>(name_area.size());
  rt->pending_blobs = 2;
  ASSERT_EQ(sql_send_blob_inputs(hosts.data(), 5, nullptr, 0, rt), 0);
  // Code 41 carries the count first: of five host variables two are sent, in the order of the
  // array.
  EXPECT_EQ(wire->sent, cat({code(41), be16(2), chunk("first"), chunk(""), chunk("3"), chunk("")}));
  EXPECT_EQ(rt->pending_blobs, 0);
  EXPECT_NE(rt->blob_send_buffer, nullptr);

  // Nothing at all when no value is to be sent.
  wire->sent.clear();
  // Starts at hosts[1] and takes three: the null locator, the one with the negative indicator and
  // the long. Even code 41 and its count stay out.
  ASSERT_EQ(sql_send_blob_inputs(hosts.data() + 1, 3, nullptr, 0, rt), 0);
  EXPECT_TRUE(wire->sent.empty());
}

TEST_F(Send, BlobInputsFromTypedValuesAndTheFirstFailureEnds) {
  std::string a = "typed";
  blob_locator la = memory_locator(SQL_BYTE, a.data(), 5);
  la.value_size = 5;
  std::string missing = (dir / "missing").string();
  typed_value values[3];
  value_init(&values[0], SQL_BYTE);
  values[0].indicator = 0;
  values[0].v.blob.flags[1] = 0;
  // The text pointer holds the address of the locator itself, not of the value's bytes.
  values[0].v.text.ptr = reinterpret_cast<const char*>(&la);
  value_init(&values[1], SQL_HOST_FILENAME);
  values[1].type = SQL_HOST_FILENAME;
  values[1].indicator = 0;
  values[1].v.text.ptr = missing.c_str();
  values[1].v.text.len = static_cast<uint16_t>(missing.size());
  values[2] = values[0];
  EXPECT_EQ(sql_send_blob_inputs(nullptr, 0, values, 3, rt), -461);
  // The count says 3 because it goes out before the file is tried; the abort then stands where the
  // second value would, and the third is not sent.
  EXPECT_EQ(wire->sent, cat({code(41), be16(3), chunk("typed"), chunk(""), code(40)}));
}

TEST_F(Send, InsertRowsAndTheBufferReset) {
  unsigned char buffer[30] = {};
  for (int i = 0; i < 9; i++) buffer[i] = static_cast<unsigned char>('a' + i);
  sql_stmt record{};
  record.server_id = 7;
  record.tuple_size = 3;
  record.fetch_buffer_size = 30;
  record.fetch_buffer = reinterpret_cast<char*>(buffer);
  record.current_row = record.fetch_buffer + 9;
  record.rows_in_buffer = 7;
  ASSERT_EQ(sql_send_insert_rows(&record, rt), 0);
  // After the statement's id and code 17 come the row size, 3, and the row count, 9 / 3 = 3. Each
  // row is padded on its own to 4 bytes.
  EXPECT_EQ(wire->sent, cat({code(4), be16(7), code(17), be16(3), be16(3),
                             Bytes{'a', 'b', 'c', 0, 'd', 'e', 'f', 0, 'g', 'h', 'i', 0}}));
  EXPECT_EQ(record.current_row, record.fetch_buffer);
  // With input rows this field counts the free ones: 7 before the send, and 30 / 3 = 10 once the
  // buffer is empty.
  EXPECT_EQ(record.rows_in_buffer, 10);

  // Without input values only the count of PUTs goes.
  sql_stmt counted{};
  counted.server_id = 2;
  // With no tuple size the field counts the PUTs made, so sending takes it down to 0.
  counted.rows_in_buffer = 5;
  wire->sent.clear();
  ASSERT_EQ(sql_send_insert_rows(&counted, rt), 0);
  EXPECT_EQ(wire->sent, cat({code(4), be16(2), code(17), be16(0), be16(5)}));
  EXPECT_EQ(counted.rows_in_buffer, 0);

  // A write position outside the buffer is refused before anything goes.
  record.current_row = record.fetch_buffer + 31;
  wire->sent.clear();
  EXPECT_EQ(sql_send_insert_rows(&record, rt), -403);
  EXPECT_TRUE(wire->sent.empty());
}

unsigned char upper(int b) { return static_cast<unsigned char>(b >= 'a' && b <= 'z' ? b - 32 : b); }
unsigned char plus_one(int b) { return static_cast<unsigned char>(b + 1); }

// Under DBAPICODE a TEXT value is translated on its way out as on its way
// in, so that it comes back as it went; BYTE values are never touched.
TEST(BlobTranslation, TextIsTranslatedBothWaysAndByteIsNot) {
  tqtest::TempInstallTree tree;
  std::string table = "crtc00";
  // The first 256 bytes translate what comes in, "xyz" to "XYZ", and the next 256 what goes out,
  // "abc" to "bcd". As the halves differ, a mix-up of direction would show.
  for (int b = 0; b < 256; b++) table += static_cast<char>(upper(b));
  for (int b = 0; b < 256; b++) table += static_cast<char>(plus_one(b));
  tree.write("msg/en_us/0333/upper.tbl", table);
  // The variable and the table file must be in place before dbapicode_install runs.
  tqtest::ScopedEnv env("DBAPICODE", "upper.tbl");
  install_fake_server();
  FakeWire& wire = install_fake_wire();
  sql_runtime* rt = connected_runtime();
  ASSERT_NE(rt, nullptr);
  dbapicode_install();
  ASSERT_TRUE(sql_translation_on());
  std::string v = "abc";
  blob_locator text = memory_locator(SQL_TEXT, v.data(), 3);
  text.value_size = 3;
  ASSERT_EQ(blob_send_locator(&text, rt), 0);
  EXPECT_EQ(wire.sent, cat({chunk("bcd"), chunk("")}));
  wire.sent.clear();
  blob_locator bytes = memory_locator(SQL_BYTE, v.data(), 3);
  bytes.value_size = 3;
  ASSERT_EQ(blob_send_locator(&bytes, rt), 0);
  EXPECT_EQ(wire.sent, cat({chunk("abc"), chunk("")}));

  Bytes desc = descriptor(3);
  // Code 12 ends the reply and has to be queued, as the fetch reads on past the closing chunk.
  wire.queue(cat({chunk("xyz"), chunk(""), code(12)}));
  blob_locator back = memory_locator(SQL_TEXT);
  short ind = 0;
  ASSERT_EQ(blob_fetch_into_locator(desc.data(), BLOB_DESC_WIRE_SIZE, &back, &ind, rt, nullptr), 0);
  EXPECT_EQ(std::string(back.buffer, 3), "XYZ");
  release(back);
  // No fixture cleans up here, so the fake is taken out by hand.
  remove_fake_wire();
}

}  // namespace
}  // namespace sqltest
