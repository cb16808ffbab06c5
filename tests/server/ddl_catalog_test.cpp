// The catalog rows that each DDL form of the schema printer produces.
#include "tests/server/engine_helpers.h"

using tqtest::TextRows;

// Runs SQL statements through an engine session and then reads the system catalog back with
// ordinary selects, comparing the rows as text. Google Test calls SetUp before each test, so the
// tests begin with db1 created and open. Statements within a test build on one another: tabids
// from 100 and constraint ids from 1 are handed out in creation order and expected as literals.
// Adding, dropping or reordering a create statement therefore shifts the ids expected further
// down. Several tests go on to insert, update or delete rows, to show that what the catalog
// records is also enforced.
class DdlCatalog : public tqtest::EngineTest {
 protected:
  // Creating a database also makes it the current one, which is why the tests can go straight to
  // create table without a database statement.
  void SetUp() override { ok("create database db1"); }
};

TEST_F(DdlCatalog, CreateDatabaseMakesTheCatalogAsTables) {
  // The catalog tables take the lowest tabids and appear in systables themselves. That is why
  // later queries filter on tabid > 99 when they want only what the test created.
  TextRows t =
      rows("select tabid, tabname, owner, tabtype from quelmara.systables where tabid < 4");
  EXPECT_EQ(t, (TextRows{{"1", "systables", "quelmara", "T"},
                         {"2", "syscolumns", "quelmara", "T"},
                         {"3", "sysindexes", "quelmara", "T"}}));
  // The catalog describes its own columns with their types.
  EXPECT_EQ(rows("select colno, coltype, collength from syscolumns where tabid = 1 and colname = "
                 "'tabname'"),
            (TextRows{{"1", "0", "18"}}));
  EXPECT_EQ(rows("select username, usertype from sysusers"), (TextRows{{"dbo", "D"}}));
  EXPECT_EQ(rows("select dbinfo('dbspace', partnum) from systables where tabid = 1"),
            (TextRows{{"rootdbs"}}));
  // db1 already exists from SetUp, so creating it a second time has to fail.
  EXPECT_EQ(code("create database db1"), tqs::E_DB_CREATE);
  EXPECT_EQ(code("create database 'bad/name'"), tqs::E_BAD_NAME);
}

// One column for each kind of type and default, so that the encodings of syscolumns and
// sysdefaults can be read from a single table.
TEST_F(DdlCatalog, CreateTableColumnsDefaultsAndNotNull) {
  ok("create table \"dbo\".t1 (a serial not null, b char(20) default 'it''s' not null constraint "
     "b_nn,"
     " c varchar(30,5) default user, d date default today, e decimal(8,2) default -1.5,"
     " f datetime year to second default current year to second, g datetime year to day"
     " default datetime (1999-12-31) year to day, h money(6) default null, i interval day(3) to "
     "hour)");
  // The row size 85 is the sum of the column widths in order: 4 + 20 + 31 + 4 + 5 + 8 + 5 + 4 + 4.
  // The varchar takes its maximum 30 plus one byte. Decimal, money, datetime and interval take one
  // byte for two digits plus one more, so decimal(8,2) needs 8/2 + 1 = 5. Extent sizes of 16 and
  // page locking are what a table gets when it names neither.
  EXPECT_EQ(
      rows("select tabid, tabname, owner, ncols, rowsize, nindexes, locklevel, fextsize, nextsize,"
           " flags, tabtype from systables where tabid > 99"),
      (TextRows{{"100", "t1", "dbo", "9", "85", "0", "P", "16", "16", "0", "T"}}));
  // NOT NULL adds 256 to coltype: the serial a is 6 + 256 = 262. Collength packs two numbers for
  // some types. The varchar(30,5) is 5 * 256 + 30 = 1310 and decimal(8,2) is 8 * 256 + 2 = 2050.
  // Money(6) gets scale 2, giving 1538. Datetimes and intervals hold digits * 256 + first field *
  // 16 + last field, with year 0, day 4, hour 6 and second 10. Interval day(3) to hour has 5
  // digits, so 5 * 256 + 4 * 16 + 6 = 1350.
  EXPECT_EQ(
      rows("select colname, colno, coltype, collength, colmin from syscolumns where tabid = 100"),
      (TextRows{{"a", "1", "262", "4", "0"},
                {"b", "2", "256", "20", "0"},
                {"c", "3", "13", "1310", "0"},
                {"d", "4", "7", "4", "0"},
                {"e", "5", "5", "2050", "0"},
                {"f", "6", "10", "3594", "0"},
                {"g", "7", "10", "2052", "0"},
                {"h", "8", "8", "1538", "0"},
                {"i", "9", "14", "1350", "0"}}));
  // Columns a and i have no default and so no row, while an explicit default null does get one, of
  // type N. A literal for a char column is stored bare with its doubled quote undone. The decimal
  // and datetime literals are preceded by the column's coltype, 5 and 10 here.
  EXPECT_EQ(rows("select colno, type, default from sysdefaults where tabid = 100 order by colno"),
            (TextRows{{"2", "L", "it's"},
                      {"3", "U", ""},
                      {"4", "T", ""},
                      {"5", "L", "5 -1.5"},
                      {"6", "C", ""},
                      {"7", "L", "10 1999-12-31"},
                      {"8", "N", ""}}));
  // NOT NULL constraints: generated name n<tabid>_<constrid>, or the given one.
  EXPECT_EQ(rows("select constrid, constrname, owner, constrtype, idxname from sysconstraints"),
            (TextRows{{"1", "n100_1", "dbo", "N", "NULL"}, {"2", "b_nn", "dbo", "N", "NULL"}}));
  // Ties each NOT NULL constraint to its column: 1 to a and 2 to b.
  EXPECT_EQ(rows("select constrid, colno from syscoldepend order by constrid"),
            (TextRows{{"1", "1"}, {"2", "2"}}));
  // Constraints also get a state row, E for enabled, from the moment they are created.
  EXPECT_EQ(rows("select objtype, owner, name, state from sysobjstate order by name"),
            (TextRows{{"C", "dbo", "b_nn", "E"}, {"C", "dbo", "n100_1", "E"}}));
  // The default PUBLIC privileges of a database that is not ANSI-mode.
  EXPECT_EQ(rows("select grantor, grantee, tabauth from systabauth"),
            (TextRows{{"dbo", "public", "su-idx--"}}));
  EXPECT_EQ(code("create table t1 (x integer)"), tqs::E_TABLE_EXISTS);
  EXPECT_EQ(code("create table t2 (x integer, x char(1))"), tqs::E_DUP_COLUMN);
  // The default is checked against the column type when the table is created, not at the first
  // insert: 40000 is above the smallint maximum of 32767.
  EXPECT_EQ(code("create table t3 (x smallint default 40000)"), tqs::E_RANGE_SMALLINT);
}

