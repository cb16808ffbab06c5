// The whole road: the runtime's statements, cursors and insert cursor, the
// association layer's client side through asf_call, TCP, and a running
// `tqserver serve` whose accepting side is the same layer's.  The tool's
// only setting is QUELMARASERVER (the fixture's registry entry).
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "oslib/nt_security.h"
#include "sql/blob_locator.h"
#include "sql/sql_api.h"
#include "sql/sqli_stream.h"
#include "sql/statements.h"
#include "tests/support/test_server.h"

namespace {

// The registry entry names the TCP port, or the named pipe.
class Road : public ::testing::TestWithParam<bool> {
 protected:
  // The server is set up from options() before the body of any test runs. options() is static
  // because no member of the fixture exists yet when it is called.
  Road() : server(options()) {}
  static tqtest::TestServerOptions options() {
    tqtest::TestServerOptions o;
    o.register_pipe = GetParam();
    return o;
  }
  void SetUp() override {
    ASSERT_EQ(nt_security_init(), 0);
    sqli_transport_set(nullptr);  // the runtime's own adapter over asf_call
  }
  // The runtime's calls take no connection argument: its connections, named statements and cursors
  // are shared by the whole process. They are closed and cleared here so that the next test, with
  // a server of its own, starts without them.
  void TearDown() override {
    sql_disconnect(SQL_DISCONNECT_ALL, nullptr);
    sql_runtime_reset_for_test();
  }
  // Runs a statement without parameters and returns the runtime's code. The text is copied because
  // the runtime takes writable, zero-terminated pieces, in an array that ends with a null pointer.
  int exec(const std::string& text) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    char* pieces[] = {buf.data(), nullptr};
    sql_static_stmt st{0, -1};
    return sql_exec_static(&st, pieces, 0, nullptr, nullptr);
  }
  // Every row of a two-column query (INTEGER, CHAR) as "n:text".
  std::vector<std::string> rows(const std::string& name, const std::string& text) {
    // The statement and the cursor are registered under the name with an s or a c added, so "cat"
    // becomes "cats" and "catc". If the prepare fails, the result is empty and the caller's check
    // of the size stops the test.
    std::vector<std::string> out;
    sql_stmt* s = sql_prepare((name + "s").c_str(), text.c_str());
    EXPECT_NE(s, nullptr) << sqlca.sqlcode << " " << sqlca.sqlerrm;
    if (!s) return out;
    sql_stmt* c = sql_stmt_lookup((name + "c").c_str(), STMT_KIND_CURSOR);
    EXPECT_EQ(sql_declare_prepared(c, (name + "c").c_str(), s, 0), 0);
    EXPECT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0) << sqlca.sqlerrm;
    // The fetch writes into n and t through the addresses in vars, so both must live as long as
    // the loop. Each row overwrites the last, and the text is copied into out before the next
    // fetch.
    int32_t n = 0;
    char t[33] = {0};
    sqlvar vars[2]{};
    vars[0].type = SQL_HOST_LONG;
    vars[0].length = 4;
    vars[0].data = reinterpret_cast<char*>(&n);
    vars[1].type = SQL_HOST_STRING;
    vars[1].length = sizeof t;
    vars[1].data = t;
    sqlda da{2, vars, "", 0, 0};
    int rc;
    while ((rc = sql_fetch(c, nullptr, &da, nullptr, nullptr)) == 0)
      out.push_back(std::to_string(n) + ":" + t);
    // The loop ends on any code but 0. 100 means that the rows ran out; anything else is an error
    // and fails here.
    EXPECT_EQ(rc, 100) << sqlca.sqlerrm;
    EXPECT_EQ(sql_close(c), 0);
    // The cursor goes first, as it was declared on the statement s.
    sql_free(c);
    sql_free(s);
    return out;
  }

  // Built before SetUp and destroyed after TearDown, so the disconnect there still finds the
  // server object alive.
  tqtest::TestServer server;
};

