// The front end's message reader, reply writer and value forms against
// byte vectors written by hand from the formats, and the SQL protocol of
// one association over in-memory bytes: golden replies, every split of a
// request into receive buffers, and every truncation.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/types/decimal.h"
#include "base/types/typed_value.h"
#include "server/front/front_errors.h"
#include "server/front/sql_protocol.h"
#include "server/front/wire_stream.h"
#include "server/front/wire_values.h"
#include "sql/host_values.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tqs::front;

// The conversions run as the server runs them (set up once main runs).
class ServerLocale : public ::testing::Environment {
 public:
  void SetUp() override { use_server_value_locale(); }
};
::testing::Environment* const kLocale = ::testing::AddGlobalTestEnvironment(new ServerLocale);
using tqs::ColumnDesc;
using tqs::Row;
using tqs::Value;

std::string B(std::initializer_list<int> v) {
  std::string s;
  for (int x : v) s += static_cast<char>(x);
  return s;
}

std::string s16(int v) { return B({(v >> 8) & 0xFF, v & 0xFF}); }
std::string s32(int32_t v) {
  auto u = static_cast<uint32_t>(v);
  return B({static_cast<int>(u >> 24), static_cast<int>((u >> 16) & 0xFF),
            static_cast<int>((u >> 8) & 0xFF), static_cast<int>(u & 0xFF)});
}
std::string counted(const std::string& s) {
  return s16(static_cast<int>(s.size())) + s + (s.size() & 1 ? std::string(1, '\0') : "");
}

// ---- reader and writer ------------------------------------------------------------

TEST(WireReader, ValuesAcrossEverySplit) {
  std::string bytes = s16(-1) + s16(0x7FFF) + s32(-2) + counted("abcde") + counted("") + B({9});
  for (size_t piece = 0; piece <= bytes.size(); ++piece) {
    BlockSource src(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), piece);
    WireReader r(src);
    EXPECT_EQ(r.get_short(), -1) << piece;
    EXPECT_EQ(r.get_ushort(), 0x7FFF);
    EXPECT_EQ(r.get_long(), -2);
    EXPECT_EQ(r.get_counted(), "abcde");  // 2 + 5 + 1 bytes
    EXPECT_EQ(r.get_counted(), "");       // 2 bytes
    uint8_t last = 0;
    r.get_bytes(&last, 1);
    EXPECT_EQ(last, 9);
    EXPECT_THROW(r.get_short(), WireError);
  }
}