// Table p becomes tabid 100 and c becomes 101. Constraint ids keep counting across both tables, in
// the order the constraints are written.
TEST_F(DdlCatalog, KeyCheckAndForeignKeyConstraints) {
  ok("create table p (id integer, code char(4), unique (code) constraint p_code, primary key "
     "(id))");
  ok("create table c (n integer check (n > 0) constraint n_pos, pid integer references p on delete "
     "cascade,"
     " pcode char(4), foreign key (pcode) references p (code) constraint c_fk disabled)");
  // An unnamed constraint is named from a letter, the tabid and its own id. The primary key is
  // type P but its generated name starts with u, as u100_2. Key and reference constraints get an
  // index whose name starts with a space, and queries must include that space to match it.
  EXPECT_EQ(rows("select constrid, constrname, tabid, constrtype, idxname from sysconstraints "
                 "order by constrid"),
            (TextRows{{"1", "p_code", "100", "U", " 100_1"},
                      {"2", "u100_2", "100", "P", " 100_2"},
                      {"3", "n_pos", "101", "C", "NULL"},
                      {"4", "r101_4", "101", "R", " 101_4"},
                      {"5", "c_fk", "101", "R", " 101_5"}}));
  // Indexes made for foreign keys are type D, since many child rows may share one parent. Those
  // for unique and primary keys are type U. The parts hold column numbers, and 0 means the part is
  // unused.
  EXPECT_EQ(rows("select idxname, idxtype, part1, part2 from sysindexes order by idxname"),
            (TextRows{{" 100_1", "U", "2", "0"},
                      {" 100_2", "U", "1", "0"},
                      {" 101_4", "D", "2", "0"},
                      {" 101_5", "D", "3", "0"}}));
  // The column named primary holds the id of the referenced constraint, not of a table. Plain
  // "references p" resolves to the primary key, constraint 2, and "references p (code)" to the
  // unique constraint 1. Without an on delete clause the rule is R.
  EXPECT_EQ(rows("select constrid, primary, ptabid, delrule from sysreferences order by constrid"),
            (TextRows{{"4", "2", "100", "C"}, {"5", "1", "100", "R"}}));
  EXPECT_EQ(rows("select checktext, seqno from syschecks where constrid = 3 and type = 'T'"),
            (TextRows{{"(n > 0)", "0"}}));
  EXPECT_EQ(rows("select state from sysobjstate where name = 'c_fk'"), (TextRows{{"D"}}));
  // Enforcement: check, key, reference (the disabled one is not enforced).
  ok("insert into p values (1, 'a')");
  // Only id repeats here, as 'b' is a new code, so the message must name u100_2 and not p_code.
  // The session is called directly because the ISAM code and the message are wanted besides the
  // sqlcode.
  tqs::Result dup = session_->execute("insert into p values (1, 'b')");
  EXPECT_EQ(dup.sqlcode, tqs::E_UNIQUE_VIOLATED);
  EXPECT_EQ(dup.isam, tqs::ISAM_DUPLICATE);
  EXPECT_EQ(dup.message, "The unique constraint u100_2 is violated.");
  // Writing back the value a row already has must not count as a duplicate of that same row.
  EXPECT_EQ(code("update p set code = 'a' where id = 1"), 0);
  ok("insert into p values (2, 'b')");
  EXPECT_EQ(code("update p set code = 'a' where id = 2"), tqs::E_UNIQUE_VIOLATED);
  // A separate unique index may lie over columns that already have key constraints. The insert
  // after it shows that p still accepts new rows.
  ok("create unique index pu on p (code, id)");
  ok("insert into p values (3, 'c')");
  // Each of these two rows breaks one enabled constraint: n = 0 fails the check, then pid = 9 has
  // no parent in p.
  EXPECT_EQ(code("insert into c values (0, 1, 'a')"), tqs::E_CHECK_VIOLATED);
  EXPECT_EQ(code("insert into c values (1, 9, 'a')"), tqs::E_MISSING_KEY);
  // No row of p has the code 'zz', but c_fk is disabled, so the row goes in.
  ok("insert into c values (1, 1, 'zz')");
  // The row of c with pid 1 is removed along with its parent by the cascade rule, which leaves c
  // empty.
  ok("delete from p where id = 1");
  EXPECT_EQ(rows("select count(*) from c"), (TextRows{{"0"}}));
}

