// The read-ahead of sequential cursors: after a fetch reply the protocol
// reads and encodes the cursor's next block of rows before it waits for the
// next request.  It must not show: every script of requests gets the same
// reply bytes from a copy of the database served without it, whatever the
// fetch sizes, closes, other cursors and statements in between, failures met
// while reading ahead, and splits of the requests into receive buffers.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "server/front/sql_protocol.h"
#include "server/front/wire_stream.h"
#include "server/front/wire_values.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tqs::front;

std::string s16(int v) {
  return std::string{static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}
std::string counted(const std::string& s) {
  return s16(static_cast<int>(s.size())) + s + (s.size() & 1 ? std::string(1, '\0') : "");
}

// Requests, each ended by its end-of-request code.  Statement ids are
// handed out 1, 2, ... in the order of the prepares.
std::string prepare(const std::string& sql) {
  return s16(2) + s16(0) + counted(sql) + s16(22) + s16(49) + s16(12);
}
std::string open(int id) {
  return s16(4) + s16(id) + s16(3) + counted("c" + std::to_string(id)) + s16(6) + s16(12);
}
std::string fetch(int id, int size) { return s16(4) + s16(id) + s16(9) + s16(size) + s16(12); }
std::string close(int id) { return s16(4) + s16(id) + s16(10) + s16(12); }
std::string execute(int id) { return s16(4) + s16(id) + s16(7) + s16(12); }
std::string fetch_one(int id) { return s16(4) + s16(id) + s16(16) + s16(12); }
const std::string kCommit = s16(19) + s16(12);
const std::string kVersion = s16(53) + s16(12);

// The tuple of r (integer, char(3), decimal(5,2)) is 4 + 3 + 4 = 11 bytes:
// a fetch of size 11 * k asks for k rows.
constexpr int kTuple = 11;
constexpr int kRows = 25;

class ReadAhead : public ::testing::Test {
 protected:
  struct Db {
    tqtest::TempDir dir;
    std::unique_ptr<tqs::ServerStore> store;
    std::unique_ptr<tqs::Session> session;
  };

  static void use_locale() { use_server_value_locale(); }

  // A database g with r of kRows rows (a = 1..kRows) and an empty table o;
  // the rows in bad get a decimal SQLite holds as text no DECIMAL reads.
  static std::unique_ptr<Db> make(const std::vector<int>& bad = {}) {
    use_locale();
    auto d = std::make_unique<Db>();
    d->store = std::make_unique<tqs::ServerStore>(d->dir.str() + "/data");
    d->session = std::make_unique<tqs::Session>(*d->store, "dbo");
    tqs::Session& s = *d->session;
    EXPECT_EQ(s.execute("create database g with log").sqlcode, 0);
    EXPECT_EQ(s.execute("create table r (a integer, b char(3), d decimal(5,2))").sqlcode, 0);
    EXPECT_EQ(s.execute("create table o (x integer)").sqlcode, 0);
    for (int i = 1; i <= kRows; ++i) {
      std::string v = std::to_string(i);
      EXPECT_EQ(s.execute("insert into r values (" + v + ", 'x" + v + "', " + v + ".25)").sqlcode,
                0);
    }
    if (!bad.empty()) {
      tqs::Result t = s.execute("select tabid from systables where tabname = 'r'");
      EXPECT_EQ(t.rows.size(), 1u);
      std::string table = "t" + std::to_string(t.rows.at(0).at(0).i);
      sqlite3* db = nullptr;
      EXPECT_EQ(sqlite3_open((d->dir.str() + "/data/g.tqdb").c_str(), &db), SQLITE_OK);
      for (int k : bad) {
        std::string sql =
            "update " + table + " set d = 'junk' where a = " + std::to_string(k) + ";";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      }
      sqlite3_close(db);
    }
    return d;
  }

  static std::string serve(Db& d, const std::string& bytes, bool ahead, size_t piece) {
    BlockSource src(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), piece);
    StringSink sink;
    WireReader in(src);
    WireWriter out(sink, 64);
    ProtocolSettings settings;
    settings.read_ahead = ahead;
    SqlProtocol p(*d.session, in, out, settings);
    try {
      while (p.serve_request()) {
      }
    } catch (const WireError&) {
    }
    return sink.out;
  }

  // The script's replies with read-ahead, checked against those without;
  // the database of each is made afresh.
  static std::string same(const std::string& script, const std::vector<int>& bad = {},
                          size_t piece = 0) {
    auto plain = make(bad);
    auto ahead = make(bad);
    std::string want = serve(*plain, script, false, piece);
    std::string got = serve(*ahead, script, true, piece);
    EXPECT_EQ(got, want);
    return got;
  }

  // Tuple messages in replies (code 14, no warnings, the tuple length).
  static size_t tuples(const std::string& replies) {
    std::string head = s16(14) + s16(0) + s16(kTuple);
    size_t n = 0;
    for (size_t at = replies.find(head); at != std::string::npos; at = replies.find(head, at + 1))
      ++n;
    return n;
  }
};

