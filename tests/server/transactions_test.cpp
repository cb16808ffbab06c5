// Logging modes and transactions; the DATABASE statement's warnings.
#include "tests/server/engine_helpers.h"

using tqtest::TextRows;

// Runs SQL through a session to check what each logging mode allows: no transactions without a
// log, explicit ones with a log, and ones that begin by themselves in ANSI mode. Each test creates
// its own database, and its statements build on each other in order; ok() is for those that must
// succeed and code() gives the error number to compare. The later tests cover the undoing of
// failed statements, the forms of the DATABASE statement, table locks and exclusive opens between
// two sessions.
class Transactions : public tqtest::EngineTest {};

TEST_F(Transactions, DatabaseWithoutLoggingRefusesTransactions) {
  ok("create database nolog");
  EXPECT_EQ(code("begin work"), tqs::E_NO_TXN);
  EXPECT_EQ(code("commit work"), tqs::E_NO_TXN);
  EXPECT_EQ(code("rollback work"), tqs::E_NO_TXN);
  ok("create table t (a integer)");
  ok("insert into t values (1)");
  EXPECT_EQ(rows("select a from t"), (TextRows{{"1"}}));
}

TEST_F(Transactions, LoggedDatabaseCommitsAndRollsBack) {
  tqs::Result r = ok("create database logged with buffered log");
  // The second place is W for a database with a log. The third is blank here and W in ANSI mode,
  // as the strict database below shows.
  EXPECT_EQ(r.warnings.substr(0, 4), "WW W");
  ok("create table t (a integer)");
  EXPECT_EQ(code("commit work"), tqs::E_NOT_IN_TXN);
  ok("begin work");
  EXPECT_EQ(code("begin work"), tqs::E_IN_TXN);
  ok("insert into t values (1)");
  ok("create table u (b integer)");
  ok("rollback work");
  EXPECT_EQ(rows("select count(*) from t"), (TextRows{{"0"}}));
  // Creating a table belongs to the transaction too: the rollback removes u from the catalog along
  // with the row in t.
  EXPECT_EQ(rows("select count(*) from systables where tabname = 'u'"), (TextRows{{"0"}}));
  ok("begin");
  ok("insert into t values (2)");
  // While a transaction is open the session can neither close its database nor open one, not even
  // the same one again.
  EXPECT_EQ(code("close database"), tqs::E_TXN_OPEN);
  EXPECT_EQ(code("database logged"), tqs::E_TXN_OPEN);
  EXPECT_EQ(code("unlock table t"), tqs::E_UNLOCK_IN_TXN);
  ok("commit work");
  ok("close database");
  EXPECT_EQ(code("select * from t"), tqs::E_NO_DB);
  r = ok("database logged");
  EXPECT_EQ(r.warnings.substr(0, 4), "WW W");
  EXPECT_EQ(rows("select a from t"), (TextRows{{"2"}}));
}

TEST_F(Transactions, AnsiDatabaseBeginsTransactionsItself) {
  tqs::Result r = ok("create database strict with log mode ansi");
  EXPECT_EQ(r.warnings.substr(0, 4), "WWWW");
  ok("create table t (a char(3))");
  // No BEGIN WORK was given; the CREATE TABLE started the transaction and needs the commit below
  // to last.
  EXPECT_TRUE(session_->in_transaction());
  ok("commit work");
  ok("insert into t values ('abc')");
  EXPECT_EQ(code("insert into t values ('abcd')"), tqs::E_VALUE_TOO_LONG);
  ok("rollback work");
  // The table was committed, but 'abc' was inserted in the transaction that the rollback ended, so
  // it is gone as well.
  EXPECT_EQ(rows("select count(*) from t"), (TextRows{{"0"}}));
  // No PUBLIC privileges in an ANSI-mode database.
  EXPECT_EQ(rows("select count(*) from systabauth"), (TextRows{{"0"}}));
}

