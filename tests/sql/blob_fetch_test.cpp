// Fetching BYTE and TEXT values: one row's column into each locator kind
// and into a file, NULLs, values that do not fit, failing writes that skip
// the rest of the value, error replies, the fetch array's pass, and the
// round trip of every kind through the runtime's row move.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "sql/fetch_row.h"
#include "sql/sqlda.h"
#include "sql/stmt.h"
#include "tests/sql/blob_fixture.h"

namespace sqltest {
namespace {

// A test builds the row with one_column, queues the server's reply on the wire, calls fetch and
// compares what was sent with request(). The record points into row and col of the fixture, so
// neither may be replaced or resized while the record is in use.
class Fetch : public BlobTest {
 protected:
  // A record whose current row is one BYTE or TEXT column.
  sql_stmt* one_column(int type, const Bytes& desc) {
    // The descriptor is copied into the member first because fetch_buffer and current_row point at
    // its bytes from here on.
    row = desc;
    col = sql_column_desc{};
    col.type = static_cast<short>(type);
    col.length = BLOB_DESC_WIRE_SIZE;
    record = sql_stmt{};
    // This id comes back as be16(9) in request().
    record.server_id = 9;
    record.columns = &col;
    record.column_count = 1;
    record.tuple_size = BLOB_DESC_WIRE_SIZE;
    record.fetch_buffer = reinterpret_cast<char*>(row.data());
    record.fetch_buffer_size = BLOB_DESC_WIRE_SIZE;
    record.current_row = record.fetch_buffer;
    return &record;
  }
  int fetch(blob_locator* loc, short* ind) {
    return blob_fetch_into_locator(row.data(), BLOB_DESC_WIRE_SIZE, loc, ind, rt, &record);
  }
  // The single-value request: the cursor's id after code 4, the descriptor exactly as the row held
  // it after code 38, and code 12 to end the message.
  Bytes request() const { return cat({code(4), be16(9), code(38), row, code(12)}); }
  Bytes row;
  sql_column_desc col{};
  sql_stmt record{};
};

TEST_F(Fetch, A3000ByteTextIntoARuntimeBuffer) {
  one_column(SQL_TEXT, descriptor(3000));
  std::string v = pattern(3000);
  wire->queue(cat({chunks_of(v, 1000), code(12)}));
  // Without a buffer the helper sets the size to -1, which has the runtime allocate. The type
  // starts as BYTE so that the check below proves it is overwritten with the column's TEXT.
  blob_locator loc = memory_locator(SQL_BYTE);
  // A start value other than 0 shows that the fetch really writes the indicator.
  short ind = 5;
  ASSERT_EQ(fetch(&loc, &ind), 0);
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(loc.sql_type, static_cast<unsigned>(SQL_TEXT));  // the column's type
  EXPECT_EQ(loc.size_or_name, 3000);
  // Bit 0 marks a buffer allocated by the runtime; release() frees only when it is set.
  EXPECT_EQ(loc.alloc_or_end & 1u, 1u);
  EXPECT_EQ(loc.value_size, 3000);
  EXPECT_EQ(loc.null_word, 0);
  EXPECT_EQ(std::string(loc.buffer, 3000), v);
  EXPECT_EQ(wire->sent, request());
  EXPECT_TRUE(wire->reply_consumed());
  EXPECT_EQ(rt->reply_pending, 0);
  release(loc);
}

// The descriptor already tells the length, so 3000 bytes against a room of 100 is refused with
// -451 before anything is sent. The NULL word reports the size needed, and no reply has to be
// skipped.
TEST_F(Fetch, AFixedBufferTooSmallFailsBeforeTheValueIsAsked) {
  one_column(SQL_TEXT, descriptor(3000));
  char small[100];
  blob_locator loc = memory_locator(SQL_TEXT, small, 100);
  short ind = 0;
  EXPECT_EQ(fetch(&loc, &ind), -451);
  EXPECT_EQ(loc.null_word, 3000);
  EXPECT_TRUE(wire->sent.empty());
}

// The descriptor promises 10 bytes but 2500 arrive, as chunks of 1024, 1024 and 452. The first 10
// are kept and the rest is read and dropped. The call still succeeds, and only the indicator of 1
// and the NULL word tell of the cut.
TEST_F(Fetch, AValueLongerThanItsDescriptorSaidIsCut) {
  one_column(SQL_BYTE, descriptor(10));
  std::string v = pattern(2500);
  // The server closes the cursor on its side before ending the reply.
  wire->queue(cat({chunks_of(v, 1024), code(10), code(10), code(12)}));
  blob_locator loc = memory_locator(SQL_BYTE);
  short ind = 0;
  EXPECT_EQ(fetch(&loc, &ind), 0);
  EXPECT_EQ(sqlca.sqlcode, 0);
  EXPECT_EQ(ind, 1);
  // The value holds what fitted; the NULL word the room it needed.
  EXPECT_EQ(loc.value_size, 10);
  EXPECT_EQ(std::string(loc.buffer, 10), v.substr(0, 10));
  // A lower bound only: the needed room must cover at least the first chunk.
  EXPECT_GE(loc.null_word, 1024);
  EXPECT_TRUE(wire->reply_consumed());
  // The repeated code 10 in the reply must be accepted and leave this flag on the statement.
  EXPECT_TRUE(record.open_options & STMT_OPEN_SERVER_CLOSED);
  release(loc);
}

// A NULL is known from the descriptor alone, so no reply is queued and the last check proves that
// none of the three fetches sent a request.
TEST_F(Fetch, NullValues) {
  one_column(SQL_BYTE, descriptor(0, true));
  blob_locator mem = memory_locator(SQL_BYTE);
  short ind = 0;
  EXPECT_EQ(fetch(&mem, &ind), 0);
  EXPECT_EQ(ind, -1);
  EXPECT_EQ(mem.null_word, -1);

  // A named-file locator is left with an empty file.
  std::string path = (dir / "null.bin").string();
  // Old contents are put there first, so an empty result means the file was truncated and not
  // merely created.
  dir.write("null.bin", "old contents");
  blob_locator named = named_locator(SQL_BYTE, path.c_str());
  EXPECT_EQ(fetch(&named, &ind), 0);
  EXPECT_EQ(ind, -1);
  EXPECT_EQ(named.null_word, -1);
  EXPECT_EQ(tqtest::TempDir::read(path), "");

  // A file host variable gets no file at all.
  std::string none = (dir / "none.bin").string();
  EXPECT_EQ(blob_fetch_into_file(row.data(), BLOB_DESC_WIRE_SIZE, none.c_str(), 0, &ind, SQL_BYTE,
                                 rt, &record),
            0);
  EXPECT_EQ(ind, -1);
  EXPECT_FALSE(std::filesystem::exists(none));
  EXPECT_TRUE(wire->sent.empty());
}

TEST_F(Fetch, IntoAFileHostVariable) {
  one_column(SQL_BYTE, descriptor(2000, false, true));
  std::string v = pattern(2000);
  wire->queue(cat({chunks_of(v, 1024), code(12)}));
  std::string path = (dir / "out.bin").string();
  // The host area is blank-padded and its full size is passed, blanks included. The value must
  // land under the trimmed name, which is the one read back below.
  std::string area = path + "    ";
  short ind = 7;
  ASSERT_EQ(blob_fetch_into_file(row.data(), BLOB_DESC_WIRE_SIZE, area.data(),
                                 static_cast<int>(area.size()), &ind, SQL_BYTE, rt, &record),
            0);
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(tqtest::TempDir::read(path), v);
  // A new file is readable and writable by its owner alone.
  EXPECT_EQ(file_mode(path), 0600u);

  std::string long_name(129, 'x');
  // An empty name, one of blanks only and one of 129 characters all fail with -466. No reply is
  // queued for them, since the name is rejected before the value is fetched.
  for (const std::string& bad : {std::string(""), std::string("   "), long_name}) {
    sql_clear_sqlca(rt);
    EXPECT_EQ(blob_fetch_into_file(row.data(), BLOB_DESC_WIRE_SIZE, bad.c_str(), 0, &ind, SQL_BYTE,
                                   rt, &record),
              -466);
  }
}

TEST_F(Fetch, AFileThatCannotBeOpenedLosesNothing) {
  one_column(SQL_BYTE, descriptor(5));
  // The directories "no" and "dir" do not exist, so the open fails whatever the user's permissions
  // are.
  std::string path = (dir / "no" / "dir" / "f").string();
  blob_locator loc = named_locator(SQL_BYTE, path.c_str());
  short ind = 0;
  EXPECT_EQ(fetch(&loc, &ind), -461);
  // Nothing was asked for, so the stream is as it was: the next fetch works.
  EXPECT_TRUE(wire->sent.empty());
  sql_clear_sqlca(rt);
  // The same row is fetched again with a usable name; a request left over from the failure would
  // have put the replies out of step.
  wire->queue(cat({chunk("hello"), chunk(""), code(12)}));
  std::string good = (dir / "good").string();
  blob_locator ok = named_locator(SQL_BYTE, good.c_str());
  EXPECT_EQ(fetch(&ok, &ind), 0);
  EXPECT_EQ(tqtest::TempDir::read(good), "hello");
}

TEST_F(Fetch, AFailingWriteSkipsTheRestAndKeepsTheStreamInStep) {
  one_column(SQL_BYTE, descriptor(3000));
  std::string v = pattern(3000);
  wire->queue(cat({chunks_of(v, 1024), code(12)}));
  CallbackStore s;
  // The first chunk is stored, the second write returns -7, and the third chunk must still be read
  // off the stream though nothing is written any more.
  s.fail_write = 2;
  blob_locator loc = callback_locator(SQL_BYTE, &s);
  short ind = 0;
  EXPECT_EQ(fetch(&loc, &ind), -455);
  EXPECT_EQ(sqlca.sqlerrd[1], 0);
  EXPECT_EQ(s.closes, 1);
  // Unread bytes here would be taken for the start of the next reply.
  EXPECT_TRUE(wire->reply_consumed());
  EXPECT_EQ(rt->reply_pending, 0);

  // An open file that takes no bytes: -464, likewise in step.
  int full = open("/dev/full", O_WRONLY);
  if (full >= 0) {
    sql_clear_sqlca(rt);
    wire->queue(cat({chunks_of(v, 1024), code(12)}));
    blob_locator f = open_file_locator(SQL_BYTE, full);
    EXPECT_EQ(fetch(&f, &ind), -464);
    EXPECT_TRUE(wire->reply_consumed());
    close(full);
  }
}

TEST_F(Fetch, ErrorAndProtocolReplies) {
  one_column(SQL_BYTE, descriptor(3));
  // An error from the server keeps its own code, even when it follows a complete value, as -201
  // does. Replies that break the protocol give -408: an unexpected code in place of the value (57)
  // or after it (99), a chunk length of -2, or a stream that just stops.
  struct Case {
    Bytes reply;
    int code;
    bool consumed;
  } cases[] = {
      {cat({error_reply(-243, -104, "no row"), code(12)}), -243, true},
      {cat({code(57)}), -408, true},
      {cat({code(39), be16(-2)}), -408, true},
      {cat({chunk("abc"), chunk(""), error_reply(-201, 0, "x"), code(12)}), -201, true},
      {cat({chunk("abc"), chunk(""), code(99)}), -408, true},
      {cat({chunk("abc")}), -408, true},  // the reply stops: the receive fails
  };
  for (const Case& c : cases) {
    sql_clear_sqlca(rt);
    // The reply is replaced and the read position put back to 0, so nothing a case leaves unread
    // can reach the next one.
    wire->reply = c.reply;
    wire->read_at = 0;
    // A fresh store for each case makes its close count start at 0.
    CallbackStore s;
    blob_locator loc = callback_locator(SQL_BYTE, &s);
    short ind = 0;
    EXPECT_EQ(fetch(&loc, &ind), c.code);
    EXPECT_EQ(s.closes, 1) << c.code;  // the locator is closed on every way out
    if (c.consumed) {
      EXPECT_TRUE(wire->reply_consumed()) << c.code;
    }
  }
  // A column of another length than a descriptor is a protocol error.
  sql_clear_sqlca(rt);
  blob_locator loc = memory_locator(SQL_BYTE);
  short ind = 0;
  EXPECT_EQ(blob_fetch_into_locator(row.data(), 40, &loc, &ind, rt, &record), -408);
}

// Every kind of locator: a value sent from it comes back into it unchanged.
TEST_F(Fetch, EachKindRoundTrips) {
  // 4500 bytes do not fit in one 1024-byte chunk, so each kind has to carry on over several reads
  // and writes.
  std::string v = pattern(4500);
  std::string path = (dir / "rt.bin").string();
  auto in = dir.write("in.bin", v);
  std::string in_name = in.string();
  int in_fd = open(in_name.c_str(), O_RDONLY);
  int out_fd = open((dir / "out.bin").string().c_str(), O_RDWR | O_CREAT, 0600);
  CallbackStore store;
  store.data = v;
  // Senders and receivers list the kinds in the same order, so index k pairs two of one kind.
  blob_locator senders[] = {memory_locator(SQL_BYTE, v.data(), 4500),
                            named_locator(SQL_BYTE, in_name.c_str()),
                            open_file_locator(SQL_BYTE, in_fd), callback_locator(SQL_BYTE, &store)};
  // The helper leaves value_size at -1, but a value sent from memory needs its real length.
  senders[0].value_size = 4500;
  CallbackStore back;
  blob_locator receivers[] = {memory_locator(SQL_BYTE), named_locator(SQL_BYTE, path.c_str()),
                              open_file_locator(SQL_BYTE, out_fd),
                              callback_locator(SQL_BYTE, &back)};
  for (int k = 0; k < 4; k++) {
    wire->sent.clear();
    ASSERT_EQ(blob_send_locator(&senders[k], rt), 0);
    // The server echoes the chunks the client sent.
    one_column(SQL_BYTE, descriptor(4500));
    // The reply has to be built before sent is cleared two lines down. What was sent already ends
    // with the empty chunk, so only the closing code 12 is added.
    wire->reply = cat({wire->sent, code(12)});
    wire->read_at = 0;
    wire->sent.clear();
    short ind = 9;
    ASSERT_EQ(fetch(&receivers[k], &ind), 0) << k;
    EXPECT_EQ(ind, 0);
    EXPECT_EQ(receivers[k].value_size, 4500) << k;
  }
  EXPECT_EQ(std::string(receivers[0].buffer, 4500), v);
  EXPECT_EQ(tqtest::TempDir::read(path), v);
  EXPECT_EQ(tqtest::TempDir::read(dir / "out.bin"), v);
  EXPECT_EQ(back.data, v);
  // Only the memory receiver was given a buffer by the runtime; the two descriptors belong to the
  // test and are closed here.
  release(receivers[0]);
  close(in_fd);
  close(out_fd);
}

// Through the runtime's row move once the fetch is installed.
TEST_F(Fetch, InstalledIntoTheRowMove) {
  // A copy is kept because blob_install changes the shared table. The checks below are EXPECTs,
  // which do not leave the test early, so the restore on the last line is reached.
  sql_runtime_ops saved = *sql_runtime_ops_get();
  blob_install();
  one_column(SQL_TEXT, descriptor(4));
  wire->queue(cat({chunk("text"), chunk(""), code(12)}));
  blob_locator loc = memory_locator(SQL_TEXT);
  short ind = 3;
  sqlvar host{};
  host.type = SQL_HOST_LOCATOR;
  host.data = reinterpret_cast<char*>(&loc);
  host.indicator = &ind;
  // The row move has to pick the blob fetch from the host type; nothing in this test calls it
  // directly.
  EXPECT_EQ(sql_row_to_hosts(&record, 1, &host, nullptr, 0, 0, 0, 0, rt), 0);
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(std::string(loc.buffer, 4), "text");
  release(loc);

  // A file-name host variable goes into its file.
  wire->queue(cat({chunk("file"), chunk(""), code(12)}));
  std::string path = (dir / "116").string();
  // The host area must be writable and end in a NUL, hence the vector; host.length counts that NUL
  // too.
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  host.type = SQL_HOST_FILENAME;
  host.data = name.data();
  host.length = static_cast<short>(name.size());
  EXPECT_EQ(sql_row_to_hosts(&record, 1, &host, nullptr, 0, 0, 0, 0, rt), 0);
  EXPECT_EQ(tqtest::TempDir::read(path), "file");
  sql_runtime_set_ops(&saved);
}

// The array pass runs in a fixed order over one record: blob_array_count settles the NULLs,
// blob_array_request asks for the other values in one message, blob_array_read takes them in row
// order and blob_array_end reads what is left of the reply. The record points into cols and
// buffer.
class FetchArray : public BlobTest {
 protected:
  // Rows of (INTEGER, BYTE) with the given descriptors.
  void rows_of(const std::vector<Bytes>& descs) {
    cols.assign(2, sql_column_desc{});
    cols[0].type = SQL_INTEGER;
    cols[0].length = 4;
    cols[0].start = 0;
    cols[1].type = SQL_BYTE;
    cols[1].length = BLOB_DESC_WIRE_SIZE;
    cols[1].start = 4;
    buffer.clear();
    for (const Bytes& d : descs) {
      // The INTEGER takes the first 4 bytes of each row, so the descriptor begins at offset 4 and
      // row n at n times tuple_size.
      buffer.insert(buffer.end(), {0, 0, 0, 1});
      buffer.insert(buffer.end(), d.begin(), d.end());
    }
    record = sql_stmt{};
    record.server_id = 4;
    record.columns = cols.data();
    record.column_count = 2;
    record.tuple_size = 4 + BLOB_DESC_WIRE_SIZE;
    record.fetch_buffer = reinterpret_cast<char*>(buffer.data());
    record.fetch_buffer_size = static_cast<short>(buffer.size());
    record.current_row = record.fetch_buffer;
  }
  std::vector<sql_column_desc> cols;
  Bytes buffer;
  sql_stmt record{};
};

TEST_F(FetchArray, CountRequestReadAndEnd) {
  rows_of({descriptor(3), descriptor(0, true), descriptor(2000)});
  blob_locator locs[3] = {memory_locator(SQL_BYTE), memory_locator(SQL_BYTE),
                          memory_locator(SQL_BYTE)};
  short inds[3] = {9, 9, 9};
  int32_t numbers[3];
  std::vector<sqlvar> vars(2);
  vars[0].type = SQL_HOST_LONG;
  vars[0].data = reinterpret_cast<char*>(numbers);
  vars[1].type = SQL_HOST_LOCATOR;
  vars[1].data = reinterpret_cast<char*>(locs);
  vars[1].indicator = inds;
  sql_host_list outputs{2, vars.data()};
  // Counts the values still to be fetched: of three rows the middle one is NULL, which gives 2.
  // Its indicator and NULL word are set already in this step.
  EXPECT_EQ(blob_array_count(&record, &outputs, 3), 2);
  EXPECT_EQ(inds[0], 0);
  EXPECT_EQ(inds[1], -1);
  EXPECT_EQ(locs[1].null_word, -1);

  ASSERT_EQ(blob_array_request(&record, 3, &outputs, nullptr, rt), 0);
  // The NULL row is not asked for, and unlike the single fetch no code 4 with the cursor's id
  // comes first.
  EXPECT_EQ(wire->sent, cat({code(38), descriptor(3), code(38), descriptor(2000), code(12)}));

  std::string big = pattern(2000);
  // The reply holds two values for three rows; the read must pass over row 1 without taking a
  // chunk for it, or the large value would land in the wrong locator.
  wire->queue(cat({chunk("abc"), chunk(""), chunks_of(big, 1024), code(10), code(12)}));
  ASSERT_EQ(blob_array_read(&record, 3, &outputs, nullptr, 0, 1, rt), 0);
  ASSERT_EQ(blob_array_end(rt, &record), 0);
  EXPECT_TRUE(wire->reply_consumed());
  EXPECT_EQ(std::string(locs[0].buffer, 3), "abc");
  EXPECT_EQ(std::string(locs[2].buffer, 2000), big);
  EXPECT_EQ(inds[2], 0);
  EXPECT_TRUE(record.open_options & STMT_OPEN_SERVER_CLOSED);
  for (blob_locator& l : locs) release(l);
}

TEST_F(FetchArray, ACutValueWarnsAndANullWithoutIndicatorFails) {
  rows_of({descriptor(200), descriptor(0, true)});
  // With fixed buffers of 100 bytes, the 200-byte value is cut with a warning here, where a single
  // fetch into such a buffer fails with -451.
  char small[2][100];
  blob_locator locs[2] = {memory_locator(SQL_BYTE, small[0], 100),
                          memory_locator(SQL_BYTE, small[1], 100)};
  std::vector<sqlvar> vars(2);
  int32_t numbers[2];
  vars[0].type = SQL_HOST_LONG;
  vars[0].data = reinterpret_cast<char*>(numbers);
  // No indicator is set for this column, so the NULL in the second row has nowhere to be reported
  // and gives -467.
  vars[1].type = SQL_HOST_LOCATOR;
  vars[1].data = reinterpret_cast<char*>(locs);
  sql_host_list outputs{2, vars.data()};
  EXPECT_EQ(blob_array_count(&record, &outputs, 2), 1);
  wire->queue(cat({chunks_of(pattern(200), 1024), code(12)}));
  EXPECT_EQ(blob_array_read(&record, 2, &outputs, nullptr, 1, 1, rt), -467);
  EXPECT_EQ(sqlca.sqlwarn[1], 'W');
  EXPECT_EQ(locs[0].null_word, 200);
  // The end still reads the reply to its last byte and returns the earlier error instead of hiding
  // it behind a 0.
  EXPECT_EQ(blob_array_end(rt, &record), -467);
  EXPECT_TRUE(wire->reply_consumed());
}

TEST_F(FetchArray, HostEntriesThatCannotTakeABlob) {
  rows_of({descriptor(3)});
  char name[20] = "f";
  int32_t n = 0;
  // A locator entry without data gives -402, a file name -999 and a plain integer -608. Each is
  // refused before a byte is sent, so the stream stays usable.
  struct Case {
    short type;
    char* data;
    int code;
  } cases[] = {{SQL_HOST_LOCATOR, nullptr, -402},
               {SQL_HOST_FILENAME, name, -999},
               {SQL_HOST_LONG, reinterpret_cast<char*>(&n), -608}};
  for (const Case& c : cases) {
    sql_clear_sqlca(rt);
    wire->sent.clear();
    std::vector<sqlvar> vars(2);
    vars[0].type = SQL_HOST_LONG;
    vars[0].data = reinterpret_cast<char*>(&n);
    vars[1].type = c.type;
    vars[1].data = c.data;
    sql_host_list outputs{2, vars.data()};
    EXPECT_EQ(blob_array_request(&record, 1, &outputs, nullptr, rt), c.code);
    EXPECT_TRUE(wire->sent.empty());
  }
}

}  // namespace
}  // namespace sqltest