const std::string kSelect = prepare("select a, b, d from r");

TEST_F(ReadAhead, EveryFetchSizeGivesTheSameRepliesAndEveryRowOnce) {
  for (int per : {1, 2, 3, 4, 5, 7, 24, 25, 26, 100}) {
    std::string script = kSelect + open(1);
    for (int i = 0; i <= kRows / per + 2; ++i) script += fetch(1, kTuple * per);
    EXPECT_EQ(tuples(same(script)), static_cast<size_t>(kRows)) << per;
  }
  // A size below one row asks for one row.
  std::string tiny = kSelect + open(1);
  for (int i = 0; i < kRows + 2; ++i) tiny += fetch(1, 3);
  EXPECT_EQ(tuples(same(tiny)), static_cast<size_t>(kRows));
}

TEST_F(ReadAhead, ChangingSizesServeTheHeldRowsFirst) {
  // Larger, smaller and equal sizes after rows were read ahead.
  std::string script = kSelect + open(1) + fetch(1, kTuple * 4) + fetch(1, kTuple * 9) +
                       fetch(1, kTuple * 2) + fetch(1, kTuple) + fetch(1, kTuple * 3) +
                       fetch(1, kTuple * 20) + fetch(1, kTuple * 20);
  EXPECT_EQ(tuples(same(script)), static_cast<size_t>(kRows));
  // The end was met reading ahead: smaller fetches get the rows before it
  // without the end, the one that reaches it gets the end.
  std::string end = kSelect + open(1) + fetch(1, kTuple * 20);
  for (int i = 0; i < 4; ++i) end += fetch(1, kTuple * 2);
  EXPECT_EQ(tuples(same(end)), static_cast<size_t>(kRows));
}

TEST_F(ReadAhead, CloseDropsTheHeldRowsAndAReopenStartsAfresh) {
  std::string script = kSelect + open(1) + fetch(1, kTuple * 5) + close(1) + fetch(1, kTuple * 5) +
                       open(1) + fetch(1, kTuple * 5) + fetch(1, kTuple * 30);
  // 5, a refusal (the cursor is closed), then all 25 again.
  EXPECT_EQ(tuples(same(script)), static_cast<size_t>(5 + kRows));
  // Reopened without a close in between.
  std::string again = kSelect + open(1) + fetch(1, kTuple * 5) + open(1) + fetch(1, kTuple * 30);
  EXPECT_EQ(tuples(same(again)), static_cast<size_t>(5 + kRows));
}

TEST_F(ReadAhead, TwoCursorsInterleavedKeepTheirOwnRows) {
  std::string script = kSelect + prepare("select a, b, d from r where a > 10") + open(1) + open(2);
  for (int i = 0; i < 9; ++i) script += fetch(1, kTuple * 3) + fetch(2, kTuple * 2);
  EXPECT_EQ(tuples(same(script)), static_cast<size_t>(kRows + 15));
}

TEST_F(ReadAhead, StatementsBetweenFetchesKeepTheHeldRows) {
  std::string script = kSelect + prepare("insert into o values (1)") +
                       prepare("select count(*) from r") + prepare("select x from o") + open(1) +
                       fetch(1, kTuple * 4) + execute(2) + fetch(1, kTuple * 4) + fetch_one(3) +
                       fetch(1, kTuple * 4) + kVersion + fetch(1, kTuple * 4) + open(4) +
                       fetch(4, 100) + fetch(1, kTuple * 30);
  EXPECT_EQ(tuples(same(script)), static_cast<size_t>(kRows));
}

