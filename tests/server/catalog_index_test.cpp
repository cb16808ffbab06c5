// The SQLite indexes on the catalog tables: made with a new database, made
// at the open of a database that predates them, and used by the look-ups
// of the engine and the schema printer (a search, never a scan of a whole
// catalog table).
#include <set>

#include "server/catalog_schema.h"
#include "tests/server/engine_helpers.h"

using tqtest::TextRows;

namespace {

std::set<std::string> index_names(tqs::Db& db) {
  std::set<std::string> names;
  for (const tqs::Row& r :
       db.query("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'tqcat%'"))
    names.insert(r[0].str());
  return names;
}

std::set<std::string> expected_names() {
  std::set<std::string> names;
  for (const tqs::CatalogIndex& x : tqs::catalog_indexes()) names.insert(x.name);
  return names;
}

class CatalogIndexes : public tqtest::EngineTest {
 protected:
  void SetUp() override {
    ok("create database db1");
    ok("create table t1 (a serial not null, b char(8), primary key (a))");
    ok("create index t1_b on t1 (b)");
    ok("grant select on t1 to alice");
    ok("insert into t1 values (0, 'x')");
  }
  // The database file as SQLite sees it, outside any session.
  void raw(const std::string& sql) {
    tqs::Db db;
    db.open(store_.path_of("db1"), false);
    db.exec(sql);
  }
};

TEST_F(CatalogIndexes, ANewDatabaseHasEveryOne) {
  EXPECT_EQ(index_names(session_->db()), expected_names());
  // Each names a catalog table and columns of it.
  for (const tqs::CatalogIndex& x : tqs::catalog_indexes())
    EXPECT_GE(tqs::catalog_table_index(x.table), 0) << x.name;
}

TEST_F(CatalogIndexes, ADatabaseMadeBeforeThemGetsThemWhenOpened) {
  ok("close database");
  for (const std::string& name : expected_names()) raw("DROP INDEX \"" + name + "\"");
  {
    tqs::Db db;
    db.open(store_.path_of("db1"), false);
    EXPECT_TRUE(index_names(db).empty());
  }
  ok("database db1");
  EXPECT_EQ(index_names(session_->db()), expected_names());
  // The catalog and the data are as they were.
  EXPECT_EQ(rows("select a, b from t1"), (TextRows{{"1", "x"}}));
  EXPECT_EQ(rows("select idxname from sysindexes where tabid = 100 and idxname = 't1_b'"),
            (TextRows{{"t1_b"}}));
  EXPECT_EQ(rows("select grantee, tabauth from systabauth where tabid = 100 order by grantee"),
            (TextRows{{"alice", "s-------"}, {"public", "su-idx--"}}));
  // One missing index is made again too; a second session opening the
  // database meanwhile sees the same catalog.
  ok("close database");
  raw("DROP INDEX tqcat_systabauth_tabid");
  auto other = as("dbo");
  EXPECT_EQ(other->execute("database db1").sqlcode, 0);
  ok("database db1");
  EXPECT_EQ(index_names(session_->db()), expected_names());
  EXPECT_EQ(index_names(other->db()), expected_names());
}

// The statements that run once per table (or constraint, trigger,
// procedure) when a schema is printed or a table is created, as SQLite
// gets them: each is a search of a catalog index.
TEST_F(CatalogIndexes, PerObjectLookUpsSearchInsteadOfScanning) {
  const char* lookups[] = {
      // The engine: names, columns, rights, new ids, name checks.
      "SELECT tabid, owner, tabname, tabtype FROM systables WHERE tabname = ? AND owner = ?",
      "SELECT tabid, owner, tabname, tabtype FROM systables WHERE tabname = ?",
      "SELECT tabname FROM systables WHERE tabid = ?",
      "SELECT max(tabid) FROM systables",
      "SELECT colname, colno, coltype, collength FROM syscolumns WHERE tabid = ? ORDER BY colno",
      "SELECT tabauth FROM systabauth WHERE tabid = ? AND grantee IN (?, ?, ?)",
      "SELECT colauth FROM syscolauth WHERE tabid = ? AND grantee IN (?, ?, ?)",
      "SELECT max(constrid) FROM sysconstraints",
      "SELECT count(*) FROM sysconstraints WHERE constrname = ? AND owner = ?",
      "SELECT count(*) FROM sysindexes WHERE idxname = ? AND owner = ?",
      "SELECT count(*) FROM sysindexes WHERE tabid = ?",
      "DELETE FROM sysobjstate WHERE objtype = ? AND owner = ? AND name = ?",
      "UPDATE systables SET rowsize = ?, ncols = ?, nindexes = ? WHERE tabid = ?",
      "SELECT colno FROM syscoldepend WHERE constrid = ?",
      "SELECT btabid FROM syssyntable WHERE tabid = ?",
      "SELECT max(procid) FROM sysprocedures",
      "SELECT max(trigid) FROM systriggers",
      // The schema printer, as the server rewrites its texts.
      "SELECT colno FROM syscolumns WHERE tabid = ? ORDER BY colno",
      "SELECT colname, coltype, collength, colmin FROM syscolumns WHERE colno = ? AND tabid = ?",
      "SELECT type, \"default\" FROM sysdefaults WHERE colno = ? AND tabid = ?",
      "SELECT sc.constrid, sc.constrname, sc.owner, sc.idxname, sos.state FROM sysconstraints sc,"
      " sysobjstate sos WHERE sc.tabid = 100 AND sc.constrtype = 'U' AND sc.owner = sos.owner"
      " AND sc.constrname = sos.name AND sos.objtype = 'C' ORDER BY sc.constrid",
      "SELECT owner, constrname, constrid, constrtype FROM sysconstraints sc WHERE sc.tabid = ?"
      " AND sc.constrtype = 'N' AND sc.constrid IN (SELECT scd.constrid FROM syscoldepend scd"
      " WHERE scd.tabid = ? AND scd.colno = ?)",
      "SELECT tabid, idxname, owner, idxtype, clustered FROM sysindexes WHERE tabid > 99 AND"
      " tabid = 100 ORDER BY tabid, idxname, owner",
      "SELECT c.coltype, c.collength FROM syscolumns c, sysindexes i WHERE i.tabid = c.tabid"
      " AND i.tabid = 100 AND (c.colno = i.part1 OR c.colno = - i.part1)",
      "SELECT evalpos, strategy, dbspace, exprtext FROM sysfragments WHERE tabid = 100 AND"
      " indexname IS NULL ORDER BY evalpos",
      "SELECT trigid FROM systriggers WHERE tabid > 99 AND tabid = 100 ORDER BY trigid",
      "SELECT owner, clstrname FROM sysopclstr WHERE tabid > 99 AND tabid = 100",
      "SELECT viewtext, seqno FROM sysviews WHERE tabid = ? ORDER BY seqno",
      "SELECT spacename, type FROM sysblobs WHERE tabid = ? AND colno = ?",
      "SELECT a.grantor, a.grantee, a.tabauth, a.tabid, t.tabtype FROM systables t, systabauth a"
      " WHERE a.tabid > 99 AND a.tabid = t.tabid AND a.tabid = 100 AND a.grantor = 'alice'"
      " ORDER BY a.tabid, a.grantor, a.grantee",
      "SELECT colno, colauth, grantee FROM syscolauth WHERE tabid = 100 AND grantor = 'dbo'"
      " ORDER BY colno, grantee",
      "SELECT viotid, diatid FROM sysviolations WHERE targettid = ?",
      "SELECT \"data\", seqno FROM systrigbody WHERE trigid = ? AND datakey = ? ORDER BY seqno",
      "SELECT \"data\", seqno FROM sysprocbody WHERE procid = ? AND datakey = 'T' ORDER BY seqno",
      "SELECT tabid, colno, seqno FROM sysdistrib WHERE tabid = ? AND colno = ?",
  };
  for (const char* sql : lookups) {
    std::string plan;
    for (const tqs::Row& r : session_->db().query(std::string("EXPLAIN QUERY PLAN ") + sql))
      plan += r[3].str() + "; ";
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << sql << "\n" << plan;
    EXPECT_NE(plan.find("tqcat_"), std::string::npos) << sql << "\n" << plan;
  }
}

// The SQLite indexes of a user table (not its catalog rows).
TextRows sqlite_indexes(tqs::Db& db, long long tabid) {
  TextRows out;
  for (const tqs::Row& r : db.query(
           "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? ORDER BY name",
           {tqs::Value::text("t" + std::to_string(tabid))}))
    out.push_back({r[0].str()});
  return out;
}

// An enforced key's generated index is the constraint's own unique SQLite
// index alone; an index that serves look-ups only gets one of its own.
TEST_F(CatalogIndexes, AnEnforcedKeyHasOneSqliteIndex) {
  ok("create table p2 (id integer, code char(4), unique (code) constraint p2_code disabled,"
     " primary key (id) constraint p2_pk)");
  ok("create table c2 (pid integer references p2 constraint c2_fk)");
  EXPECT_EQ(
      rows("select constrname, constrid, idxname from sysconstraints where tabid in (101, "
           "102) and constrtype <> 'N' order by constrid"),
      (TextRows{{"p2_code", "3", " 101_3"}, {"p2_pk", "4", " 101_4"}, {"c2_fk", "5", " 102_5"}}));
  // t1's key (from SetUp): its unique index; t1_b: a user index.
  EXPECT_EQ(sqlite_indexes(session_->db(), 100), (TextRows{{"c2"}, {"i100_74315f62"}}));
  // The disabled unique constraint keeps a plain index for look-ups.
  EXPECT_EQ(sqlite_indexes(session_->db(), 101), (TextRows{{"c4"}, {"i101_203130315f33"}}));
  EXPECT_EQ(sqlite_indexes(session_->db(), 102), (TextRows{{"i102_203130325f35"}}));
  // The key is enforced, off and on.
  ok("insert into p2 values (1, 'a')");
  EXPECT_EQ(code("insert into p2 values (1, 'b')"), tqs::E_UNIQUE_VIOLATED);
  ok("set constraints p2_pk disabled");
  EXPECT_EQ(sqlite_indexes(session_->db(), 101), (TextRows{{"i101_203130315f33"}}));
  ok("insert into p2 values (1, 'b')");
  EXPECT_EQ(code("set constraints p2_pk enabled"), tqs::E_DUP_INDEX_VALUE);
  ok("delete from p2 where code = 'b'");
  ok("set constraints p2_pk enabled");
  EXPECT_EQ(code("insert into p2 values (1, 'c')"), tqs::E_UNIQUE_VIOLATED);
  EXPECT_EQ(rows("select id, code from p2 where id = 1"), (TextRows{{"1", "a"}}));
}

}  // namespace