TEST_P(Road, CatalogRowsInsertCursorAndErrors) {
  ASSERT_EQ(exec("create database road with log"), 0) << sqlca.sqlcode << " " << sqlca.sqlerrm;
  // The catalog describes itself.
  std::vector<std::string> cat =
      rows("cat", "select tabid, tabname from systables where tabid < 3 order by tabid");
  ASSERT_EQ(cat.size(), 2u);
  EXPECT_EQ(cat[0], "1:systables");
  ASSERT_EQ(exec("create table items (id integer, name char(10))"), 0) << sqlca.sqlerrm;

  // Rows through an insert cursor, flushed and committed.
  ASSERT_EQ(sql_begin_work(), 0);
  sql_stmt* ins = sql_prepare("ins", "insert into items values (?, ?)");
  ASSERT_NE(ins, nullptr) << sqlca.sqlerrm;
  // A cursor declared on a prepared INSERT takes rows through sql_put instead of giving them
  // through sql_fetch.
  sql_stmt* ic = sql_stmt_lookup("ic", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(ic, "ic", ins, 0), 0);
  ASSERT_EQ(sql_open(ic, nullptr, nullptr, nullptr, 0, 0), 0) << sqlca.sqlerrm;
  // id and name are bound once by their addresses. Each put takes what they hold at that moment,
  // so the loop only changes them in place; its counter id is itself the first bound value.
  int32_t id = 0;
  char name[11] = {0};
  sqlvar in[2]{};
  in[0].type = SQL_HOST_LONG;
  in[0].length = 4;
  in[0].data = reinterpret_cast<char*>(&id);
  in[1].type = SQL_HOST_CHAR;
  in[1].length = sizeof name;
  in[1].data = name;
  sqlda values{2, in, "", 0, 0};
  for (id = 1; id <= 5; ++id) {
    snprintf(name, sizeof name, "item%d", id);
    ASSERT_EQ(sql_put(ic, &values, nullptr), 0) << sqlca.sqlerrm;
  }
  // Puts may wait in a buffer, so an error in a row can show up as late as here. The flush sends
  // what is left, and sqlerrd[2] then counts its rows, all 5.
  ASSERT_EQ(sql_flush(ic), 0) << sqlca.sqlerrm;
  EXPECT_EQ(sqlca.sqlerrd[2], 5);
  ASSERT_EQ(sql_close(ic), 0);
  ASSERT_EQ(sql_commit_work(), 0) << sqlca.sqlerrm;
  std::vector<std::string> got = rows("it", "select id, name from items order by id");
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[4], "5:item5");

  // The server's errors reach the sqlca with their argument.
  EXPECT_EQ(sql_prepare("bad", "select id from nosuch"), nullptr);
  // The code and its argument are separate: sqlerrm holds only the name that was not found.
  EXPECT_EQ(sqlca.sqlcode, -206);
  EXPECT_STREQ(sqlca.sqlerrm, "nosuch");
}

TEST_P(Road, TextValuesBothWaysInChunks) {
  ASSERT_EQ(exec("create database blobs"), 0) << sqlca.sqlerrm;
  ASSERT_EQ(exec("create table docs (id integer, body text)"), 0) << sqlca.sqlerrm;
  std::string text(2500, ' ');
  // The letters repeat every 26 bytes, and the last, at 2499, is a 'd'. A chunk that is lost or
  // moved by anything but a multiple of 26 changes the value.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  // In: a memory locator holding the value, bound to the INSERT.
  sql_stmt* ins = sql_prepare("bins", "insert into docs values (?, ?)");
  ASSERT_NE(ins, nullptr) << sqlca.sqlerrm;
  int32_t id = 7;
  blob_locator in{};
  in.location = LOC_MEMORY;
  // The locator only points at text's own storage, so text must stay unchanged until the execute
  // is done.
  in.size_or_name = static_cast<int>(text.size());
  in.buffer = text.data();
  in.value_size = static_cast<int>(text.size());
  in.sql_type = 12;
  sqlvar iv[2]{};
  iv[0].type = SQL_HOST_LONG;
  iv[0].length = 4;
  iv[0].data = reinterpret_cast<char*>(&id);
  iv[1].type = SQL_HOST_LOCATOR;
  iv[1].length = sizeof in;
  iv[1].data = reinterpret_cast<char*>(&in);
  sqlda inputs{2, iv, "", 0, 0};
  ASSERT_EQ(sql_execute(ins, &inputs, nullptr, nullptr, nullptr, nullptr, 0, 0), 0)
      << sqlca.sqlerrm;
  EXPECT_EQ(sqlca.sqlerrd[2], 1);
  // Out: a locator whose buffer the runtime allocates.
  sql_stmt* sel = sql_prepare("bsel", "select body from docs where id = 7");
  ASSERT_NE(sel, nullptr) << sqlca.sqlerrm;
  sql_stmt* c = sql_stmt_lookup("bc", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "bc", sel, 0), 0);
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, 0, 0), 0) << sqlca.sqlerrm;
  blob_locator out{};
  out.location = LOC_MEMORY;
  out.size_or_name = -1;
  out.sql_type = 12;
  sqlvar ov{};
  ov.type = SQL_HOST_LOCATOR;
  ov.length = sizeof out;
  ov.data = reinterpret_cast<char*>(&out);
  sqlda outputs{1, &ov, "", 0, 0};
  ASSERT_EQ(sql_fetch(c, nullptr, &outputs, nullptr, nullptr), 0) << sqlca.sqlerrm;
  // Fatal, because the buffer is read on the next lines. The value is taken by its length and not
  // up to a terminating zero.
  ASSERT_NE(out.buffer, nullptr);
  EXPECT_EQ(out.value_size, static_cast<int>(text.size()));
  EXPECT_EQ(std::string(out.buffer, static_cast<size_t>(out.value_size)), text);
  EXPECT_EQ(sql_fetch(c, nullptr, &outputs, nullptr, nullptr), 100);
  sql_close(c);
  // The low bit marks a buffer that was allocated for the caller, who has to free it; without the
  // bit the buffer is left alone.
  if (out.alloc_or_end & 1) free(out.buffer);
}

// Every test runs twice, over TCP and over the named pipe, with the transport at the end of its
// name.
INSTANTIATE_TEST_SUITE_P(Transports, Road, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "pipe" : "tcp";
                         });

}  // namespace