TEST_F(Transactions, FailedStatementLeavesNothingBehind) {
  ok("create database db1 with log");
  ok("create table p (id integer primary key)");
  // The second constraint fails: the table and its first constraint go too.
  EXPECT_EQ(code("create table c (x integer unique, y integer references nosuch)"),
            tqs::E_NO_TABLE);
  EXPECT_EQ(rows("select count(*) from systables where tabname = 'c'"), (TextRows{{"0"}}));
  // The one constraint left is the primary key of p.
  EXPECT_EQ(rows("select count(*) from sysconstraints"), (TextRows{{"1"}}));
  ok("insert into p values (1)");
  // The select gives the value 2 more than once, so a later row breaks the primary key. The row
  // already inserted is taken back, and only the 1 from before remains.
  EXPECT_EQ(code("insert into p select 2 from systables where tabid < 3"), tqs::E_UNIQUE_VIOLATED);
  EXPECT_EQ(rows("select count(*) from p"), (TextRows{{"1"}}));
}

TEST_F(Transactions, DatabaseStatementForms) {
  // A database of another server is refused, never created here.
  EXPECT_EQ(code("create database 'db2@somewhere' in dbs5 with log in '/var/log/x'"),
            tqs::E_NO_SERVER);
  EXPECT_EQ(code("create database db2@somewhere"), tqs::E_NO_SERVER);
  // tqserver after the @ names this server, so the database is created, and its dbspace can be
  // read back from the catalog.
  ok("create database 'db2@tqserver' in dbs5 with log in '/var/log/x'");
  EXPECT_EQ(rows("select dbinfo('dbspace', partnum) from systables where tabid = 1"),
            (TextRows{{"dbs5"}}));
  ok("close database");
  ok("database 'db2' exclusive");
  ok("close database");
  ok("database db2 using dbpassword \"secret\"");
  EXPECT_EQ(code("database nosuch"), tqs::E_DB_NOT_FOUND);
  // The failed DATABASE left db2 open, so this close succeeds and only the next one finds nothing
  // to close.
  EXPECT_EQ(code("close database"), 0);
  EXPECT_EQ(code("close database"), tqs::E_NO_DB);
  EXPECT_EQ(code("create database x with buffered log mode ansi"), tqs::E_SYNTAX);
  // No database name reaches the server's own file.
  ok("create database server");
  ok("create database master");
  EXPECT_EQ(code("database nosuch"), tqs::E_DB_NOT_FOUND);
}

TEST_F(Transactions, SetAndLockStatements) {
  ok("create database db1 with log");
  ok("create table t (a integer)");
  // The order counts: the table is locked twice by the same session before the unlock. That single
  // unlock releases everything, which is why another one below reports that t is not locked.
  for (const char* s :
       {"set isolation to committed read", "set isolation to dirty read", "set lock mode to wait",
        "set lock mode to wait 10", "set lock mode to not wait", "set explain on",
        "set pdqpriority 50", "lock table t in exclusive mode",
        "lock table \"dbo\".t in share mode", "unlock table t"})
    ok(s);
  EXPECT_EQ(code("set nonsense on"), tqs::E_SYNTAX);
  EXPECT_EQ(code("lock table nosuch in share mode"), tqs::E_NO_TABLE);
  EXPECT_EQ(code("unlock table t"), tqs::E_NOT_LOCKED);
}

TEST_F(Transactions, ExclusiveOpenKeepsOtherSessionsOut) {
  ok("create database db1");
  ok("grant connect to ann");
  auto ann = as("ann");
  // dbo has db1 open: an exclusive open elsewhere is refused.
  tqs::Result r = ann->execute("database db1 exclusive");
  EXPECT_EQ(r.sqlcode, tqs::E_DB_LOCKED);
  EXPECT_EQ(r.isam, tqs::ISAM_FILE_LOCKED);
  ok("close database");
  ASSERT_EQ(ann->execute("database db1 exclusive").sqlcode, 0);
  // The refusal works the other way too: an ordinary open fails while another session holds the
  // database exclusively.
  EXPECT_EQ(code("database db1"), tqs::E_DB_LOCKED);
  ASSERT_EQ(ann->execute("close database").sqlcode, 0);
  ok("database db1");
  EXPECT_EQ(ann->execute("database db1").sqlcode, 0);
  ann.reset();  // a session that ends leaves the database
  ok("close database");
  // This succeeds only because no other session has db1 open any more.
  ok("database db1 exclusive");
}