// Disables a check, a reference and a primary key, stores rows that break them, and shows that
// enabling fails until those rows are gone.
TEST_F(DdlCatalog, SetConstraintsTurnsEnforcementOffAndOn) {
  ok("create table p (id integer primary key constraint p_pk)");
  ok("create table c (n integer check (n > 0) constraint n_pos, pid integer references p "
     "constraint c_fk)");
  ok("insert into p values (1)");
  ok("set constraints n_pos, c_fk, p_pk disabled");
  EXPECT_EQ(rows("select name, state from sysobjstate where name in ('n_pos', 'c_fk', 'p_pk') "
                 "order by name"),
            (TextRows{{"c_fk", "D"}, {"n_pos", "D"}, {"p_pk", "D"}}));
  // This row breaks both constraints of c, as 0 is not above 0 and p has no id 9. The next insert
  // gives p a second row with id 1.
  ok("insert into c values (0, 9)");
  ok("insert into p values (1)");
  // Enabling checks the rows that are there.
  EXPECT_EQ(code("set constraints n_pos enabled"), tqs::E_CHECK_VIOLATED);
  EXPECT_EQ(code("set constraints c_fk enabled"), tqs::E_MISSING_KEY);
  // Enabling a key over duplicate rows reports E_DUP_INDEX_VALUE, whereas a later insert of a
  // duplicate reports E_UNIQUE_VIOLATED.
  EXPECT_EQ(code("set constraints p_pk enabled"), tqs::E_DUP_INDEX_VALUE);
  ok("delete from c");
  // Both rows with id 1 go, since the condition cannot tell them apart. One is then put back so
  // that the key can be enabled and tested.
  ok("delete from p where id = 1");
  ok("insert into p values (1)");
  // The "for c" form enables the constraints of the table without naming them. The two failing
  // inserts into c below prove that it reached both n_pos and c_fk.
  ok("set constraints for c enabled");
  ok("set constraints p_pk enabled");
  EXPECT_EQ(code("insert into c values (0, 1)"), tqs::E_CHECK_VIOLATED);
  EXPECT_EQ(code("insert into c values (1, 9)"), tqs::E_MISSING_KEY);
  EXPECT_EQ(code("insert into p values (1)"), tqs::E_UNIQUE_VIOLATED);
}

// The condition is 54 characters long and takes two syschecks rows, whereas the short "(n > 0)" of
// the earlier test fits in one.
TEST_F(DdlCatalog, LongCheckTextIsKeptInPieces) {
  std::string cond = "(a in (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14))";
  ok("create table t (a integer, check " + cond + ")");
  // The pieces only make up the condition again when joined in seqno order, and no character may
  // be lost or added at the seam.
  TextRows t = rows("select checktext, seqno from syschecks order by seqno");
  std::string joined;
  for (auto& row : t) joined += row[0];
  EXPECT_EQ(joined, cond);
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(rows("select colno from syscoldepend"), (TextRows{{"1"}}));
}

