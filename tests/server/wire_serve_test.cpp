// tqserver serve end to end: a real server process on a free port, driven
// by the scripted client of tests/support (connect requests through the
// connectivity layer, SQL messages written byte by byte, replies decoded
// independently of the server's writer).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sqlite3.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "net/srv_lookup.h"
#include "platform/registry.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_registry.h"
#include "tests/support/test_server.h"
#include "tests/support/wire_client.h"

namespace {

using tqtest::ConnectOptions;
using tqtest::Msg;
using tqtest::Reply;
using tqtest::TestServer;
using tqtest::TestServerOptions;
using tqtest::WireClient;

std::string be32(int32_t v) { return Msg().s32(v).str(); }

// CHAR(n) in its stored form: the text, blanks to n.
std::string char_field(const std::string& s, size_t n) {
  std::string o = s.substr(0, n);
  o.resize(n, ' ');
  return o;
}

int32_t int_at(const std::string& row, size_t at) {
  uint32_t u = 0;
  for (size_t i = at; i < at + 4; ++i) u = (u << 8) | static_cast<unsigned char>(row[i]);
  return static_cast<int32_t>(u);
}

class Serve : public ::testing::Test {
 protected:
  ConnectOptions login() const {
    ConnectOptions o;
    o.user = server.user();
    o.password = server.password();
    return o;
  }
  // A client connected to the server with a database made for the test.
  void open_db(WireClient& c, const std::string& db = "wdb", const std::string& log = " with log") {
    ASSERT_EQ(c.connect(server.tcp_address(), login()), 0);
    Reply r = c.exec_text("create database " + db + log);
    ASSERT_TRUE(r.complete);
    ASSERT_EQ(r.sqlcode, 0) << r.message;
  }
  void exec_ok(WireClient& c, const std::string& sql) {
    Reply r = c.exec_text(sql);
    ASSERT_TRUE(r.complete) << sql;
    ASSERT_EQ(r.sqlcode, 0) << sql << ": " << r.message;
  }
  // All rows of a query, through a cursor with the given fetch size.
  std::vector<std::string> select_all(WireClient& c, const std::string& sql, int fetch = 4096) {
    Reply d = c.prepare(sql);
    EXPECT_EQ(d.sqlcode, 0) << d.message;
    Reply o = c.request(Msg().id(d.stmt_id).code(3).counted("cur1").code(6).end());
    EXPECT_EQ(o.sqlcode, 0) << o.message;
    std::vector<std::string> rows;
    for (int guard = 0; guard < 10000; ++guard) {
      Reply f = c.request(Msg().id(d.stmt_id).code(9).s16(fetch).end());
      EXPECT_TRUE(f.complete);
      EXPECT_EQ(f.sqlcode, 0) << f.message;
      rows.insert(rows.end(), f.rows.begin(), f.rows.end());
      if (f.done || !f.complete || f.sqlcode != 0) break;
    }
    c.request(Msg().id(d.stmt_id).code(10).code(11).end());
    return rows;
  }

