// Queries: the dialect's forms rewritten to SQLite, inserts with values,
// parameters, defaults and serials, descriptions and statement types.
#include <thread>

#include "tests/server/engine_helpers.h"

using tqtest::I;
using tqtest::S;
using tqtest::TextRows;

// Each test starts on a new database db1 with the one table t. t is the first table made by a
// user, so the catalog queries below find it under tabid 100, while the catalog's own tables have
// lower numbers.
class Queries : public tqtest::EngineTest {
 protected:
  void SetUp() override {
    ok("create database db1");
    // Only name has to be given: id is numbered by the server, note falls back to 'n/a' and d to
    // null. The tests count on the order of the columns too, as note is colno 3 and the table has
    // 4 columns.
    ok("create table t (id serial, name char(10) not null, note varchar(20) default 'n/a', d "
       "date)");
  }
};

// Each case is one spelling that tools send: blanks around the dots, the owner bare or in either
// kind of quotes, a database prefix, == for =, substrings in brackets. Results are compared as
// text, so a count of four is "4", and an empty want means that no row may come back.
TEST_F(Queries, CatalogQueryFormsOfTheTools) {
  struct Case {
    const char* sql;
    TextRows want;
  } cases[] = {
      {"select tabname from quelmara . systables where tabid == 100", {{"t"}}},
      {"select tabname from \"quelmara\".systables where tabid = 100", {{"t"}}},
      {"select tabname from 'quelmara'.systables where tabid = 100", {{"t"}}},
      {"select tabname from db1:quelmara.systables where tabid = 100", {{"t"}}},
      {"select quelmara . systables . ncols from quelmara . systables where quelmara . systables . "
       "tabname = 't'",
       {{"4"}}},
      {"select systables . ncols from quelmara . systables where tabname = 't'", {{"4"}}},
      {"select user from quelmara . systables where tabid = 1", {{"dbo"}}},
      {"select usertype from quelmara . sysusers where username = user", {{"D"}}},
      {"select count(*) from quelmara.sysusers where username = \"public\"", {{"0"}}},
      {"select dbinfo ( 'dbspace' , st . partnum ) from quelmara . systables st where st . tabid = "
       "1",
       {{"rootdbs"}}},
      {"select count(*) from quelmara.sysconstraints where idxname[1] = ' '", {{"0"}}},
      {"select tabname[1,3] from systables where tabid = 1", {{"sys"}}},
      {"select tabid from quelmara . systables where tabname = ' SMIVERSION'", {}},
      {"select a.tabname, b.colname from quelmara.systables a, quelmara.syscolumns b where a.tabid "
       "= b.tabid"
       " and a.tabid = 100 and b.colno = 2",
       {{"t", "name"}}},
      {"select type, default from quelmara.sysdefaults where colno = 3 and tabid = 100 ;",
       {{"L", "n/a"}}},
      {"select count ( * ) from quelmara . sysindexes where tabid = 100", {{"0"}}},
      {"select distinct tabtype from systables where tabid > 99", {{"T"}}},
      {"select unique tabtype from systables where tabid > 99", {{"T"}}},
      {"select x.tabname from (select tabname from systables where tabid = 1) x", {{"systables"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(rows(c.sql), c.want) << c.sql;
}

// The session's setting decides what double quotes mean. While it is on, "tabname" is the column
// and gives t; once it is off, the same statement selects the constant text tabname for the one
// row found.
TEST_F(Queries, DoubleQuotedTextIsAnIdentifierUnderDelimident) {
  session_->set_delimident(true);
  EXPECT_EQ(rows("select \"tabname\" from systables where tabid = 100"), (TextRows{{"t"}}));
  session_->set_delimident(false);
  EXPECT_EQ(rows("select \"tabname\" from systables where tabid = 100"), (TextRows{{"tabname"}}));
}

// Follows the serial through every way of giving it. Left out it gives 1, a 0 asks for the next
// number and gives 2, an explicit 10 is stored as it is and moves the counter, so the next row
// gets 11.
TEST_F(Queries, InsertsWithValuesParametersDefaultsAndSerials) {
  ok("insert into t (name) values ('a')");
  ok("insert into t values (0, ?, ?, ?)", {S("b"), tqs::Value::null(), S("12/31/1999")});
  ok("insert into t values (10, 'c', 'x', null)");
  ok("insert into \"dbo\".t (name, d) values ('d', 1)");
  // Dates come back as day numbers with 1 for January 1, 1900: 12/31/1999 is 100 * 365 days plus
  // 24 leap days, 36524. The plain integer 1 put into d is taken as such a day number.
  EXPECT_EQ(rows("select id, name, note, d from t order by id"),
            (TextRows{{"1", "a", "n/a", "NULL"},
                      {"2", "b", "NULL", "36524"},
                      {"10", "c", "x", "NULL"},
                      {"11", "d", "n/a", "1"}}));
  // Each refusal has its own code: name missing without a default, two values for four columns, an
  // unknown column, a date whose month would be 13, and a marker that no value was passed for.
  EXPECT_EQ(code("insert into t (note) values ('x')"), tqs::E_NULL_INTO_NOT_NULL);
  EXPECT_EQ(code("insert into t values (1, 'x')"), tqs::E_INSERT_COUNT);
  EXPECT_EQ(code("insert into t (nosuch) values (1)"), tqs::E_NO_COLUMN);
  EXPECT_EQ(code("insert into t (name, d) values ('e', '13/01/2000')"), tqs::E_BAD_DATE);
  EXPECT_EQ(code("insert into t (name) values (?)"), tqs::E_PARAM_COUNT);
  ok("insert into t (name) select tabname from systables where tabid = 1");
  // The id is 12, right behind 11, so the refused inserts above used up no serial numbers.
  EXPECT_EQ(rows("select id, name from t where id > 11"), (TextRows{{"12", "systables"}}));
}

// The number in serial(100) is the first one handed out, and a 0 then asks for the next, 101. The
// directory named after IN can be read back unchanged from the catalog.
TEST_F(Queries, SerialStartsWhereTheTypeSays) {
  ok("create table s (n serial(100), v char(1)) in '/data/dir'");
  ok("insert into s (v) values ('a')");
  ok("insert into s values (0, 'b')");
  EXPECT_EQ(rows("select n from s order by n"), (TextRows{{"100"}, {"101"}}));
  EXPECT_EQ(rows("select dirpath from systables where tabname = 's'"), (TextRows{{"/data/dir"}}));
}

TEST_F(Queries, DuplicateInAUniqueIndexWithoutConstraint) {
  ok("create table q (a integer, b integer)");
  ok("create unique index qa on q (a)");
  ok("insert into q values (1, 1)");
  // The rows differ in b but agree in a, the only indexed column. The statement runs through the
  // session itself because both the SQL code and the ISAM code behind it are checked.
  tqs::Result r = session_->execute("insert into q values (1, 2)");
  EXPECT_EQ(r.sqlcode, tqs::E_DUP_INDEX_VALUE);
  EXPECT_EQ(r.isam, tqs::ISAM_DUPLICATE);
}

TEST_F(Queries, UpdateAndDeleteWithTheTablesName) {
  ok("insert into t (name) values ('a')");
  ok("insert into t (name) values ('b')");
  // The table's name may qualify a column in the WHERE clause, and == is accepted as =. The counts
  // show that each statement touched just the one row it names.
  tqs::Result r = ok("update t set note = 'changed' where t.name = 'a'");
  EXPECT_EQ(r.rows_affected, 1);
  r = ok("delete from t where name == 'b'");
  EXPECT_EQ(r.rows_affected, 1);
  EXPECT_EQ(rows("select name, note from t"), (TextRows{{"a", "changed"}}));
  // One row is still left in t here, so the NOT NULL rule is tested against a real row.
  EXPECT_EQ(code("update t set name = null"), tqs::E_NULL_INTO_NOT_NULL);
}

TEST_F(Queries, DescriptionsCarryTheServersTypes) {
  tqs::Result r =
      session_->describe("select id, name, count(*), tabname from t, systables group by 1, 2, 4");
  ASSERT_EQ(r.sqlcode, 0) << r.message;
  EXPECT_EQ(r.stmt_type, tqs::ST_SELECT);
  // A fatal check, since the lines below index into columns and would read past its end if it were
  // shorter.
  ASSERT_EQ(r.columns.size(), 4u);
  EXPECT_EQ(r.columns[0].name, "id");
  EXPECT_EQ(r.columns[0].coltype, 6);
  // name is declared char(10) not null: the type is 0x100, and the length 10 travels apart from it
  // in collength.
  EXPECT_EQ(r.columns[1].coltype, 0x100);
  EXPECT_EQ(r.columns[1].collength, 10);
  EXPECT_EQ(r.columns[2].coltype, 2);
  EXPECT_EQ(r.columns[3].coltype, 0);
  EXPECT_EQ(r.columns[3].collength, 18);
  // An insert is described by the columns its values go to, in the order of its column list, so
  // columns[1] is the date d.
  r = session_->describe("insert into t (name, d) values (?, ?)");
  EXPECT_EQ(r.stmt_type, tqs::ST_INSERT);
  ASSERT_EQ(r.columns.size(), 2u);
  EXPECT_EQ(r.columns[1].coltype, 7);
  // Describing the insert must not run it: t is still empty.
  EXPECT_EQ(rows("select count(*) from t"), (TextRows{{"0"}}));
  struct TypeCase {
    const char* sql;
    int type;
  } types[] = {{"database db1", tqs::ST_DATABASE},
               {"create database x", tqs::ST_CREATE_DATABASE},
               {"close database", tqs::ST_CLOSE_DATABASE},
               {"begin work", tqs::ST_BEGIN_WORK},
               {"commit work", tqs::ST_COMMIT_WORK},
               {"rollback work", tqs::ST_ROLLBACK_WORK},
               {"update t set name = 'x'", tqs::ST_UPDATE},
               {"delete from t", tqs::ST_DELETE},
               {"create table u (a integer)", tqs::ST_CREATE_TABLE},
               {"set lock mode to wait", tqs::ST_SET}};
  // Only the statement type is compared here, not the sqlcode, so a case says nothing about
  // whether the statement would succeed.
  for (const TypeCase& c : types) EXPECT_EQ(session_->describe(c.sql).stmt_type, c.type) << c.sql;
}

TEST_F(Queries, WhatIsNotUnderstoodIsRefused) {
  EXPECT_EQ(code("select * from nosuch"), tqs::E_NO_TABLE);
  EXPECT_EQ(code("select nosuchfn(1) from t"), tqs::E_NO_ROUTINE);
  EXPECT_EQ(code("select a from t"), tqs::E_NO_COLUMN);
  // Both catalog tables have a tabid, so the bare name could mean either.
  EXPECT_EQ(code("select tabid from systables, syscolumns"), tqs::E_AMBIGUOUS);
  // A second statement behind the semicolon is refused together with the first. A semicolon that
  // merely ends a statement is accepted, as one of the catalog queries shows.
  EXPECT_EQ(code("select * from t; drop table t"), tqs::E_SYNTAX);
  EXPECT_EQ(code("attach database 'x' as y"), tqs::E_SYNTAX);
  EXPECT_EQ(code("select * from t where name matches 'a*'"), tqs::E_NOT_SUPPORTED);
  // t100 is the name SQLite knows t by, made from its tabid. SQLite's table function gets the same
  // answer as an unknown table.
  EXPECT_EQ(code("select * from pragma_table_info('t100')"), tqs::E_NO_TABLE);
  EXPECT_EQ(code("select 'unterminated from t"), tqs::E_SYNTAX);
  EXPECT_EQ(code(""), tqs::E_SYNTAX);
  // Names of SQLite's own tables are not reachable.
  EXPECT_EQ(code("select * from t100"), tqs::E_NO_TABLE);
  EXPECT_EQ(code("select * from sqlite_master"), tqs::E_NO_TABLE);
}

namespace {

// Nested parentheses are read by recursion: a statement nesting deeper
// than the limit is refused with its own code before it is read, however
// deep it goes, and on a thread with a default stack as the server's are.
TEST_F(Queries, NestingDeeperThanTheLimitIsRefused) {
  // A depth of 2 gives "select ((1)) from t".
  auto nested_expr = [](size_t depth) {
    return "select " + std::string(depth, '(') + "1" + std::string(depth, ')') + " from t";
  };
  // A depth of 2 gives "select * from (select * from (select * from t))".
  auto nested_from = [](size_t depth) {
    std::string s = "select * from ";
    for (size_t k = 0; k < depth; ++k) s += "(select * from ";
    s += "t";
    for (size_t k = 0; k < depth; ++k) s += ")";
    return s;
  };
  ok("insert into t (name) values ('a')");
  // The limit itself is still allowed; the first case below goes one level further and is refused.
  // The row inserted above makes the accepted query return a single 1.
  EXPECT_EQ(rows(nested_expr(tqs::kMaxNesting)), (TextRows{{"1"}}));
  EXPECT_EQ(code(nested_from(10)), 0);
  struct Case {
    std::string sql;
    int code;
  };
  // Some cases never close what they open, and one uses square brackets. They must still get the
  // nesting code and not a syntax error, which shows that the depth is checked first.
  const Case cases[] = {
      {nested_expr(tqs::kMaxNesting + 1), tqs::E_NESTING_DEPTH},
      {nested_expr(30000), tqs::E_NESTING_DEPTH},
      {nested_from(tqs::kMaxNesting + 1), tqs::E_NESTING_DEPTH},
      {nested_from(4000), tqs::E_NESTING_DEPTH},
      {"select * from t where id in " + std::string(30000, '(') + "1" + std::string(30000, ')'),
       tqs::E_NESTING_DEPTH},
      {"insert into t (name) values " + std::string(30000, '('), tqs::E_NESTING_DEPTH},
      {"select name" + std::string(200, '[') + " from t", tqs::E_NESTING_DEPTH},
  };
  for (const Case& k : cases) {
    int got = 0;
    std::string message;
    // The lambda writes got and message by reference, so they may be read only after the join. The
    // join also keeps the session in the hands of one thread at a time.
    std::thread th([&] {
      tqs::Result r = session_->execute(k.sql);
      got = r.sqlcode;
      message = r.message;
      tqs::Outcome o;
      // prepare has to refuse the text as execute did. If it yields a statement or another code,
      // got is overwritten, so the one comparison after the join covers both calls.
      if (session_->prepare(k.sql, o) != nullptr) got = 1;
      else if (o.sqlcode != got) got = o.sqlcode;
    });
    th.join();
    // The statements run to tens of thousands of characters, so a failure prints only the first
    // 60.
    EXPECT_EQ(got, k.code) << k.sql.substr(0, 60);
    // The number is written out here and does not follow kMaxNesting: a change of the limit or of
    // the wording needs a change here.
    EXPECT_NE(message.find("64 levels"), std::string::npos) << message;
  }
}

}  // namespace

namespace {

// Markers take their values in the order they are written, whatever the
// order of the columns they go to; literals between them change nothing.
TEST_F(Queries, MarkersTakeValuesInStatementOrder) {
  ok("create table m (a integer, b char(4), c integer, d char(4))");
  struct Case {
    const char* insert;
    std::vector<tqs::Value> params;
  };
  // Every case must store the same row, 1, bb, 3, dd. In the first, the values come in the order
  // d, c, b, a; in the third, the markers stand inside expressions, and 2 - 1 gives a = 1 and 2 +
  // 1 gives c = 3.
  const Case cases[] = {
      {"insert into m (d, c, b, a) values (?, ?, ?, ?)", {S("dd"), I(3), S("bb"), I(1)}},
      {"insert into m (c, a, b, d) values (?, ?, 'bb', ?)", {I(3), I(1), S("dd")}},
      {"insert into m values (? - 1, 'bb', ? + 1, 'dd')", {I(2), I(2)}},
      {"insert into m (d, a, c, b) values ('dd', 1, ?, ?)", {I(3), S("bb")}},
  };
  for (const Case& k : cases) {
    // Leaves just the row of the current case for the comparison at the end of the loop.
    ok("delete from m");
    tqs::Outcome o;
    auto st = session_->prepare(k.insert, o);
    // Fatal, because st is dereferenced from here on.
    ASSERT_TRUE(st) << k.insert << ": " << o.message;
    ASSERT_EQ(st->param_count(), static_cast<int>(k.params.size())) << k.insert;
    ASSERT_NE(st->marker_columns(), nullptr);
    // There is one entry for each marker, not for each column: literals add none, and a marker
    // within an expression still has its own.
    EXPECT_EQ(st->marker_columns()->size(), k.params.size()) << k.insert;
    // Markers are bound by position, counted from 0.
    for (size_t i = 0; i < k.params.size(); ++i) st->bind(static_cast<int>(i), k.params[i]);
    EXPECT_EQ(st->execute().sqlcode, 0) << k.insert << ": " << st->outcome().message;
    EXPECT_EQ(rows("select a, b, c, d from m"), (TextRows{{"1", "bb", "3", "dd"}})) << k.insert;
  }
}

}  // namespace