// A unique constraint added over columns that already have a matching unique index takes that
// index over instead of building its own.
TEST_F(DdlCatalog, IndexesWithDescendingPartsAndConstraintsOnThem) {
  ok("create table t (a integer, b char(2), c smallint)");
  ok("create unique cluster index \"dbo\".ix1 on t (b desc, a)");
  ok("create index ix2 on t (c) disabled");
  ok("alter table t add constraint unique (b, a) constraint t_uq");
  // A negative part marks a descending column: "b desc" is -2 because b is column 2. No third row
  // appears for t_uq, which uses ix1 although that index sorts b downwards.
  EXPECT_EQ(rows("select idxname, owner, idxtype, clustered, part1, part2, part3 from sysindexes "
                 "order by idxname"),
            (TextRows{{"ix1", "dbo", "U", "C", "-2", "1", "0"},
                      {"ix2", "dbo", "D", "-", "3", "0", "0"}}));
  EXPECT_EQ(rows("select constrname, idxname from sysconstraints"), (TextRows{{"t_uq", "ix1"}}));
  EXPECT_EQ(rows("select name, state from sysobjstate where objtype = 'I' order by name"),
            (TextRows{{"ix1", "E"}, {"ix2", "D"}}));
  EXPECT_EQ(rows("select nindexes from systables where tabid = 100"), (TextRows{{"2"}}));
  EXPECT_EQ(code("create index ix1 on t (c)"), tqs::E_INDEX_EXISTS);
  EXPECT_EQ(code("create index ix3 on t (zz)"), tqs::E_NO_COLUMN);
}

// Tables t1, t2 and t3 become tabids 100, 101 and 102. They cover a table in one dbspace,
// fragments by expression and fragments by round robin.
TEST_F(DdlCatalog, StorageClausesFragmentsExtentsAndLockModes) {
  ok("create table t1 (a integer) with rowids with crcols in dbs9 extent size 64 next size 32 lock "
     "mode row");
  ok("create table t2 (a integer, b char(1)) fragment by expression a < 10 and b = 'x' in dbs1,"
     " a >= 10 in dbs2, remainder in dbs3");
  ok("create table t3 (a integer) fragment by round robin in dbs1, dbs2");
  ok("create index i3 on t3 (a)");
  ok("create index i1 on t1 (a) in dbs1");
  // Flags adds 1 for rowids and 2 for crcols, so both together give 3. The customer table further
  // down has only rowids and shows 1.
  EXPECT_EQ(rows("select tabname, dbinfo('dbspace', partnum), fextsize, nextsize, locklevel, flags"
                 " from systables where tabid = 100"),
            (TextRows{{"t1", "dbs9", "64", "32", "R", "3"}}));
  // A fragmented table has no single partition, so its partnum is 0 and its dbspaces are found in
  // sysfragments.
  EXPECT_EQ(rows("select partnum from systables where tabid in (101, 102)"),
            (TextRows{{"0"}, {"0"}}));
  // Index i1 names its dbspace and gets strategy I, while i3 names none on a fragmented table and
  // gets T. The unfragmented t1 has no T row of its own. Sorting fragtype downwards puts a table's
  // rows ahead of those of its indexes.
  EXPECT_EQ(rows("select fragtype, tabid, indexname, strategy, evalpos, exprtext, dbspace from "
                 "sysfragments"
                 " order by tabid, fragtype desc, evalpos"),
            (TextRows{{"I", "100", "i1", "I", "0", "NULL", "dbs1"},
                      {"T", "101", "NULL", "E", "0", "a < 10 and b = 'x'", "dbs1"},
                      {"T", "101", "NULL", "E", "1", "a >= 10", "dbs2"},
                      {"T", "101", "NULL", "E", "2", "remainder", "dbs3"},
                      {"T", "102", "NULL", "R", "0", "NULL", "dbs1"},
                      {"T", "102", "NULL", "R", "1", "NULL", "dbs2"},
                      {"I", "102", "i3", "T", "0", "NULL", ""}}));
}

// The view text is 84 characters and is kept in two sysviews rows, numbered from 0.
TEST_F(DdlCatalog, ViewsKeepTheirTextAndDescribeTheirColumns) {
  ok("create table t (a integer not null, b varchar(10))");
  std::string text =
      "create view v (x, y) as select a, b from t where a > 1 and b <> 'a long enough text'";
  ok(text);
  EXPECT_EQ(rows("select tabtype, ncols from systables where tabname = 'v'"),
            (TextRows{{"V", "2"}}));
  // Column x comes from a NOT NULL integer but shows coltype 2, not 258: the view column does not
  // take over the NOT NULL flag.
  EXPECT_EQ(rows("select colname, coltype, collength from syscolumns where tabid = 101"),
            (TextRows{{"x", "2", "4"}, {"y", "13", "10"}}));
  TextRows pieces = rows("select viewtext, seqno from sysviews where tabid = 101 order by seqno");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0][1], "0");
  EXPECT_EQ(pieces[0][0] + pieces[1][0], text);
  ok("insert into t values (2, 'b')");
  EXPECT_EQ(rows("select x, y from v"), (TextRows{{"2", "b"}}));
}

