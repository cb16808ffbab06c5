// The runtime over the real association layer against the stand-in
// server: an implicit connection to the default server, a database made
// and opened, catalog rows through a scroll cursor, 10,000 rows through an
// insert cursor read back, and BYTE and TEXT values both ways.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "oslib/nt_security.h"
#include "sql/blob_locator.h"
#include "sql/sql_alloc.h"
#include "sql/sql_api.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"
#include "tests/support/test_server.h"

namespace {

int exec(const std::string& text) {
  std::string copy = text;
  char* pieces[] = {copy.data(), nullptr};
  sql_static_stmt st{0, -1};
  return sql_exec_static(&st, pieces, 0, nullptr, nullptr);
}

sqlvar long_var(int32_t* v) {
  sqlvar var{};
  var.type = SQL_HOST_LONG;
  var.length = 4;
  var.data = reinterpret_cast<char*>(v);
  return var;
}

sqlvar char_var(char* buffer, int size) {
  sqlvar var{};
  var.type = SQL_HOST_CHAR;
  var.length = static_cast<short>(size);
  var.data = buffer;
  return var;
}

class RuntimeOverTheServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.log();
    // As every tool does first: the process user is known from here on.
    ASSERT_EQ(nt_security_init(), 0);
    ASSERT_EQ(exec("create database rtdb with log"), 0) << sqlca.sqlcode << " " << sqlca.sqlerrm;
    ASSERT_EQ(sql_database("rtdb", 0), 0) << sqlca.sqlcode << " " << sqlca.sqlerrm;
  }
  void TearDown() override { sql_disconnect(SQL_DISCONNECT_ALL, nullptr); }
  tqtest::TestServer server;
};

}  // namespace

TEST_F(RuntimeOverTheServer, CatalogRowsThroughAScrollCursor) {
  sql_stmt* s = sql_prepare("cat", "select tabid, tabname from systables where tabid < 10 order by tabid");
  ASSERT_NE(s, nullptr) << sqlca.sqlcode << " " << sqlca.sqlerrm;
  sql_stmt* c = sql_stmt_lookup("catcur", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "catcur", s, DECLARE_SCROLL), 0);
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0), 0) << sqlca.sqlcode;
  int32_t tabid = 0;
  char name[130] = {};
  sqlvar vars[2] = {long_var(&tabid), char_var(name, sizeof name)};
  sqlda out{2, vars, "", 0, 0};
  sql_fetch_spec spec{1, SQL_FETCH_ABSOLUTE, 0};
  ASSERT_EQ(sql_fetch(c, nullptr, &out, nullptr, &spec), 0) << sqlca.sqlcode;
  EXPECT_EQ(tabid, 1);
  EXPECT_EQ(std::string(name).substr(0, 9), "systables");
  spec.direction = SQL_FETCH_LAST;
  ASSERT_EQ(sql_fetch(c, nullptr, &out, nullptr, &spec), 0) << sqlca.sqlcode;
  EXPECT_EQ(tabid, 9);
  spec.direction = SQL_FETCH_PRIOR;
  ASSERT_EQ(sql_fetch(c, nullptr, &out, nullptr, &spec), 0) << sqlca.sqlcode;
  EXPECT_EQ(tabid, 8);
  EXPECT_EQ(sql_close(c), 0);
  EXPECT_EQ(sql_free(c), 0);
  EXPECT_EQ(sql_free(s), 0);
}