TEST(WireReader, UnsignedAndSignedOfTheSameBytes) {
  std::string bytes = B({0xFF, 0xFF, 0xFF, 0xFF});
  BlockSource src(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  WireReader r(src);
  EXPECT_EQ(r.get_ushort(), 65535);
  EXPECT_EQ(r.get_short(), -1);
}

TEST(WireReader, LyingLengthAndLimit) {
  // A length of 60000 with 6 bytes behind it: the read fails at the end of
  // the input, having held no more than what came.
  std::string bytes = s16(60000) + "select";
  BlockSource src(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  WireReader r(src);
  try {
    r.get_counted();
    FAIL();
  } catch (const WireError& e) {
    EXPECT_EQ(e.fault, WireFault::Closed);
  }
  std::string big = s16(100) + std::string(100, 'x');
  BlockSource src2(reinterpret_cast<const uint8_t*>(big.data()), big.size());
  WireReader r2(src2);
  r2.set_limit(50);
  try {
    r2.get_counted();
    FAIL();
  } catch (const WireError& e) {
    EXPECT_EQ(e.fault, WireFault::TooLarge);
  }
}

TEST(WireWriter, PaddingAndBuffersInOrder) {
  StringSink sink;
  WireWriter w(sink, 4);  // tiny buffers: a message goes out in pieces
  w.put_counted(std::string("abcde"));
  w.put_short(-2);
  w.put_long(0x01020304);
  w.put_counted(std::string());
  w.put_padded("x", 1);
  w.flush();
  EXPECT_EQ(sink.out, counted("abcde") + s16(-2) + s32(0x01020304) + s16(0) + B({'x', 0}));
}

// ---- stored forms ---------------------------------------------------------------------

struct StoredCase {
  const char* what;
  int coltype, collength;
  Value v;
  std::string bytes;
};

TEST(StoredForms, GoldenBytesOfEveryType) {
  const StoredCase cases[] = {
      {"smallint", 1, 2, Value::integer(513), B({0x02, 0x01})},
      {"smallint null", 1, 2, Value::null(), B({0x80, 0x00})},
      {"integer", 2, 4, Value::integer(-2), B({0xFF, 0xFF, 0xFF, 0xFE})},
      {"integer null", 2, 4, Value::null(), B({0x80, 0, 0, 0})},
      {"serial", 6, 4, Value::integer(300), B({0, 0, 0x01, 0x2C})},
      {"date", 7, 4, Value::integer(1), B({0, 0, 0, 1})},
      {"float", 3, 8, Value::real(1.5), B({0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
      {"smallfloat", 4, 4, Value::real(1.5), B({0, 0, 0xC0, 0x3F})},
      {"char", 0, 5, Value::text("ab"), "ab   "},
      {"char null", 0, 3, Value::null(), B({0, ' ', ' '})},
      {"varchar", 13, 10, Value::text("abc"), B({3, 'a', 'b', 'c'}) + std::string(7, '\0')},
      {"decimal(5,2)", 5, 0x0502, Value::text("12.5"), B({0xC1, 0x0C, 0x32, 0x00})},
      {"decimal(5,2) from a real", 5, 0x0502, Value::real(12.5), B({0xC1, 0x0C, 0x32, 0x00})},
      {"money(6,2) negative", 8, 0x0602, Value::text("-1.25"), B({0x3E, 0x62, 0x4B, 0x00})},
      {"datetime year to second", 10, 0x0E0A, Value::text("2024-01-02 03:04:05"),
       B({0xC7, 0x14, 0x18, 0x01, 0x02, 0x03, 0x04, 0x05})},
  };
  for (const StoredCase& c : cases) {
    std::vector<ColumnDesc> cols = {{"c", c.coltype, c.collength}};
    ASSERT_EQ(tuple_size(cols), static_cast<int>(c.bytes.size())) << c.what;
    std::string out(c.bytes.size(), '\x55');
    ASSERT_EQ(row_to_stored(Row{c.v}, cols, reinterpret_cast<uint8_t*>(out.data()), nullptr), 0)
        << c.what;
    EXPECT_EQ(out, c.bytes) << c.what;
    // And back, as an insert cursor's row brings it.
    bool blob = true;
    Value back = stored_to_engine(reinterpret_cast<const uint8_t*>(out.data()), out.size(),
                                  c.coltype, c.collength, &blob);
    EXPECT_FALSE(blob);
    EXPECT_EQ(back.is_null(), c.v.is_null()) << c.what;
  }
}

TEST(StoredForms, ValuesComeBackAsTheyWent) {
  struct Case {
    int coltype, collength;
    Value v;
    std::string want;  // the engine value's text after the round trip
  } cases[] = {
      {1, 2, Value::integer(-32767), "-32767"},
      {2, 4, Value::integer(2147483647), "2147483647"},
      {5, 0x1002, Value::text("12345678901234.56"), "12345678901234.56"},
      {5, 0x0A00, Value::text("-1000"), "-1000"},
      {5, 0x0505, Value::text("0.00125"), "0.00125"},
      {0, 4, Value::text("ab"), "ab"},
      {13, 8, Value::text(""), ""},
      {10, 0x0E0A, Value::text("1999-12-31 23:59:59"), "1999-12-31 23:59:59"},
      {14, 0x0648, Value::text("12 10:30"), "12 10:30"},
  };
  for (const Case& c : cases) {
    std::vector<ColumnDesc> cols = {{"c", c.coltype, c.collength}};
    std::string out(static_cast<size_t>(tuple_size(cols)), '\0');
    ASSERT_EQ(row_to_stored(Row{c.v}, cols, reinterpret_cast<uint8_t*>(out.data()), nullptr), 0)
        << c.want;
    bool blob = false;
    Value back = stored_to_engine(reinterpret_cast<const uint8_t*>(out.data()), out.size(),
                                  c.coltype, c.collength, &blob);
    EXPECT_EQ(back.str(), c.want);
  }
}

// The insert-rows form that decodes into one value again and again gives
// the same values as the one that makes a new value each time.
TEST(StoredForms, DecodingIntoAValueKeptForEveryRowGivesTheSameValues) {
  struct Case {
    int coltype, collength;
    Value v;
  } cases[] = {
      {0, 30, Value::text("a long char value of 25 ch")},
      {0, 30, Value::text("short  ")},
      {0, 3, Value::null()},
      {13, 60, Value::text("a varchar value longer than fifteen  ")},
      {13, 8, Value::text("")},
      {13, 8, Value::null()},
      {5, 0x1002, Value::text("-12345678901234.56")},
      {5, 0x0A00, Value::null()},
      {2, 4, Value::integer(7)},
      {3, 8, Value::real(0.25)},
      {0, 30, Value::text("x")},
  };
  Value kept = Value::text(std::string(100, 'z'));
  for (const Case& c : cases) {
    std::vector<ColumnDesc> cols = {{"c", c.coltype, c.collength}};
    std::string out(static_cast<size_t>(tuple_size(cols)), '\0');
    ASSERT_EQ(row_to_stored(Row{c.v}, cols, reinterpret_cast<uint8_t*>(out.data()), nullptr), 0);
    const auto* p = reinterpret_cast<const uint8_t*>(out.data());
    bool blob = true, blob_into = true;
    Value fresh = stored_to_engine(p, out.size(), c.coltype, c.collength, &blob);
    stored_to_engine(p, out.size(), c.coltype, c.collength, &blob_into, kept);
    EXPECT_EQ(blob, blob_into);
    EXPECT_EQ(kept.kind, fresh.kind) << fresh.str();
    EXPECT_EQ(kept.s, fresh.s);
    EXPECT_EQ(kept.i, fresh.i);
    EXPECT_EQ(kept.d, fresh.d);
  }
}

TEST(StoredForms, ByteAndTextCarryADescriptor) {
  std::vector<ColumnDesc> cols = {{"t", 12, 56}, {"b", 11, 56}};
  std::string out(112, '\x55');
  int calls = 0;
  ASSERT_EQ(row_to_stored(Row{Value::text("hello"), Value::null()}, cols,
                          reinterpret_cast<uint8_t*>(out.data()),
                          [&](const Value& v, int col, blob_desc& d) {
                            ++calls;
                            EXPECT_EQ(col, 0);
                            d.body[0] = 77;
                            d.body[2] = static_cast<int32_t>(v.s.size());
                          }),
            0);
  EXPECT_EQ(calls, 1);
  // Third int (bytes 12..15 of the descriptor): the size; fourth short
  // (bytes 34..35): the NULL bit.
  EXPECT_EQ(out.substr(4, 4), s32(77));
  EXPECT_EQ(out.substr(12, 4), s32(5));
  EXPECT_EQ(out.substr(34, 2), s16(0));
  EXPECT_EQ(out.substr(56 + 34, 2), s16(1));
}

TEST(DecimalText, ExactDigits) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {{"0", "0"},
               {"12.50", "12.5"},
               {"-0.001", "-0.001"},
               {"1000", "1000"},
               {"99999999999999.99", "99999999999999.99"},
               {"1e20", "100000000000000000000"},
               {"-5e-60", "-0.000000000000000000000000000000000000000000000000000000000005"},
               {"123456789012345678901234567890.12", "123456789012345678901234567890.12"},
               {"-1e100", "-1" + std::string(100, '0')},
               {"1e-100", "0." + std::string(99, '0') + "1"}};
  for (const Case& c : cases) {
    decimal_value d;
    ASSERT_EQ(decimal_from_text(c.in, static_cast<int>(std::string(c.in).size()), &d), 0) << c.in;
    EXPECT_EQ(decimal_text(d), c.out) << c.in;
  }
  decimal_value n;
  decimal_set_null(&n);
  EXPECT_EQ(decimal_text(n), "");
}

// ---- bind values as the runtime writes them ------------------------------------------

TEST(BindItems, WhatTheRuntimeWritesReadsBack) {
  struct Case {
    const char* what;
    typed_value v;
    std::string wire;  // by hand: type, indicator, length word, value
    std::string want;  // the engine value's text, "NULL" for none
  };
  auto integer = [](int t, int32_t n) {
    typed_value v;
    value_init(&v, t);
    v.indicator = 0;
    v.v.integer = n;
    return v;
  };
  typed_value text;
  value_init(&text, SQL_CHAR);
  text.indicator = 0;
  text.v.text.ptr = "abc";
  text.v.text.len = 3;
  typed_value dec;
  value_init(&dec, SQL_DECIMAL);
  dec.indicator = 0;
  dec.length = 0x0502;
  decimal_from_text("12.5", 4, &dec.v.dec);
  typed_value dbl;
  value_init(&dbl, SQL_FLOAT);
  dbl.indicator = 0;
  dbl.v.dbl = 2.25;
  typed_value null_int;
  value_init(&null_int, SQL_INTEGER);
  const Case cases[] = {
      {"integer", integer(SQL_INTEGER, 7), s16(2) + s16(0) + s16(0) + s32(7), "7"},
      {"smallint", integer(SQL_SMALLINT, -3), s16(1) + s16(0) + s16(0) + s16(-3), "-3"},
      {"date", integer(SQL_DATE, 45000), s16(7) + s16(0) + s16(0) + s32(45000), "45000"},
      {"char", text, s16(0) + s16(0) + s16(0) + counted("abc"), "abc"},
      {"decimal", dec, s16(5) + s16(0) + s16(0x0502) + counted(B({0xC1, 0x0C, 0x32})), "12.5"},
      {"float", dbl, s16(3) + s16(0) + s16(0) + B({0, 0, 0, 0, 0, 0, 0x02, 0x40}), "2.25"},
      {"null", null_int, s16(2) + s16(-1) + s16(0), "NULL"},
  };
  for (const Case& c : cases) {
    unsigned char buf[64];
    int n = sql_bind_item_encode(&c.v, 0, buf, sizeof buf);
    ASSERT_GT(n, 0) << c.what;
    std::string got(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    EXPECT_EQ(got, c.wire) << c.what;
    BlockSource src(buf, static_cast<size_t>(n));
    WireReader r(src);
    int type = -1;
    Value v = read_bind_item(r, &type);
    EXPECT_EQ(v.is_null() ? "NULL" : v.str(), c.want) << c.what;
    EXPECT_EQ(type, c.v.type & 0xFF);
  }
}

TEST(BindItems, BadDecimalIsGarbage) {
  std::string wire = s16(5) + s16(0) + s16(0x0502) + counted("");
  BlockSource src(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
  WireReader r(src);
  int type = 0;
  EXPECT_THROW(read_bind_item(r, &type), WireError);
}

// ---- the protocol of one association ---------------------------------------------------

class Protocol : public ::testing::Test {
 protected:
  Protocol() : store_(dir_.str() + "/data") {
    session_ = std::make_unique<tqs::Session>(store_, "dbo");
    EXPECT_EQ(session_->execute("create database g").sqlcode, 0);
    EXPECT_EQ(session_->execute("create table g (a smallint not null, b char(3))").sqlcode, 0);
    EXPECT_EQ(session_->execute("insert into g values (7, 'xy')").sqlcode, 0);
  }
  // Serves the requests in bytes (cut into pieces of the given size) and
  // returns every reply byte; *error gets whether a WireError ended it.
  std::string serve(const std::string& bytes, size_t piece = 0, bool* error = nullptr,
                    ProtocolSettings settings = {}) {
    BlockSource src(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), piece);
    StringSink sink;
    WireReader in(src);
    WireWriter out(sink, 64);
    SqlProtocol p(*session_, in, out, settings);
    bool failed = false;
    try {
      while (p.serve_request()) {
      }
    } catch (const WireError&) {
      failed = true;
    }
    if (error) *error = failed;
    return sink.out;
  }

  tqtest::TempDir dir_;
  tqs::ServerStore store_;
  std::unique_ptr<tqs::Session> session_;
};

const std::string kPrepare =
    s16(2) + s16(0) + counted("select a, b from g") + s16(22) + s16(49) + s16(12);
const std::string kDescribe = s16(8) + s16(2) + s16(1) + s32(0) +       // SELECT, id 1, cost
                              s16(5) + s16(2) + s16(4) +                // tuple, columns, names
                              s16(0) + s16(0) + s16(0x0101) + s16(2) +  // a: NOT NULL SMALLINT
                              s16(2) + s16(2) + s16(0) + s16(3) +       // b: CHAR(3)
                              std::string("a\0b\0", 4) + s16(12);
const std::string kOpenFetch = s16(4) + s16(1) + s16(3) + counted("c1") + s16(6) + s16(12) +
                               s16(4) + s16(1) + s16(9) + s16(4096) + s16(12);
const std::string kRows = s16(12) +                                                  // open
                          s16(14) + s16(0) + s16(5) + B({0, 7, 'x', 'y', ' ', 0}) +  // the row
                          s16(15) + s16(0) + s32(1) + s32(0) + s32(0) + s16(12);

TEST_F(Protocol, GoldenDescribeAndRows) { EXPECT_EQ(serve(kPrepare), kDescribe); }

TEST_F(Protocol, GoldenFetchAfterPrepare) {
  EXPECT_EQ(serve(kPrepare + kOpenFetch), kDescribe + kRows);
}

TEST_F(Protocol, EverySplitGivesTheSameReplies) {
  std::string all = kPrepare + kOpenFetch;
  for (size_t piece = 1; piece <= all.size(); ++piece)
    EXPECT_EQ(serve(all, piece), kDescribe + kRows) << piece;
}

TEST_F(Protocol, EveryTruncationEndsInAWireErrorAndAnswersNothingCut) {
  std::string all = kPrepare + kOpenFetch;
  for (size_t cut = 1; cut < all.size(); ++cut) {
    bool error = false;
    std::string got = serve(all.substr(0, cut), 0, &error);
    EXPECT_TRUE(error) << cut;
    // A request cut short gets no reply at all.
    if (cut < kPrepare.size()) EXPECT_EQ(got, "") << cut;
    else EXPECT_EQ(got.substr(0, kDescribe.size()), kDescribe) << cut;
  }
}

TEST_F(Protocol, GoldenScrollFetchRowsThenPosition) {
  std::string rq = kPrepare + s16(4) + s16(1) + s16(24) + s16(6) + s16(12) + s16(4) + s16(1) +
                   s16(23) + s16(6) + s32(1) + s16(100) + s16(12);
  std::string want = kDescribe + s16(12) + s16(14) + s16(0) + s16(5) +
                     B({0, 7, 'x', 'y', ' ', 0}) +  // the row
                     s16(25) + s32(1) + s16(12);    // then its number
  EXPECT_EQ(serve(rq), want);
}

TEST_F(Protocol, ErrorReplyAndTheRestOfTheRequestSkipped) {
  std::string rq = s16(2) + s16(0) + counted("select x from nosuch") + s16(22) + s16(49) + s16(12);
  std::string want = s16(13) + s16(-206) + s16(0) + s16(0) + counted("nosuch") + s16(12);
  EXPECT_EQ(serve(rq), want);
}

TEST_F(Protocol, InsertRowsStopAtTheFirstFailure) {
  // a is NOT NULL: the second row (NULL smallint) fails; one row went in.
  std::string rq = s16(2) + s16(2) + counted("insert into g values (?, ?)") + s16(22) + s16(12) +
                   s16(4) + s16(1) + s16(6) + s16(12) + s16(4) + s16(1) + s16(17) + s16(5) +
                   s16(3) + B({0, 8, 'a', 'b', 'c', 0}) + B({0x80, 0, 'd', 'e', 'f', 0}) +
                   B({0, 9, 'g', 'h', 'i', 0}) + s16(12);
  std::string got = serve(rq);
  // The rows reply: 18, the count, then the body of an error reply (the
  // NOT NULL refusal), with no code 13 of its own.
  size_t at = got.find(s16(18) + s32(1) + s16(-391));
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(got.find(s16(13)), std::string::npos);
  EXPECT_EQ(session_->execute("select a from g where a > 7").rows.size(), 1u);
}

TEST_F(Protocol, ABindValueOfNoValidTextIsAnErrorReply) {
  // A DATETIME YEAR TO SECOND with 15 as its exponent (more digits than
  // the qualifier holds): read whole, refused, and the association goes on.
  std::string rq = s16(2) + s16(1) + counted("select a from g where a = ?") + s16(22) + s16(12) +
                   s16(4) + s16(1) + s16(5) + s16(1) + s16(10) + s16(0) + s16(0x0E0A) +
                   counted(B({0xCF, 0x14, 0x18, 0x01, 0x02, 0x03, 0x04, 0x05})) + s16(16) +
                   s16(12) + s16(53) + s16(12);
  bool error = true;
  std::string got = serve(rq, 0, &error);
  EXPECT_TRUE(error);  // only the end of the input ends it
  EXPECT_NE(got.find(s16(13) + s16(-1263)), std::string::npos);
  EXPECT_EQ(got.substr(got.size() - 14), s16(53) + counted("7.30.TC3") + s16(12));
}

TEST_F(Protocol, AnAssociationHoldsABoundedNumberOfStatements) {
  std::string one = s16(2) + s16(0) + counted("select a from g") + s16(12);
  std::string rq;
  for (int i = 0; i < 8193; ++i) rq += one;
  std::string got = serve(rq);
  // 8192 replies of a bare end, then the refusal of the next.
  std::string ends;
  for (int i = 0; i < 8192; ++i) ends += s16(12);
  EXPECT_EQ(got.substr(0, ends.size()), ends);
  EXPECT_EQ(got.substr(2 * 8192), s16(13) + s16(-406) + s16(0) + s16(0) + s16(0) + s16(12));
}

TEST_F(Protocol, AnInsertMessageCutShortInsertsNothing) {
  // The database has no log: only reading the whole message first keeps
  // its first rows out.
  std::string head = s16(2) + s16(2) + counted("insert into g values (?, ?)") + s16(22) + s16(12) +
                     s16(4) + s16(1) + s16(6) + s16(12);
  std::string rows = s16(4) + s16(1) + s16(17) + s16(5) + s16(3) + B({0, 20, 'a', 'b', 'c', 0}) +
                     B({0, 21, 'd', 'e', 'f', 0}) + B({0, 22, 'g'});
  bool error = false;
  serve(head + rows, 0, &error);
  EXPECT_TRUE(error);
  EXPECT_EQ(session_->execute("select a from g where a >= 20").rows.size(), 0u);
}

TEST_F(Protocol, VersionTransactionAndExit) {
  std::string rq = s16(53) + s16(12) + s16(84) + s16(12) + s16(56);
  EXPECT_EQ(serve(rq),
            s16(53) + counted("7.30.TC3") + s16(12) + s16(84) + s16(0) + s16(12) + s16(56));
}

TEST_F(Protocol, GoldenRedirection) {
  ProtocolSettings settings;
  settings.redirects["far"] = "srv2";
  std::string rq = s16(36) + counted("far") + s16(0) + s16(12);
  std::string want = s16(86) + counted("srv2") + counted("far") + s16(2) + s32(3) + s16(0) +
                     s16(0) + s16(15) + s16(0) + s32(0) + s32(0) + s32(0) + s16(12);
  EXPECT_EQ(serve(rq, 0, nullptr, settings), want);
}

TEST_F(Protocol, ErrorArgumentOfEngineTexts) {
  EXPECT_EQ(error_argument(-206, "The table zz is not in the database."), "zz");
  EXPECT_EQ(error_argument(-201, "A syntax error has occurred."), "");
  EXPECT_EQ(error_argument(-206, "something else"), "something else");
}

}  // namespace