// The synonyms get tabids of their own, 101 to 104, after the table t.
TEST_F(DdlCatalog, SynonymsPrivatePublicAndRemote) {
  ok("create table t (a integer)");
  ok("create synonym s1 for t");
  ok("create private synonym s2 for \"dbo\".t");
  ok("create synonym s3 for other@far:\"sam\".parts");
  ok("create synonym s4 for other:parts");
  EXPECT_EQ(rows("select tabname, tabtype from systables where tabid > 100 order by tabid"),
            (TextRows{{"s1", "S"}, {"s2", "P"}, {"s3", "S"}, {"s4", "S"}}));
  // A synonym for a local table stores just that table's tabid in btabid. One for another database
  // stores the names instead and leaves btabid null, with dbo filled in as owner when none is
  // written.
  EXPECT_EQ(rows("select tabid, servername, dbname, owner, tabname, btabid from syssyntable order "
                 "by tabid"),
            (TextRows{{"101", "NULL", "NULL", "NULL", "NULL", "100"},
                      {"102", "NULL", "NULL", "NULL", "NULL", "100"},
                      {"103", "far", "other", "sam", "parts", "NULL"},
                      {"104", "", "other", "dbo", "parts", "NULL"}}));
  ok("insert into s1 values (7)");
  EXPECT_EQ(rows("select a from s2"), (TextRows{{"7"}}));
  // A remote synonym can be created and is recorded, but selecting through it is refused.
  EXPECT_EQ(code("select * from s3"), tqs::E_NOT_SUPPORTED);
  EXPECT_EQ(code("create synonym s1 for t"), tqs::E_SYNONYM_EXISTS);
  // A private synonym is not seen unqualified by other users.
  ok("grant connect to ann");
  // A second session is needed to see the names as another user does. The connect right has to be
  // granted first, or ann could not open db1.
  auto ann = as("ann");
  ASSERT_EQ(ann->execute("database db1").sqlcode, 0);
  EXPECT_EQ(ann->execute("select * from s2").sqlcode, tqs::E_NO_TABLE);
  EXPECT_EQ(ann->execute("select * from \"dbo\".s2").sqlcode, 0);
}

// Procedure text is compared whole, line breaks and spacing included. Its 88 characters fit in one
// sysprocbody row, although a shorter view text is split in sysviews.
TEST_F(DdlCatalog, ProceduresAndTriggersAreStoredAsWritten) {
  ok("create table t (a integer, b integer)");
  std::string proc =
      "create procedure p1 (x integer, y char(10))\n  insert into t values (x, 1);\nend procedure";
  ok(proc);
  ok("create dba procedure p2 () return; end procedure document 'doc' with listing in '/tmp/l'");
  EXPECT_EQ(
      rows("select procname, owner, procid, mode, numargs from sysprocedures order by procid"),
      (TextRows{{"p1", "dbo", "1", "O", "2"}, {"p2", "dbo", "2", "D", "0"}}));
  EXPECT_EQ(rows("select data from sysprocbody where procid = 1 and datakey = 'T' order by seqno"),
            (TextRows{{proc}}));
  EXPECT_EQ(code("create procedure p3 () return;"), tqs::E_SYNTAX);  // no end procedure
  ok("create trigger tr1 update of b on t referencing old as o new as n for each row"
     " (insert into t values (n.a, o.b))");
  EXPECT_EQ(rows("select trigname, owner, tabid, event, old, new from systriggers"),
            (TextRows{{"tr1", "dbo", "100", "U", "o", "n"}}));
  // Trigger text is divided at "for each row": the header is stored under datakey D and the action
  // under A. Sorting datakey downwards returns them in the order they were written.
  EXPECT_EQ(
      rows("select datakey, data from systrigbody where trigid = 1 order by datakey desc, seqno"),
      (TextRows{{"D", "create trigger tr1 update of b on t referencing old as o new as n"},
                {"A", "for each row (insert into t values (n.a, o.b))"}}));
  ok("set triggers tr1 disabled");
  EXPECT_EQ(rows("select state from sysobjstate where objtype = 'T'"), (TextRows{{"D"}}));
  // Storing a procedure does not make it callable: p1 is in the catalog, yet executing it returns
  // E_NO_ROUTINE.
  EXPECT_EQ(code("execute procedure p1 (1, 'a')"), tqs::E_NO_ROUTINE);
}

