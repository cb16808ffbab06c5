// What the catalog can hold: length words as SMALLINTs, row widths, names
// of users, databases and servers; ANSI name resolution; rights the
// database owner keeps; indexes on the columns of another index.
#include "server/sql_types.h"
#include "tests/server/engine_helpers.h"

namespace {

using tqtest::I;
using tqtest::S;
using tqtest::TextRows;

// An empty fixture that gives these tests a suite name of their own. Each test creates its own
// database, in which the first table made gets tabid 100.
class CatalogLimits : public tqtest::EngineTest {};

TEST_F(CatalogLimits, LengthWordsAreStoredAsTheSmallintHoldsThem) {
  ok("create database db1");
  // varchar(max,min) packs as min * 256 + max: a gives 51455, stored as -14081, while b gives
  // 32767, the largest SMALLINT. decimal(32,255) packs as 32 * 256 + 255 = 8447, and char keeps
  // its plain length.
  ok("create table t (a varchar(255,200), b varchar(255,127), c char(32000), d decimal(32,255))");
  // 200 << 8 | 255 does not fit a SMALLINT: its low 16 bits, signed.
  EXPECT_EQ(rows("select colname, collength from syscolumns where tabid = 100 order by colno"),
            (TextRows{{"a", std::to_string(static_cast<int16_t>((200 << 8) | 255))},
                      {"b", std::to_string((127 << 8) | 255)},
                      {"c", "32000"},
                      {"d", "8447"}}));
  // Readers that mask get the type back; the engine describes it whole.
  tqs::Result r = ok("select a, b from t");
  ASSERT_EQ(r.columns.size(), 2u);
  // The result describes the column with the full 51455, not the negative word that the catalog
  // query returned.
  EXPECT_EQ(r.columns[0].collength, (200 << 8) | 255);
  EXPECT_EQ(tqs::type_text(r.columns[0].coltype, r.columns[0].collength), "varchar(255,200)");
  ok("insert into t (a) values ('" + std::string(255, 'q') + "')");
  EXPECT_EQ(rows("select length(a) from t"), (TextRows{{"255"}}));
}

TEST_F(CatalogLimits, ADefaultLongerThanItsCatalogColumnIsRefused) {
  ok("create database db1");
  // 256 bytes is the longest default accepted; one more is refused although char(300) would hold
  // it.
  ok("create table ok1 (a char(300) default '" + std::string(256, 'd') + "')");
  EXPECT_EQ(code("create table t (a char(300) default '" + std::string(257, 'd') + "')"),
            tqs::E_VALUE_TOO_LONG);
  EXPECT_EQ(rows("select count(*) from systables where tabname = 't'"), (TextRows{{"0"}}));
}

TEST_F(CatalogLimits, ARowWiderThanTheLargestRowIsRefused) {
  ok("create database db1");
  // An integer takes 4 bytes, so 32763 + 4 = 32767 is the largest row and one byte more fails.
  ok("create table fits (a char(32763), b integer)");  // 32767 bytes
  tqs::Result r = session_->execute("create table wide (a char(32764), b integer)");
  EXPECT_EQ(r.sqlcode, tqs::E_CANNOT_CREATE_TABLE);
  EXPECT_EQ(r.isam, tqs::ISAM_ROW_TOO_LONG);
  EXPECT_EQ(rows("select count(*) from systables where tabname = 'wide'"), (TextRows{{"0"}}));
  EXPECT_EQ(code("create table wide2 (a char(20000), b char(20000))"), tqs::E_CANNOT_CREATE_TABLE);
}

TEST_F(CatalogLimits, LoginsLongerThanCatalogNames) {
  auto admin = as("administrator");  // 13 bytes
  ASSERT_EQ(admin->execute("create database db1").sqlcode, 0);
  EXPECT_EQ(admin->execute("select count(*) from systables").sqlcode, 0);
  // It owns the database, but no catalog row can name it as an owner.
  EXPECT_EQ(admin->execute("create table t (a integer)").sqlcode, tqs::E_BAD_NAME);
  ASSERT_EQ(admin->execute("create table dbo.t (a integer)").sqlcode, 0);
  EXPECT_EQ(admin->execute("grant connect to ann").sqlcode, 0);
  // Granting connect just before needed only ann's name, but a table right also records its
  // grantor, here a name too long for the catalog.
  EXPECT_EQ(admin->execute("grant select on dbo.t to ann").sqlcode, tqs::E_BAD_NAME);
  EXPECT_EQ(admin->execute("drop database db1").sqlcode, tqs::E_DROP_CURRENT_DB);
  // kMaxLogin is inclusive, and a longer login fails when the session is made, before any
  // statement runs.
  EXPECT_THROW(as(std::string(tqs::kMaxLogin + 1, 'u')), tqs::SqlError);
  EXPECT_NO_THROW(as(std::string(tqs::kMaxLogin, 'u')));
}

TEST_F(CatalogLimits, DatabaseAndServerNames) {
  std::string longest(tqs::kMaxDatabaseName, 'd');
  ok("create database " + longest);
  ok("close database");
  EXPECT_EQ(code("create database " + longest + "x"), tqs::E_BAD_NAME);
  EXPECT_EQ(code("database " + longest + "x"), tqs::E_BAD_NAME);
  // The length limit covers only the part before the @: the full-length name passes and the
  // unknown server is what gets refused.
  EXPECT_EQ(code("database " + longest + "@other"), tqs::E_NO_SERVER);
  EXPECT_EQ(code("database '" + longest + "@other'"), tqs::E_NO_SERVER);
  EXPECT_EQ(code("database '" + longest + "@'"), tqs::E_BAD_SERVER_NAME);
  EXPECT_EQ(code("drop database " + longest + "@other"), tqs::E_NO_SERVER);
  ok("database " + longest + "@TQSERVER");
}

TEST_F(CatalogLimits, AnUnqualifiedNameInAnAnsiDatabaseIsTheUsersOwn) {
  ok("create database db1 with log mode ansi");
  ok("create table t (a integer)");
  ok("insert into t values (1)");
  ok("grant connect to ann");
  ok("grant resource to ann");
  ok("grant select on t to ann");
  // An ANSI database opens transactions by itself, so the table and the grants have to be
  // committed before ann's session can rely on them.
  ok("commit work");
  auto ann = as("ann");
  ASSERT_EQ(ann->execute("database db1").sqlcode, 0);
  // dbo's table is seen as dbo.t only.
  EXPECT_EQ(ann->execute("select a from t").sqlcode, tqs::E_NO_TABLE);
  EXPECT_EQ(ann->execute("select a from dbo.t").rows.size(), 1u);
  ASSERT_EQ(ann->execute("create table t (b char(2))").sqlcode, 0);
  EXPECT_EQ(ann->execute("insert into t values ('x')").sqlcode, 0);
  tqs::Result r = ann->execute("select * from t");
  ASSERT_EQ(r.columns.size(), 1u);
  EXPECT_EQ(r.columns[0].name, "b");
  // The catalog needs no owner.
  EXPECT_EQ(ann->execute("select count(*) from systables where tabname = 't'").rows[0][0].i, 2);
  EXPECT_EQ(code("select b from t"), tqs::E_NO_COLUMN);
}

TEST_F(CatalogLimits, TheDatabaseOwnerKeepsItsRights) {
  ok("create database db1");
  ok("grant dba to ann");
  auto ann = as("ann");
  ASSERT_EQ(ann->execute("database db1").sqlcode, 0);
  for (const char* right : {"dba", "resource", "connect"})
    EXPECT_EQ(ann->execute(std::string("revoke ") + right + " from dbo").sqlcode, tqs::E_NOT_OWNER)
        << right;
  // The grant succeeds but must not lower the owner from D to a connect user.
  EXPECT_EQ(ann->execute("grant connect to dbo").sqlcode, 0);
  EXPECT_EQ(rows("select usertype from sysusers where username = 'dbo'"), (TextRows{{"D"}}));
  ok("create table t (a integer)");
  EXPECT_EQ(ann->execute("revoke all on t from dbo").sqlcode, 0);
  EXPECT_EQ(rows("select count(*) from t"), (TextRows{{"0"}}));
}

TEST_F(CatalogLimits, AnIndexOnTheColumnsOfAnotherIsRefused) {
  ok("create database db1");
  ok("create table t (a integer, b integer, c integer unique)");
  ok("create index i1 on t (a, b)");
  EXPECT_EQ(code("create index i2 on t (a, b)"), tqs::E_INDEX_ON_COLUMNS);
  // Neither unique nor a descending column makes it a different index.
  EXPECT_EQ(code("create unique index i2 on t (a desc, b)"), tqs::E_INDEX_ON_COLUMNS);
  EXPECT_EQ(code("create index i3 on t (c)"), tqs::E_INDEX_ON_COLUMNS);  // the constraint's
  // The column list is new here, so the refusal is for the name i1.
  EXPECT_EQ(code("create index i1 on t (c, a)"), tqs::E_INDEX_EXISTS);
  // Column order counts, and a leading part such as (a) is not the same list. The total of 4 is
  // i1, i4, i5 and the index of the unique constraint on c.
  ok("create index i4 on t (b, a)");
  ok("create index i5 on t (a)");
  EXPECT_EQ(rows("select count(*) from sysindexes where tabid = 100"), (TextRows{{"4"}}));
}

TEST_F(CatalogLimits, AStatementLongerThanTheProtocolCarriesIsRefused) {
  ok("create database db1");
  // The blanks count: 39 bytes of valid SQL plus 65536 make 65575.
  std::string sql = "select 1 from systables where tabid = 1" + std::string(65536, ' ');
  EXPECT_EQ(code(sql), tqs::E_STATEMENT_TOO_LONG);
}

}  // namespace