TEST_F(RuntimeOverTheServer, TenThousandRowsThroughAnInsertCursor) {
  ASSERT_EQ(exec("create table items (id integer not null, name char(8))"), 0) << sqlca.sqlerrm;
  ASSERT_EQ(sql_begin_work(), 0);
  sql_stmt* s = sql_prepare("ins", "insert into items values (?, ?)");
  ASSERT_NE(s, nullptr) << sqlca.sqlcode << " " << sqlca.sqlerrm;
  sql_stmt* c = sql_stmt_lookup("inscur", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "inscur", s, 0), 0);
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0), 0) << sqlca.sqlcode;
  int32_t id = 0;
  char name[9] = {};
  sqlvar vars[2] = {long_var(&id), char_var(name, sizeof name)};
  sqlda row{2, vars, "", 0, 0};
  for (id = 1; id <= 10000; id++) {
    snprintf(name, sizeof name, "n%d", id);
    ASSERT_EQ(sql_put(c, &row, nullptr), 0) << id << ": " << sqlca.sqlcode;
  }
  ASSERT_EQ(sql_flush(c), 0);
  ASSERT_EQ(sql_close(c), 0);
  ASSERT_EQ(sql_commit_work(), 0);
  int32_t count = 0, last = 0;
  sqlvar outs[2] = {long_var(&count), long_var(&last)};
  char text[] = "select count(*), max(id) from items";
  char* pieces[] = {text, nullptr};
  ASSERT_EQ(sql_select_into(nullptr, pieces, 0, nullptr, 2, outs, 0), 0) << sqlca.sqlcode;
  EXPECT_EQ(count, 10000);
  EXPECT_EQ(last, 10000);
}

TEST_F(RuntimeOverTheServer, ByteAndTextValuesBothWays) {
  ASSERT_EQ(exec("create table docs (id integer, body text, image byte)"), 0) << sqlca.sqlerrm;
  sql_stmt* s = sql_prepare("insdoc", "insert into docs values (?, ?, ?)");
  ASSERT_NE(s, nullptr) << sqlca.sqlerrm;
  sql_stmt* c = sql_stmt_lookup("doccur", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "doccur", s, 0), 0);
  ASSERT_EQ(sql_open(c, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0), 0);
  std::string body(5000, 't'), image(3000, '\x01');
  blob_locator text_in{}, byte_in{};
  for (auto* l : {&text_in, &byte_in}) l->location = LOC_MEMORY;
  text_in.buffer = body.data();
  text_in.size_or_name = text_in.value_size = static_cast<int>(body.size());
  text_in.sql_type = SQL_TEXT;
  byte_in.buffer = image.data();
  byte_in.size_or_name = byte_in.value_size = static_cast<int>(image.size());
  byte_in.sql_type = SQL_BYTE;
  int32_t id = 1;
  sqlvar vars[3] = {long_var(&id), {}, {}};
  vars[1].type = vars[2].type = SQL_HOST_LOCATOR;
  vars[1].length = vars[2].length = sizeof(blob_locator);
  vars[1].data = reinterpret_cast<char*>(&text_in);
  vars[2].data = reinterpret_cast<char*>(&byte_in);
  sqlda row{3, vars, "", 0, 0};
  ASSERT_EQ(sql_put(c, &row, nullptr), 0) << sqlca.sqlcode;
  ASSERT_EQ(sql_close(c), 0);
  sql_stmt* q = sql_prepare("seldoc", "select body, image from docs where id = 1");
  ASSERT_NE(q, nullptr);
  sql_stmt* r = sql_stmt_lookup("selcur", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(r, "selcur", q, 0), 0);
  ASSERT_EQ(sql_open(r, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0), 0);
  blob_locator text_out{}, byte_out{};
  for (auto* l : {&text_out, &byte_out}) {
    l->location = LOC_MEMORY;
    l->size_or_name = -1;  // the runtime allocates
  }
  text_out.sql_type = SQL_TEXT;
  byte_out.sql_type = SQL_BYTE;
  sqlvar outs[2] = {{}, {}};
  outs[0].type = outs[1].type = SQL_HOST_LOCATOR;
  outs[0].length = outs[1].length = sizeof(blob_locator);
  outs[0].data = reinterpret_cast<char*>(&text_out);
  outs[1].data = reinterpret_cast<char*>(&byte_out);
  sqlda out{2, outs, "", 0, 0};
  ASSERT_EQ(sql_fetch(r, nullptr, &out, nullptr, nullptr), 0) << sqlca.sqlcode;
  ASSERT_EQ(text_out.value_size, 5000);
  EXPECT_EQ(std::string(text_out.buffer, 5000), body);
  ASSERT_EQ(byte_out.value_size, 3000);
  EXPECT_EQ(std::string(byte_out.buffer, 3000), image);
  sql_mem_free(text_out.buffer);
  sql_mem_free(byte_out.buffer);
  EXPECT_EQ(sql_fetch(r, nullptr, &out, nullptr, nullptr), 100);
}