// Starting violations for t creates two more tables, tv as tabid 101 and td as 102, directly after
// t.
TEST_F(DdlCatalog, ViolationsTablesAndOpticalClusters) {
  ok("create table t (a integer, d byte in opt1)");
  ok("start violations table for t using tv, td max rows 10");
  EXPECT_EQ(rows("select targettid, viotid, diatid, maxrows from sysviolations"),
            (TextRows{{"100", "101", "102", "10"}}));
  EXPECT_EQ(rows("select tabname, ncols from systables where tabid in (101, 102) order by tabid"),
            (TextRows{{"tv", "5"}, {"td", "4"}}));
  EXPECT_EQ(code("start violations table for t"), tqs::E_VIOLATIONS_EXIST);
  // The violations table cannot be dropped while it is in use. Stopping removes the sysviolations
  // row but leaves the table itself, which is why tv can be dropped afterwards.
  EXPECT_EQ(code("drop table tv"), tqs::E_VIOLATIONS_EXIST);
  ok("stop violations table for t");
  EXPECT_EQ(rows("select count(*) from sysviolations"), (TextRows{{"0"}}));
  ok("drop table tv");
  ok("start violations table for t");
  // The second start makes new tables 103 and 104. The tabid 101 freed by dropping tv is not given
  // out again.
  EXPECT_EQ(rows("select viotid, diatid from sysviolations"), (TextRows{{"103", "104"}}));
  EXPECT_EQ(rows("select spacename, colno from sysblobs"), (TextRows{{"opt1", "2"}}));
  EXPECT_EQ(rows("select colmin from syscolumns where tabid = 100 and colno = 2"),
            (TextRows{{"1"}}));
  ok("create optical cluster oc for t (d) on (a) clustersize 50");
  // The blob and key parts are column numbers: d is 2, a is 1, and the unused blobcol2 is 0.
  EXPECT_EQ(rows("select owner, clstrname, clstrsize, tabid, blobcol1, blobcol2, clstrkey1 from "
                 "sysopclstr"),
            (TextRows{{"dbo", "oc", "50", "100", "2", "0", "1"}}));
}

TEST_F(DdlCatalog, RolesAndDatabaseRights) {
  ok("create role r1");
  ok("grant r1 to ann with grant option");
  ok("grant r1 to bea");
  ok("grant resource to bea");
  ok("grant dba to cid");
  // The role is listed here with type G. Ann has no row, because being granted a role does not by
  // itself make her a user of the database.
  EXPECT_EQ(rows("select username, usertype from sysusers order by username"),
            (TextRows{{"bea", "R"}, {"cid", "D"}, {"dbo", "D"}, {"r1", "G"}}));
  EXPECT_EQ(rows("select rolename, grantee, is_grantable from sysroleauth order by grantee"),
            (TextRows{{"r1", "ann", "y"}, {"r1", "bea", "n"}}));
  EXPECT_EQ(code("create role r1"), tqs::E_ROLE_EXISTS);
  EXPECT_EQ(code("grant nosuchrole to ann"), tqs::E_NO_ROLE);
  ok("revoke resource from bea");
  // Revoking resource lowers bea to connect, type C, and does not remove her from sysusers.
  EXPECT_EQ(rows("select usertype from sysusers where username = 'bea'"), (TextRows{{"C"}}));
}

// Removes the public grant first, so that systabauth holds only the grants made here.
TEST_F(DdlCatalog, GrantChainsWithTheGrantOption) {
  ok("create table t (a integer, b integer)");
  ok("revoke all on t from \"public\"");
  EXPECT_EQ(rows("select count(*) from systabauth"), (TextRows{{"0"}}));
  ok("grant select, update on t to ann with grant option");
  ok("grant select on t to bea as ann");
  ok("grant update (b) on t to cid");
  ok("grant all on t to dan");
  // A capital letter means the privilege was given with the grant option. The "*" in the third
  // place for cid says that the privilege is on single columns, to be found in syscolauth.
  // Granting all also fills the last two places, which the default public grant leaves empty.
  EXPECT_EQ(rows("select grantor, grantee, tabauth from systabauth order by grantee"),
            (TextRows{{"dbo", "ann", "SU------"},
                      {"ann", "bea", "s-------"},
                      {"dbo", "cid", "--*-----"},
                      {"dbo", "dan", "su-idxar"}}));
  EXPECT_EQ(rows("select grantor, grantee, colno, colauth from syscolauth"),
            (TextRows{{"dbo", "cid", "2", "-u-"}}));
  // bea holds select without the grant option: she cannot pass it on.
  EXPECT_EQ(code("grant select on t to eve as bea"), tqs::E_GRANT_OPTION);
  // Taking select away clears only that letter and leaves ann her update privilege with its grant
  // option.
  ok("revoke select on t from ann");
  EXPECT_EQ(rows("select tabauth from systabauth where grantee = 'ann'"), (TextRows{{"-U------"}}));
}