TEST_F(ReadAhead, AFetchThatDoesNotEndItsRequestDoesNotReadAhead) {
  // The rest of the request runs right after the fetch, as without it.
  std::string script = kSelect + open(1) + s16(4) + s16(1) + s16(9) + s16(kTuple * 4) + s16(53) +
                       s16(12) + s16(4) + s16(1) + s16(9) + s16(kTuple * 4) + s16(10) + s16(12) +
                       fetch(1, kTuple * 4);
  EXPECT_EQ(tuples(same(script)), 8u);
}

TEST_F(ReadAhead, TheSameStatementRunAgainDropsTheHeldRows) {
  // A singleton run or EXECUTE of the cursor's own statement ends its rows.
  std::string script = kSelect + open(1) + fetch(1, kTuple * 4) + fetch_one(1) +
                       fetch(1, kTuple * 4) + open(1) + fetch(1, kTuple * 4) + execute(1) +
                       fetch(1, kTuple * 4);
  same(script);
}

TEST_F(ReadAhead, CommitEndsACursorWithoutHoldAndKeepsOneWithHold) {
  std::string plain =
      kSelect + s16(35) + s16(12) + open(1) + fetch(1, kTuple * 4) + kCommit + fetch(1, kTuple * 4);
  same(plain);
  std::string hold = kSelect + s16(35) + s16(12) + s16(4) + s16(1) + s16(43) + s16(3) +
                     counted("h1") + s16(6) + s16(12) + fetch(1, kTuple * 4) + kCommit +
                     fetch(1, kTuple * 30);
  EXPECT_EQ(tuples(same(hold)), static_cast<size_t>(kRows));
}

TEST_F(ReadAhead, AFailureMetReadingAheadComesAtTheFetchThatReachesIt) {
  // Row k cannot be put in its stored form: the fetch that reaches it ends
  // with the error after the rows before it; the next fetch goes on behind it.
  for (int bad : {1, 4, 5, 9, 25}) {
    for (int per : {1, 4, 6, 30}) {
      std::string script = kSelect + open(1);
      for (int i = 0; i <= kRows / per + 3; ++i) script += fetch(1, kTuple * per);
      std::string got = same(script, {bad});
      EXPECT_EQ(tuples(got), static_cast<size_t>(kRows - 1)) << bad << " " << per;
      EXPECT_NE(got.find(s16(13)), std::string::npos) << bad << " " << per;
    }
  }
  // Smaller fetches after a failure was met: the rows before it first,
  // one fetch at a time, then the error.
  for (int bad : {5, 6, 7, 8}) {
    std::string script = kSelect + open(1) + fetch(1, kTuple * 4);
    for (int i = 0; i < 5; ++i) script += fetch(1, kTuple);
    script += fetch(1, kTuple * 30);
    same(script, {bad});
  }
  // Two failures in one block, and one right after another.
  std::string script = kSelect + open(1);
  for (int i = 0; i < 12; ++i) script += fetch(1, kTuple * 4);
  same(script, {6, 7, 8, 15});
}

TEST_F(ReadAhead, EverySplitOfTheRequestsGivesTheSameReplies) {
  std::string script = kSelect + open(1) + fetch(1, kTuple * 4) + fetch(1, kTuple * 7) + close(1) +
                       open(1) + fetch(1, kTuple * 30);
  for (size_t piece : {1, 2, 3, 5, 7, 11, 13, 64}) same(script, {9}, piece);
}

TEST_F(ReadAhead, ALostClientEndsTheAssociationWithRowsHeld) {
  // The input ends after the first fetch: the rows read ahead are dropped
  // with the association, and the replies up to there are the same.
  std::string script = kSelect + open(1) + fetch(1, kTuple * 4);
  for (size_t cut = script.size() - 4; cut <= script.size(); ++cut) same(script.substr(0, cut));
}

}  // namespace