  TestServer server;
};

TEST_F(Serve, ConnectsInBothFormsAndExchangesVersionAndExit) {
  for (bool text : {false, true}) {
    WireClient c;
    ConnectOptions o = login();
    o.text_form = text;
    ASSERT_EQ(c.connect(server.tcp_address(), o), 0) << "text form " << text;
    Reply v = c.request(Msg().code(53).end());
    EXPECT_TRUE(v.complete);
    EXPECT_EQ(v.version, "7.30.TC3");
    // The environment message: pairs, then an empty pair.
    Msg env;
    env.code(81)
        .s16(6)
        .s16(6 + 12 + 4)
        .s16(10)
        .s16(2)
        .counted("DELIMIDENT")
        .counted("y")
        .s16(0)
        .s16(0)
        .end();
    EXPECT_TRUE(c.request(env).complete);
    Reply t = c.request(Msg().code(84).end());
    EXPECT_EQ(t.txn, 0);
    c.send(Msg().code(56).str());
    Reply e = c.read_reply();
    EXPECT_TRUE(e.exit);
  }
}

TEST_F(Serve, RefusalsTheClientCanTest) {
  WireClient c;
  ConnectOptions bad = login();
  bad.password = "wrong";
  EXPECT_EQ(c.connect(server.tcp_address(), bad), -951);
  EXPECT_EQ(c.refusal_text(), server.user());
  ConnectOptions stranger = login();
  stranger.user = "nosuchuser";
  EXPECT_EQ(c.connect(server.tcp_address(), stranger), -951);
  ConnectOptions nodb = login();
  nodb.database = "nosuchdb";
  EXPECT_EQ(c.connect(server.tcp_address(), nodb), -329);
  ConnectOptions baddb = login();
  baddb.database = "x;drop";
  EXPECT_EQ(c.connect(server.tcp_address(), baddb), -354);
  // Nobody listening on the port once the server is gone.
  std::string address = server.tcp_address();
  EXPECT_EQ(server.stop(), 0);
  EXPECT_EQ(c.connect(address, login()), -908);
}

TEST_F(Serve, LoopbackPeerWithoutPasswordIsItsOsUser) {
  WireClient c;
  ConnectOptions o;  // no user, no password: the OS says who it is
  EXPECT_EQ(c.connect(server.tcp_address(), o), 0);
  o.user = server.user();
  EXPECT_EQ(c.connect(server.tcp_address(), o), 0);
  o.user = "root2";
  EXPECT_EQ(c.connect(server.tcp_address(), o), -951);
}

TEST_F(Serve, TheServerNameIsAllAClientNeeds) {
  // QUELMARASERVER and the registry entry the fixture wrote lead the
  // connectivity layer's lookup to the server.
  srv_status_block sb{};
  asf_auth auth{ASF_AUTH_USER, server.user().c_str(), server.password().c_str(), 0, nullptr};
  asf_server_spec spec{SRV_SPEC_DEFAULT_NODB, nullptr};
  asf_candidate_list* list = nullptr;
  ASSERT_EQ(srv_lookup(&sb, 1, &auth, &spec, &list), 0) << sb.status << " " << sb.text;
  ASSERT_GE(list->count, 1);
  std::string address = list->items[0].address.text;
  ConnectOptions o;
  o.user = list->items[0].user ? list->items[0].user : "";
  o.password = list->items[0].password ? list->items[0].password : "";
  srv_free_candidates(list);
  EXPECT_EQ(address, "localhost|" + std::to_string(server.port()) + "|soctcp");
  WireClient c;
  EXPECT_EQ(c.connect(address, o), 0);
}

TEST_F(Serve, ConnectRequestNamingADatabaseOpensIt) {
  WireClient a;
  open_db(a);
  WireClient b;
  ConnectOptions o = login();
  o.database = "wdb";
  ASSERT_EQ(b.connect(server.tcp_address(), o), 0);
  std::vector<std::string> rows = select_all(b, "select tabid from systables where tabid = 1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(int_at(rows[0], 0), 1);
}

TEST_F(Serve, PrepareDescribeAndFetchCatalogRows) {
  WireClient c;
  open_db(c);
  Reply d = c.prepare("select tabid, tabname from systables where tabid < 10 order by tabid");
  ASSERT_TRUE(d.described) << d.message;
  EXPECT_EQ(d.stmt_type, 2);
  ASSERT_EQ(d.columns.size(), 2u);
  EXPECT_EQ(d.columns[0].name, "tabid");
  EXPECT_EQ(d.columns[1].name, "tabname");
  EXPECT_EQ(d.columns[0].start, 0);
  EXPECT_EQ(d.columns[1].start, 4);
  EXPECT_EQ(d.tuple_size, 4 + d.columns[1].length);
  // Fetch sizes: one row a request, then all at once.
  for (int fetch : {1, 4096}) {
    std::vector<std::string> rows = select_all(
        c, "select tabid, tabname from systables where tabid < 10 order by tabid", fetch);
    ASSERT_EQ(rows.size(), 9u) << fetch;
    EXPECT_EQ(int_at(rows[0], 0), 1);
    EXPECT_EQ(rows[0].substr(4, 9), "systables");
  }
}

TEST_F(Serve, EndOfRowsComesAfterTheLastRowAndAgain) {
  WireClient c;
  open_db(c);
  Reply d = c.prepare("select tabid from systables where tabid <= 2");
  ASSERT_EQ(c.request(Msg().id(d.stmt_id).code(6).end()).sqlcode, 0);
  Reply f = c.request(Msg().id(d.stmt_id).code(9).s16(4096).end());
  EXPECT_EQ(f.rows.size(), 2u);
  EXPECT_TRUE(f.done);
  Reply g = c.request(Msg().id(d.stmt_id).code(9).s16(4096).end());
  EXPECT_TRUE(g.rows.empty());
  EXPECT_TRUE(g.done);
  // A fetch on a closed cursor is refused.
  c.request(Msg().id(d.stmt_id).code(10).end());
  EXPECT_EQ(c.request(Msg().id(d.stmt_id).code(9).s16(4096).end()).sqlcode, -400);
  // An id the association never handed out.
  EXPECT_EQ(c.request(Msg().id(999).code(6).end()).sqlcode, -404);
}

TEST_F(Serve, ChangingTheDatabaseForgetsTheStatementsOfTheOldOne) {
  WireClient c;
  open_db(c, "one");
  exec_ok(c, "create database two");
  ASSERT_EQ(c.request(Msg().code(36).counted("one").s16(0).end()).sqlcode, 0);
  Reply d = c.prepare("select tabid from systables");
  ASSERT_EQ(c.request(Msg().id(d.stmt_id).code(6).end()).sqlcode, 0);
  EXPECT_EQ(c.request(Msg().id(d.stmt_id).code(9).s16(4).end()).rows.size(), 1u);
  // A failed open keeps them; a successful one forgets them.
  EXPECT_EQ(c.request(Msg().code(36).counted("three").s16(0).end()).sqlcode, -329);
  Reply again = c.request(Msg().id(d.stmt_id).code(6).code(9).s16(4).end());
  EXPECT_EQ(again.sqlcode, 0) << again.message;
  EXPECT_EQ(c.request(Msg().code(36).counted("two").s16(0).end()).sqlcode, 0);
  EXPECT_EQ(c.request(Msg().id(d.stmt_id).code(9).s16(4).end()).sqlcode, -404);
}

TEST_F(Serve, ErrorRepliesCarryTheArgument) {
  WireClient c;
  open_db(c);
  Reply r = c.prepare("select * from nosuchtable");
  EXPECT_EQ(r.sqlcode, -206);
  EXPECT_EQ(r.message, "nosuchtable");
  EXPECT_TRUE(r.complete);
}

TEST_F(Serve, InsertCursorRowsAndTheExactCountOfAFailure) {
  WireClient c;
  open_db(c);
  exec_ok(c, "create table items (id integer not null, name char(8), primary key (id))");
  Reply d = c.prepare("insert into items values (?, ?)");
  ASSERT_EQ(d.sqlcode, 0) << d.message;
  EXPECT_EQ(d.stmt_type, 6);
  ASSERT_EQ(d.columns.size(), 2u);
  ASSERT_EQ(d.tuple_size, 12);
  ASSERT_EQ(c.request(Msg().id(d.stmt_id).code(3).counted("ins").code(6).end()).sqlcode, 0);
  auto row = [](int id, const std::string& name) { return be32(id) + char_field(name, 8); };
  Msg put;
  put.id(d.stmt_id)
      .code(17)
      .s16(12)
      .s16(3)
      .padded(row(1, "one"))
      .padded(row(2, "two"))
      .padded(row(3, "three"))
      .end();
  Reply p = c.request(put);
  EXPECT_EQ(p.sqlcode, 0) << p.message;
  EXPECT_EQ(p.rows_processed, 3);
  // Rows 4 and 5 go in, 2 is a duplicate: the count says 2, 6 never runs.
  Msg dup;
  dup.id(d.stmt_id)
      .code(17)
      .s16(12)
      .s16(4)
      .padded(row(4, "four"))
      .padded(row(5, "five"))
      .padded(row(2, "again"))
      .padded(row(6, "six"))
      .end();
  Reply q = c.request(dup);
  EXPECT_LT(q.sqlcode, 0);
  EXPECT_EQ(q.error_rows, 2);
  std::vector<std::string> rows = select_all(c, "select id, name from items order by id");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(int_at(rows[4], 0), 5);
  EXPECT_EQ(rows[2].substr(4, 8), "three   ");
}

// An INSERT whose values mix literals and markers: the description names
// the columns the markers' values go to, in marker order, and both the
// insert cursor's rows and bound values carry those only.
TEST_F(Serve, InsertMixingLiteralsAndMarkers) {
  WireClient c;
  open_db(c);
  exec_ok(c, "create table mix (id integer, tag char(3), code char(4), n integer default 9)");
  Reply d = c.prepare("insert into mix (code, tag, id) values (?, 'lit', ? + 100)");
  ASSERT_EQ(d.sqlcode, 0) << d.message;
  EXPECT_EQ(d.stmt_type, 6);
  ASSERT_EQ(d.columns.size(), 2u);
  EXPECT_EQ(d.columns[0].name, "code");
  EXPECT_EQ(d.columns[1].name, "id");
  ASSERT_EQ(d.tuple_size, 4 + 4);
  ASSERT_EQ(c.request(Msg().id(d.stmt_id).code(3).counted("mixc").code(6).end()).sqlcode, 0);
  Msg put;
  put.id(d.stmt_id)
      .code(17)
      .s16(8)
      .s16(2)
      .padded(char_field("ab", 4) + be32(1))
      .padded(char_field("cdef", 4) + be32(2))
      .end();
  Reply p = c.request(put);
  EXPECT_EQ(p.sqlcode, 0) << p.message;
  EXPECT_EQ(p.rows_processed, 2);
  // Bound values, executed.
  Reply e1 = c.prepare("insert into mix values (?, 'xyz', 'lit4', ?)");
  ASSERT_EQ(e1.sqlcode, 0) << e1.message;
  ASSERT_EQ(e1.columns.size(), 2u);
  EXPECT_EQ(e1.columns[0].name, "id");
  EXPECT_EQ(e1.columns[1].name, "n");
  Msg m;
  m.id(e1.stmt_id).code(5).s16(2);
  m.s16(2).s16(0).s16(0).s32(3);
  m.s16(2).s16(0).s16(0).s32(30);
  m.code(7).end();
  Reply e = c.request(m);
  ASSERT_EQ(e.sqlcode, 0) << e.message;
  EXPECT_EQ(e.rows_processed, 1);
  // Too few values for the markers is refused, nothing inserted.
  Msg few;
  few.id(e1.stmt_id).code(5).s16(1).s16(2).s16(0).s16(0).s32(4).code(7).end();
  EXPECT_LT(c.request(few).sqlcode, 0);
  std::vector<std::string> rows = select_all(c, "select id, tag, code, n from mix order by id");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(int_at(rows[0], 0), 3);
  EXPECT_EQ(rows[0].substr(4, 7), "xyzlit4");
  EXPECT_EQ(int_at(rows[0], 11), 30);
  EXPECT_EQ(int_at(rows[1], 0), 101);
  EXPECT_EQ(rows[1].substr(4, 7), "litab  ");
  EXPECT_EQ(int_at(rows[1], 11), 9);
  EXPECT_EQ(int_at(rows[2], 0), 102);
  EXPECT_EQ(rows[2].substr(4, 7), "litcdef");
}

TEST_F(Serve, BindValuesAndByteTextInChunks) {
  WireClient c;
  open_db(c);
  exec_ok(c, "create table docs (id integer, body text, raw byte)");
  std::string text(3000, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  std::string raw = std::string("\0\1\2\xff", 4) + std::string(1021, 'r');  // 1025 bytes
  Reply d = c.prepare("insert into docs values (?, ?, ?)");
  ASSERT_EQ(d.sqlcode, 0) << d.message;
  std::string desc(56, '\0');
  Msg m;
  m.id(d.stmt_id).code(5).s16(3);
  m.s16(2).s16(0).s16(0).s32(7);        // INTEGER 7
  m.s16(12).s16(0).s16(0).bytes(desc);  // TEXT, data below
  m.s16(11).s16(0).s16(0).bytes(desc);  // BYTE, data below
  m.code(41).s16(2);
  for (const std::string* v : {&text, &raw}) {
    for (size_t at = 0; at < v->size(); at += 1024) {
      std::string piece = v->substr(at, 1024);
      m.code(39).s16(static_cast<int>(piece.size())).padded(piece);
    }
    m.code(39).s16(0);
  }
  m.code(7).end();
  Reply e = c.request(m);
  ASSERT_EQ(e.sqlcode, 0) << e.message;
  EXPECT_EQ(e.rows_processed, 1);
  // Fetch the row; its descriptors fetch the values in chunks.
  Reply s = c.prepare("select id, body, raw from docs");
  ASSERT_EQ(s.columns.size(), 3u);
  ASSERT_EQ(c.request(Msg().id(s.stmt_id).code(6).end()).sqlcode, 0);
  Reply f = c.request(Msg().id(s.stmt_id).code(9).s16(s.tuple_size).end());
  ASSERT_EQ(f.rows.size(), 1u);
  EXPECT_EQ(int_at(f.rows[0], 0), 7);
  std::string body_desc = f.rows[0].substr(static_cast<size_t>(s.columns[1].start), 56);
  std::string raw_desc = f.rows[0].substr(static_cast<size_t>(s.columns[2].start), 56);
  // The third int of the descriptor is the size.
  EXPECT_EQ(int_at(body_desc, 4 + 8), 3000);
  Reply b1 = c.request(Msg().id(s.stmt_id).code(38).bytes(body_desc).end());
  EXPECT_TRUE(b1.blob_end);
  EXPECT_EQ(b1.blob, text);
  Reply b2 = c.request(Msg().id(s.stmt_id).code(38).bytes(raw_desc).end());
  EXPECT_EQ(b2.blob, raw);
}

TEST_F(Serve, InsertCursorRowWithTextDataFollowingIt) {
  WireClient c;
  open_db(c);
  exec_ok(c, "create table notes (id integer, body text)");
  Reply d = c.prepare("insert into notes values (?, ?)");
  ASSERT_EQ(d.tuple_size, 4 + 56);
  ASSERT_EQ(c.request(Msg().id(d.stmt_id).code(6).end()).sqlcode, 0);
  std::string null_desc(56, '\0');
  null_desc[35] = 1;  // the fourth short's NULL bit
  std::string text_desc(56, '\0');
  std::string body(1024, 'q');  // exactly one full chunk, then the empty one
  // Two rows; the last one carries a TEXT value whose chunks follow.
  Msg m;
  m.id(d.stmt_id).code(17).s16(60).s16(2).padded(be32(1) + null_desc).padded(be32(2) + text_desc);
  m.code(39).s16(1024).padded(body).code(39).s16(0).end();
  Reply r = c.request(m);
  EXPECT_EQ(r.sqlcode, 0) << r.message;
  EXPECT_EQ(r.rows_processed, 2);
  // A value given up half way (message 40): the rows before it stand.
  Msg g;
  g.id(d.stmt_id).code(17).s16(60).s16(2).padded(be32(3) + null_desc).padded(be32(4) + text_desc);
  g.code(39).s16(3).padded("abc").code(40).end();
  Reply a = c.request(g);
  EXPECT_EQ(a.rows_processed, 1);
  std::vector<std::string> rows = select_all(c, "select id from notes order by id");
  ASSERT_EQ(rows.size(), 3u);
  Reply s = c.prepare("select body from notes where id = 2");
  ASSERT_EQ(c.request(Msg().id(s.stmt_id).code(6).end()).sqlcode, 0);
  Reply f = c.request(Msg().id(s.stmt_id).code(9).s16(56).end());
  ASSERT_EQ(f.rows.size(), 1u);
  Reply v = c.request(Msg().id(s.stmt_id).code(38).bytes(f.rows[0]).end());
  EXPECT_EQ(v.blob, body);
}

TEST_F(Serve, HoldCursorSurvivesCommitOthersDoNot) {
  WireClient c;
  open_db(c);
  exec_ok(c, "create table n (v integer)");
  for (int i = 0; i < 3; ++i) exec_ok(c, "insert into n values (" + std::to_string(i) + ")");
  ASSERT_EQ(c.request(Msg().code(35).end()).sqlcode, 0);
  Reply h = c.prepare("select v from n order by v");
  Reply p = c.prepare("select v from n order by v");
  ASSERT_EQ(c.request(Msg().id(h.stmt_id).code(43).code(6).end()).sqlcode, 0);
  ASSERT_EQ(c.request(Msg().id(p.stmt_id).code(6).end()).sqlcode, 0);
  EXPECT_EQ(c.request(Msg().id(h.stmt_id).code(9).s16(4).end()).rows.size(), 1u);
  ASSERT_EQ(c.request(Msg().code(19).end()).sqlcode, 0);
  Reply more = c.request(Msg().id(h.stmt_id).code(9).s16(4).end());
  EXPECT_EQ(more.sqlcode, 0);
  EXPECT_EQ(more.rows.size(), 1u);
  EXPECT_EQ(c.request(Msg().id(p.stmt_id).code(9).s16(4).end()).sqlcode, -400);
}

// The server reads a cursor's next rows ahead while the client works on a
// reply: over the wire every row still comes once and in order, whatever
// the fetch sizes, closes, reopens and statements between the fetches, and
// a value that cannot be sent fails the fetch that reaches it.
TEST_F(Serve, ReadAheadRowsComeOnceInOrder) {
  WireClient c;
  open_db(c);
  exec_ok(c, "create table n (v integer, w char(10), d decimal(6,2))");
  exec_ok(c, "create table m (x integer)");
  const int rows = 60, tuple = 4 + 10 + 4;
  for (int i = 1; i <= rows; ++i)
    exec_ok(c, "insert into n values (" + std::to_string(i) + ", 'w', 1.5)");
  Reply d = c.prepare("select v, w, d from n order by v");
  Reply other = c.prepare("select v, w, d from n where v > 50 order by v");
  Reply ins = c.prepare("insert into m values (1)");
  auto fetch = [&](int id, int per) {
    return c.request(Msg().id(id).code(9).s16(tuple * per).end());
  };
  auto values = [&](const Reply& r, std::vector<int>& into) {
    for (const std::string& row : r.rows) into.push_back(int_at(row, 0));
  };
  std::vector<int> want;
  for (int i = 1; i <= rows; ++i) want.push_back(i);
  const std::vector<int> sizes[] = {{1}, {3}, {7, 1, 2, 9, 4}, {20, 2, 2}, {61}};
  for (const std::vector<int>& per : sizes) {
    ASSERT_EQ(c.request(Msg().id(d.stmt_id).code(6).end()).sqlcode, 0);
    ASSERT_EQ(c.request(Msg().id(other.stmt_id).code(6).end()).sqlcode, 0);
    std::vector<int> got, got_other;
    size_t k = 0;
    for (int guard = 0; guard < 200; ++guard, ++k) {
      Reply f = fetch(d.stmt_id, per[k % per.size()]);
      ASSERT_EQ(f.sqlcode, 0) << f.message;
      values(f, got);
      if (f.done) break;
      // Another cursor and a statement between the fetches.
      if (k % 3 == 1) values(fetch(other.stmt_id, 2), got_other);
      if (k % 4 == 2) {
        ASSERT_EQ(c.request(Msg().id(ins.stmt_id).code(7).end()).sqlcode, 0);
      }
    }
    EXPECT_EQ(got, want) << per[0];
    ASSERT_EQ(c.request(Msg().id(other.stmt_id).code(10).end()).sqlcode, 0);
    // Closed with rows read ahead, then reopened: from the first row again.
    ASSERT_EQ(c.request(Msg().id(d.stmt_id).code(10).end()).sqlcode, 0);
    ASSERT_EQ(c.request(Msg().id(d.stmt_id).code(6).end()).sqlcode, 0);
    Reply first = fetch(d.stmt_id, per[0]);
    ASSERT_FALSE(first.rows.empty());
    EXPECT_EQ(int_at(first.rows[0], 0), 1);
    ASSERT_EQ(c.request(Msg().id(d.stmt_id).code(10).end()).sqlcode, 0);
  }
  // Row 33's DECIMAL made unreadable behind the server's back: the fetch
  // that reaches it brings the rows before it, then the error; the next
  // goes on after it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((server.data_dir() + "/wdb.tqdb").c_str(), &db), SQLITE_OK);
  std::string fix;
  {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "select tabid from systables where tabname = 'n'", -1, &st, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    fix = "update t" + std::to_string(sqlite3_column_int(st, 0)) + " set d = 'junk' where v = 33";
    sqlite3_finalize(st);
  }
  ASSERT_EQ(sqlite3_exec(db, fix.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  for (int per : {1, 4, 10, 32, 33, 61}) {
    ASSERT_EQ(c.request(Msg().id(d.stmt_id).code(6).end()).sqlcode, 0);
    std::vector<int> got;
    int errors = 0;
    for (int guard = 0; guard < 200; ++guard) {
      Reply f = fetch(d.stmt_id, per);
      ASSERT_TRUE(f.complete);
      values(f, got);
      if (f.sqlcode < 0) {
        ++errors;
        // The rows before the bad one, all of them, came first.
        EXPECT_EQ(got.size(), 32u) << per;
        continue;
      }
      if (f.done) break;
    }
    EXPECT_EQ(errors, 1) << per;
    std::vector<int> rest = want;
    rest.erase(rest.begin() + 32);
    EXPECT_EQ(got, rest) << per;
    ASSERT_EQ(c.request(Msg().id(d.stmt_id).code(10).end()).sqlcode, 0);
  }
}

TEST_F(Serve, ScrollFetches) {
  WireClient c;
  open_db(c);
  exec_ok(c, "create table n (v integer)");
  for (int i = 1; i <= 5; ++i) exec_ok(c, "insert into n values (" + std::to_string(i) + ")");
  Reply d = c.prepare("select v from n order by v");
  ASSERT_EQ(c.request(Msg().id(d.stmt_id).code(24).code(6).end()).sqlcode, 0);
  auto scroll = [&](int dir, int pos) {
    return c.request(Msg().id(d.stmt_id).code(23).s16(dir).s32(pos).s16(4).end());
  };
  Reply last = scroll(4, 0);
  ASSERT_EQ(last.rows.size(), 1u);
  EXPECT_EQ(last.position, 5);
  EXPECT_EQ(int_at(last.rows[0], 0), 5);
  Reply abs = scroll(6, 2);
  EXPECT_EQ(abs.position, 2);
  EXPECT_EQ(int_at(abs.rows[0], 0), 2);
  EXPECT_TRUE(scroll(6, 9).rows.empty());
  // PRIOR from the last row: the block that ends just before it.
  scroll(4, 0);
  Reply prior = scroll(2, 0);
  ASSERT_FALSE(prior.rows.empty());
  EXPECT_EQ(int_at(prior.rows.back(), 0), 4);
}

TEST_F(Serve, TransactionQueryAndRollbackOnCommitWork) {
  WireClient c;
  open_db(c);
  exec_ok(c, "create table t (v integer)");
  ASSERT_EQ(c.request(Msg().code(35).end()).sqlcode, 0);
  EXPECT_EQ(c.request(Msg().code(84).end()).txn, 1);
  exec_ok(c, "insert into t values (1)");
  ASSERT_EQ(c.request(Msg().code(20).s16(0).end()).sqlcode, 0);
  EXPECT_EQ(c.request(Msg().code(84).end()).txn, 0);
  EXPECT_TRUE(select_all(c, "select v from t").empty());
}

TEST_F(Serve, DatabaseReplyWarningsForServerKindAndLogging) {
  WireClient c;
  ASSERT_EQ(c.connect(server.tcp_address(), login()), 0);
  exec_ok(c, "create database plain");
  exec_ok(c, "create database logged with log");
  exec_ok(c, "close database");
  Reply a = c.request(Msg().code(36).counted("plain").s16(0).end());
  EXPECT_EQ(a.sqlcode, 0);
  EXPECT_EQ(a.warnings & 0x07, 0x04);  // full server only
  Reply b = c.request(Msg().code(36).counted("logged").s16(0).end());
  EXPECT_EQ(b.warnings & 0x07, 0x05);  // logged, full server
  EXPECT_EQ(c.request(Msg().code(37).end()).sqlcode, 0);
  EXPECT_EQ(c.request(Msg().code(36).counted("no such").s16(0).end()).sqlcode, -354);
}

TEST(ServeKind, StandardServerAndAnsiDatabaseWarnings) {
  TestServerOptions so;
  so.kind = "standard";
  TestServer server(so);
  WireClient c;
  ConnectOptions o;
  o.user = server.user();
  o.password = server.password();
  ASSERT_EQ(c.connect(server.tcp_address(), o), 0);
  Reply r = c.exec_text("create database ansidb with log mode ansi");
  ASSERT_EQ(r.sqlcode, 0) << r.message;
  Reply a = c.request(Msg().code(36).counted("ansidb").s16(0).end());
  EXPECT_EQ(a.sqlcode, 0) << a.message;
  EXPECT_EQ(a.warnings & 0x07, 0x03);  // logged, ANSI, not the full kind
}

TEST_F(Serve, AnExclusiveOpenKeepsOtherAssociationsOut) {
  WireClient a;
  open_db(a, "lockdb");
  exec_ok(a, "close database");
  ASSERT_EQ(a.request(Msg().code(36).counted("lockdb").s16(1).end()).sqlcode, 0);
  WireClient b;
  ASSERT_EQ(b.connect(server.tcp_address(), login()), 0);
  EXPECT_EQ(b.request(Msg().code(36).counted("lockdb").s16(0).end()).sqlcode, -328);
  ASSERT_EQ(a.request(Msg().code(37).end()).sqlcode, 0);
  EXPECT_EQ(b.request(Msg().code(36).counted("lockdb").s16(0).end()).sqlcode, 0);
}

TEST_F(Serve, ManyAssociationsAtOnce) {
  WireClient setup;
  open_db(setup, "busy");
  for (int t = 0; t < 6; ++t) exec_ok(setup, "create table t" + std::to_string(t) + " (v integer)");
  std::vector<std::thread> threads;
  std::vector<int> counts(6, -1);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      WireClient c;
      ConnectOptions o = login();
      o.database = "busy";
      if (c.connect(server.tcp_address(), o) != 0) return;
      std::string table = "t" + std::to_string(t);
      for (int i = 0; i < 20; ++i)
        if (c.exec_text("insert into " + table + " values (" + std::to_string(i) + ")").sqlcode !=
            0)
          return;
      counts[static_cast<size_t>(t)] =
          static_cast<int>(select_all(c, "select v from " + table).size());
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(counts[static_cast<size_t>(t)], 20) << t;
}

// ---- bad input ---------------------------------------------------------------

TEST_F(Serve, GarbageAndCutMessagesAbortOnlyTheirAssociation) {
  WireClient good;
  open_db(good);
  exec_ok(good, "create table t (v integer)");
  const std::string cases[] = {
      Msg().code(777).end().str(),                            // unknown message
      Msg().code(2).s16(0).s16(40000).bytes("select").str(),  // lying length, then closed
      Msg().code(5).s16(3).s16(2).str(),                      // cut in a bind value
      std::string("\x00", 1),                                 // half a code
  };
  for (const std::string& bytes : cases) {
    WireClient bad;
    ConnectOptions o = login();
    o.database = "wdb";
    ASSERT_EQ(bad.connect(server.tcp_address(), o), 0);
    bad.send(bytes);
    bad.drop();
    // The other association goes on.
    exec_ok(good, "insert into t values (1)");
  }
  EXPECT_EQ(select_all(good, "select v from t").size(), 4u);
  // A garbage message with the connection left open: the server ends it.
  WireClient bad;
  ConnectOptions o = login();
  ASSERT_EQ(bad.connect(server.tcp_address(), o), 0);
  bad.send(Msg().code(30000).end().str());
  Reply r = bad.read_reply();
  EXPECT_FALSE(r.complete);
}

TEST_F(Serve, ASilentPeerDoesNotHoldTheListener) {
  // Connected, and never a byte: the listener gives up on it and takes
  // the next client.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sin.sin_port = htons(static_cast<uint16_t>(server.port()));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
  WireClient c;
  EXPECT_EQ(c.connect(server.tcp_address(), login()), 0);
  EXPECT_TRUE(c.request(Msg().code(53).end()).complete);
  ::close(fd);
}

TEST_F(Serve, ClientKilledMidInsertLeavesWholeTransactionsOnly) {
  WireClient c;
  open_db(c);
  exec_ok(c, "create table t (v integer)");
  WireClient w;
  ConnectOptions o = login();
  o.database = "wdb";
  ASSERT_EQ(w.connect(server.tcp_address(), o), 0);
  ASSERT_EQ(w.request(Msg().code(35).end()).sqlcode, 0);
  Reply d = w.prepare("insert into t values (?)");
  ASSERT_EQ(w.request(Msg().id(d.stmt_id).code(6).end()).sqlcode, 0);
  Msg rows;
  rows.id(d.stmt_id).code(17).s16(4).s16(2).padded(be32(1)).padded(be32(2)).end();
  ASSERT_EQ(w.request(rows).rows_processed, 2);
  // The next insert message is cut off halfway and the client vanishes.
  Msg cut;
  cut.id(d.stmt_id).code(17).s16(4).s16(100).padded(be32(3));
  w.send(cut.str());
  w.drop();
  // Whatever the timing, the open transaction is rolled back once the
  // server sees the end; the other client works throughout.
  std::vector<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    seen = select_all(c, "select v from t");
    if (seen.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(seen.empty());
  // A committed transaction stays whole.
  ASSERT_EQ(c.request(Msg().code(35).end()).sqlcode, 0);
  exec_ok(c, "insert into t values (10)");
  ASSERT_EQ(c.request(Msg().code(19).end()).sqlcode, 0);
  EXPECT_EQ(select_all(c, "select v from t").size(), 1u);
}

TEST_F(Serve, StopRollsBackOpenTransactionsAndExitsZero) {
  std::string data = server.data_dir();
  {
    WireClient c;
    open_db(c);
    exec_ok(c, "create table t (v integer)");
    ASSERT_EQ(c.request(Msg().code(35).end()).sqlcode, 0);
    exec_ok(c, "insert into t values (1)");
    EXPECT_EQ(server.stop(), 0) << server.log();
  }
  // The data directory holds the table, without the uncommitted row.
  tqtest::ToolRun r =
      tqtest::run_dist_tool("tqserver", {"sql", "--data", data, "wdb"}, "select count(*) from t;");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n");
}

// A client asks for rows and reads none of them: the server's association
// blocks in its send once the connection's buffers are full.  A stop still
// ends the server (the connection is shut down after a grace).
TEST_F(Serve, StopEndsAnAssociationBlockedInASendToAPeerThatDoesNotRead) {
  WireClient c;
  open_db(c);
  exec_ok(c, "create table big (v char(2000))");
  exec_ok(c, "insert into big values ('x')");
  for (int i = 0; i < 13; ++i) exec_ok(c, "insert into big select v from big");  // 8192 rows
  Reply d = c.prepare("select v from big");
  ASSERT_EQ(d.sqlcode, 0) << d.message;
  ASSERT_EQ(c.request(Msg().id(d.stmt_id).code(3).counted("cur1").code(6).end()).sqlcode, 0);
  // 16 MB of replies asked for, far beyond what loopback buffers hold.
  std::string fetches;
  for (int i = 0; i < 1000; ++i) fetches += Msg().id(d.stmt_id).code(9).s16(32000).end().str();
  c.send(fetches);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(server.stop(), 0) << server.log();
}

// A statement nested far deeper than the engine reads is refused over the
// wire with its own code; the association and the server go on.
TEST_F(Serve, DeeplyNestedStatementIsRefusedAndTheServerGoesOn) {
  WireClient c;
  open_db(c);
  exec_ok(c, "create table n (v integer)");
  for (size_t depth : {size_t{65}, size_t{30000}}) {
    Reply r =
        c.prepare("select " + std::string(depth, '(') + "v" + std::string(depth, ')') + " from n");
    EXPECT_EQ(r.sqlcode, -363) << depth << " " << r.message;
  }
  exec_ok(c, "insert into n values (1)");
  WireClient other;
  ASSERT_EQ(other.connect(server.tcp_address(), login()), 0);
  exec_ok(other, "database wdb");
  EXPECT_EQ(select_all(other, "select v from n").size(), 1u);
}

// "tqserver sql" beside the running server: a database the server has
// open is refused to it with a clear message; once the server's sessions
// have closed it, the other process works on it, and the server then sees
// its changes (the SERIAL counter goes on after the other's rows).
TEST_F(Serve, AnotherProcessIsRefusedADatabaseTheServerHasOpen) {
  std::string data = server.data_dir();
  WireClient c;
  open_db(c);
  exec_ok(c, "create table s (id serial, v integer)");
  exec_ok(c, "insert into s (v) values (1)");
  tqtest::ToolRun busy = tqtest::run_dist_tool("tqserver", {"sql", "--data", data, "wdb"},
                                               "insert into s (v) values (2);");
  EXPECT_EQ(busy.status, 1);
  EXPECT_NE(busy.err.find("-328"), std::string::npos) << busy.err;
  EXPECT_NE(busy.err.find("another tqserver process"), std::string::npos) << busy.err;
  // Also when the statement names the database itself.
  tqtest::ToolRun drop =
      tqtest::run_dist_tool("tqserver", {"sql", "--data", data}, "drop database wdb;");
  EXPECT_EQ(drop.status, 1);
  EXPECT_NE(drop.err.find("-328"), std::string::npos) << drop.err;
  exec_ok(c, "close database");
  tqtest::ToolRun free =
      tqtest::run_dist_tool("tqserver", {"sql", "--data", data, "wdb"},
                            "insert into s (v) values (2);\ninsert into s (v) values (3);");
  EXPECT_EQ(free.status, 0) << free.err;
  exec_ok(c, "database wdb");
  exec_ok(c, "insert into s (v) values (4)");
  std::vector<std::string> rows = select_all(c, "select id, v from s order by v");
  ASSERT_EQ(rows.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(int_at(rows[static_cast<size_t>(k)], 0), k + 1);
    EXPECT_EQ(int_at(rows[static_cast<size_t>(k)], 4), k + 1);
  }
}

TEST(ServeRedirect, OpeningAMovedDatabaseAnswersWithTheOtherServer) {
  TestServerOptions so;
  so.extra = {"--redirect", "moved=othersrv"};
  TestServer server(so);
  WireClient c;
  ConnectOptions o;
  o.user = server.user();
  o.password = server.password();
  ASSERT_EQ(c.connect(server.tcp_address(), o), 0);
  for (const Msg& m : {Msg().code(36).counted("moved").s16(0).end(),
                       Msg().command("database MOVED").code(22).code(7).end()}) {
    Reply r = c.request(m);
    EXPECT_EQ(r.sqlcode, 0) << r.message;
    EXPECT_TRUE(r.done);
    EXPECT_TRUE(r.redirected);
    EXPECT_EQ(r.redirect_server, "othersrv");
    EXPECT_EQ(r.redirect_kind, 2);
    EXPECT_EQ(r.redirect_flags, 3);
  }
  // Other databases open here.
  EXPECT_EQ(c.request(Msg().code(36).counted("here").s16(0).end()).sqlcode, -329);
}

// ---- the command line --------------------------------------------------------

TEST(ServeCommand, UsageLineAndExitTwoForBadOptions) {
  const std::vector<std::vector<std::string>> cases = {
      {"serve", "--help"},
      {"serve"},            // no --data
      {"serve", "--data"},  // no value
      {"serve", "--data", "/tmp/x", "--bogus"},
      {"serve", "--data", "/tmp/x", "--listen", "nohostport"},
      {"serve", "--data", "/tmp/x", "--listen", "127.0.0.1:99999"},
      {"serve", "--data", "/tmp/x", "--kind", "medium"},
      {"serve", "--data", "/tmp/x", "--name", "bad name"},
      {"serve", "--data", "/tmp/x", "--redirect", "nodb"},
      {"register", "--name", "x1"},  // neither port nor pipe
      {"register", "--name", "x1", "--port", "12a"},
      {"register", "--port", "1"},
  };
  for (const auto& args : cases) {
    tqtest::ToolRun r = tqtest::run_dist_tool("tqserver", args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_NE(r.err.find("usage: tqserver " + args[0]), std::string::npos) << r.err;
  }
}

TEST(ServeCommand, RegisterWritesTheServersEntry) {
  tqtest::TempRegistry reg;
  tqtest::ToolRun r =
      tqtest::run_dist_tool("tqserver", {"register", "--name", "demo1", "--port", "4321"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string key = "Software\\Quelmara\\SQLHOSTS\\demo1";
  EXPECT_EQ(reg.get_string(PF_HKEY_LOCAL_MACHINE, key, "HOST"), "localhost");
  EXPECT_EQ(reg.get_string(PF_HKEY_LOCAL_MACHINE, key, "SERVICE"), "4321");
  EXPECT_EQ(reg.get_string(PF_HKEY_LOCAL_MACHINE, key, "PROTOCOL"), "kbsoctcp");
  r = tqtest::run_dist_tool("tqserver", {"register", "--name", "demo2", "--pipe", "p2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      reg.get_string(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\SQLHOSTS\\demo2", "PROTOCOL"),
      "kbipcnmp");
  // A name that is not one key name is refused.
  r = tqtest::run_dist_tool("tqserver", {"register", "--name", "a\\b", "--port", "1"});
  EXPECT_EQ(r.status, 1);
}

TEST(ServeCommand, SigintStopsItCleanlyToo) {
  TestServer server;
  WireClient c;
  ConnectOptions o;
  o.user = server.user();
  o.password = server.password();
  ASSERT_EQ(c.connect(server.tcp_address(), o), 0);
  EXPECT_EQ(server.stop(SIGINT), 0) << server.log();
  EXPECT_NE(server.log().find("tqserver: stopped"), std::string::npos);
}

// ---- pipe --------------------------------------------------------------------

TEST(ServePipe, ConnectsOverANamedPipe) {
  TestServerOptions so;
  so.pipe = true;
  so.version = "9.10.UC1";
  TestServer server(so);
  WireClient c;
  ConnectOptions o;  // the pipe's peer is known to the OS
  o.pipe = true;
  ASSERT_EQ(c.connect(server.pipe_address(), o), 0) << server.log();
  Reply v = c.request(Msg().code(53).end());
  EXPECT_EQ(v.version, "9.10.UC1");
  Reply r = c.exec_text("create database pdb");
  EXPECT_EQ(r.sqlcode, 0) << r.message;
}

}  // namespace