// The statements as the schema printer, the export and the loaders write
// them are understood as they stand.
TEST_F(DdlCatalog, StatementsAsTheToolsWriteThem) {
  // The order matters, as each statement may rely on objects made before it. Alice, for example,
  // needs select with the grant option before "as \"alice\"" can pass it to bob. The spacing and
  // trailing semicolons are part of what is tested, so they should not be tidied.
  const char* stmts[] = {
      "grant dba to \"carol\";",
      "grant connect to \"alice\";",
      "create role \"clerks\" ;",
      "grant \"clerks\" to \"alice\" with grant option;",
      "create table \"dbo\".customer (cust_id serial not null ,name char(30) not null constraint "
      "\"dbo\".cust_name_nn"
      " ,city varchar(40)\n default 'Paris' ,stamp datetime year to second\n default current year "
      "to second"
      " ,credit money(10,2)\n default 100.00 ,born date\n default '12/31/1999'"
      " ,dt datetime year to day\n default datetime (1999-12-31) year to day"
      " , unique (name,city)  , check (credit >= 0) constraint \"dbo\".credit_ck, primary key "
      "(cust_id)"
      "  constraint \"dbo\".cust_pk ) with rowids  in dbs3 extent size 32 next size 16 lock mode "
      "row;",
      "revoke all on \"dbo\".customer from \"public\";",
      "create table \"dbo\".orders (order_id integer, cust_id integer)"
      " fragment by expression \n order_id < 1000 in dbs1 ,\n order_id >= 1000 in dbs2 \n"
      " extent size 16 next size 16 lock mode page;",
      "create table \"dbo\".items (item_id integer, code char(6)) fragment by round robin in dbs1 "
      ", dbs2 ;",
      "create unique index \"dbo\".items_ix on \"dbo\".items (item_id desc,code) ;",
      "create index \"dbo\".items_c on \"dbo\".items (code)  disabled ;",
      "alter table \"dbo\".items add constraint unique (item_id,code) constraint \"dbo\".items_uq  "
      ";",
      "alter table \"dbo\".orders add constraint primary key (order_id) constraint \"dbo\".ord_pk  "
      ";",
      "alter table \"dbo\".orders add constraint (foreign key (cust_id) references "
      "\"dbo\".customer "
      " on delete cascade constraint \"dbo\".ord_fk);",
      "start violations table for \"dbo\".customer using customer_vio, customer_dia max rows 50;",
      "revoke all on \"dbo\".customer_vio from \"public\";",
      "grant select on \"dbo\".customer to \"alice\" with grant option as \"dbo\";",
      "grant select on \"dbo\".customer to \"bob\" as \"alice\";",
      "grant update(city) on \"dbo\".customer to \"bob\" as \"dbo\";",
      "grant fragment  insert on \"dbo\".items(dbs1) to \"bob\" as \"dbo\";",
      "create synonym \"dbo\".cust for \"dbo\".customer;",
      "create private synonym \"dbo\".my_orders for \"dbo\".orders;",
      "create synonym \"dbo\".rp for otherdb@othersrv:\"sam\".parts;",
      "create procedure \"dbo\".p1(x integer)\n  return;\nend procedure\n;",
      "grant  execute on \"dbo\".p1 to \"alice\" with grant option as \"dbo\";",
      "create view 'dbo'.v1 as select cust_id, name from \"dbo\".customer where credit > 0;",
      "create trigger \"dbo\".tr1 insert on \"dbo\".orders referencing new as n\nfor each row\n"
      "(update \"dbo\".customer set credit = credit + 1 where cust_id = n.cust_id);",
      "set triggers \"dbo\".tr1  disabled ;",
      "update statistics medium for table \"dbo\".customer (\n     name, city) \n     resolution   "
      "2.50000   0.95000 ;\n",
      "update statistics high for table \"dbo\".orders (\n     order_id) \n     resolution   "
      "0.50000 ;\n",
      "update statistics for table \"dbo\".items (\n     code) ;\n",
      "lock table \"dbo\".customer in exclusive mode",
      "insert into \"dbo\".customer values (?, ?, ?, ?, ?, ?, ?);",
      "unlock table \"dbo\".customer",
  };
  for (const char* s : stmts) {
    std::vector<tqs::Value> params;
    // Of these statements only the insert has placeholders, and its seven question marks match the
    // seven columns of customer. The values are passed as text and must be converted to the column
    // types. The others run with an empty list.
    if (std::string(s).rfind("insert", 0) == 0)
      params = {tqs::Value::text("0"),         tqs::Value::text("Ann"),
                tqs::Value::text("Lyon"),      tqs::Value::text("2001-01-01 10:00:00"),
                tqs::Value::text("5.50"),      tqs::Value::text("01/31/2001"),
                tqs::Value::text("2001-01-31")};
    ok(s, params);
  }
  // The insert passed "0" for the serial column, which asks for the next number, so the stored
  // cust_id is 1.
  EXPECT_EQ(rows("select count(*), max(cust_id) from customer"), (TextRows{{"1", "1"}}));
  EXPECT_EQ(rows("select locklevel, flags, dbinfo('dbspace', partnum), fextsize from systables "
                 "where tabname = 'customer'"),
            (TextRows{{"R", "1", "dbs3", "32"}}));
  // The distribution row is there although orders has no rows. No table name is needed in the
  // condition because order_id occurs only in orders.
  EXPECT_EQ(rows("select mode, resolution from sysdistrib d, syscolumns c where d.tabid = c.tabid "
                 "and d.colno = c.colno"
                 " and c.colname = 'order_id'"),
            (TextRows{{"H", "0.5"}}));
}

TEST_F(DdlCatalog, CreateDatabaseFormsOfTheImport) {
  // SetUp left db1 open, and each new database becomes the current one, so a close comes before
  // every create here.
  ok("close database");
  ok("create database 'imp1' in dbs2 with log mode ansi;");
  ok("close database");
  ok("create database 'imp2' with log in '/tmp/log1';");
  ok("close database");
  ok("database 'imp1' exclusive;");
  ok("set lock mode to wait");
  // With imp1 open again, even the catalog lies in dbs2, the dbspace named at creation. In db1,
  // which names none, it lies in rootdbs.
  EXPECT_EQ(rows("select dbinfo('dbspace', partnum) from systables where tabid = 1"),
            (TextRows{{"dbs2"}}));
}

// Tabids are p 100, c 101, v 102 and vv 103. The drops follow the dependencies, since p cannot go
// while c refers to it.
TEST_F(DdlCatalog, DropRemovesTheObjectAndItsCatalogRows) {
  ok("create table p (id integer primary key, b char(2) default 'x')");
  ok("create table c (pid integer references p)");
  ok("create index pb on p (b)");
  ok("create view v as select id from p");
  ok("create view vv as select a.id from v a, p b where a.id = b.id");
  // Each direct source has its own row: vv reads both v and p and therefore appears twice, while v
  // has only its row for p.
  EXPECT_EQ(
      rows("select btabid, btype, dtabid, dtype from sysdepend order by dtabid, btabid"),
      (TextRows{{"100", "T", "102", "V"}, {"100", "T", "103", "V"}, {"102", "V", "103", "V"}}));
  ok("create synonym s for p");
  ok("create procedure pr () return; end procedure");
  ok("create trigger tr delete on p for each row (delete from c)");
  ok("create role r");
  EXPECT_EQ(code("drop table p"), tqs::E_KEY_REFERENCED);
  // The action of trigger tr deletes from c, but that does not stop c from being dropped.
  ok("drop table c");
  EXPECT_EQ(code("drop index nosuch"), tqs::E_NO_INDEX);
  ok("drop index pb");
  ok("drop view v");
  EXPECT_EQ(code("select * from vv"), tqs::E_NO_TABLE);  // gone with v
  ok("drop synonym s");
  ok("drop procedure pr");
  ok("drop trigger tr");
  ok("drop role r");
  ok("drop table p");
  // These catalogs must be completely empty, so the system tables have no rows of their own in
  // them. systables and syscolumns do describe the system tables and need the tabid filter below.
  // The table name is streamed so that a failure shows which catalog kept a row.
  for (const char* t :
       {"sysindexes", "sysconstraints", "syscoldepend", "sysreferences", "sysdefaults",
        "systabauth", "sysobjstate", "syssyntable", "sysviews", "sysprocedures", "sysprocbody",
        "systriggers", "systrigbody", "sysroleauth", "sysdepend", "sysviews"})
    EXPECT_EQ(rows(std::string("select count(*) from ") + t), (TextRows{{"0"}})) << t;
  EXPECT_EQ(rows("select count(*) from systables where tabid > 99"), (TextRows{{"0"}}));
  EXPECT_EQ(rows("select count(*) from syscolumns where tabid > 99"), (TextRows{{"0"}}));
  // The name p can be used again, and the new table starts without any rows or key of the old one.
  ok("create table p (id integer)");
  ok("insert into p values (1)");
  EXPECT_EQ(rows("select id from p"), (TextRows{{"1"}}));
}
