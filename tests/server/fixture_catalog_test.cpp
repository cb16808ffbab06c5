// The fixture database built with "tqserver sql", and the catalog queries
// of the schema printer, export and loaders run against it as they write
// them.
#include <cstdio>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "server/engine.h"
#include "tests/server/engine_helpers.h"
#include "tests/server/server_fixture.h"
#include "tests/support/temp_dir.h"

using tqtest::TextRows;

// Checks that the server answers catalog queries with the exact rows of a known database. For each
// test FixtureCatalog builds that database in a scratch directory, opens a store on it and
// connects as dbo. rows() then runs a query and turns the result into text to compare, sorted()
// takes the row order out of a comparison, and open() swaps the session when a test needs another
// user. The tests share the fixture's numbers: 101 is customer, 102 orders, 103 items and 104
// accounts. The last test runs the server program on a directory of its own and looks at exit
// code, output and messages.
static TextRows sorted(TextRows r) {
  std::sort(r.begin(), r.end());
  return r;
}

class FixtureCatalog : public ::testing::Test {
 protected:
  // The database is built before the store is opened on the same directory, and both happen anew
  // for each test, so no test sees another's changes. A failed build is fatal, and gtest then
  // skips the test body.
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(tqtest::build_fixture_database(dir_.str(), &err)) << err;
    store_ = std::make_unique<tqs::ServerStore>(dir_.str());
    open("dbo");
  }
  // The ASSERT here leaves only open(). A test that calls it goes on, with the new user's session
  // already in place and the failure recorded.
  void open(const std::string& user) {
    session_ = std::make_unique<tqs::Session>(*store_, user);
    tqs::Result r = session_->execute("database 'fixture'");
    ASSERT_EQ(r.sqlcode, 0) << r.message;
  }
  // A failing statement does not stop the test, so the later comparisons still run. Null values
  // come back as the text NULL, which keeps them apart from empty strings.
  TextRows rows(const std::string& sql, const std::vector<tqs::Value>& params = {}) {
    tqs::Result r = session_->execute(sql, params);
    EXPECT_EQ(r.sqlcode, 0) << sql << "\n" << r.message;
    return tqtest::text_rows(r);
  }
  // The order of these members matters: they are destroyed from the last to the first, so the
  // session goes before the store it was made on, and the store before its directory.
  tqtest::TempDir dir_;
  std::unique_ptr<tqs::ServerStore> store_;
  std::unique_ptr<tqs::Session> session_;
};

static tqs::Value I(long long v) { return tqs::Value::integer(v); }
static tqs::Value S(const std::string& v) { return tqs::Value::text(v); }

TEST_F(FixtureCatalog, DatabaseOpenQueries) {
  EXPECT_EQ(rows(" select tabid from quelmara . systables where tabname = ' SMIVERSION'"),
            TextRows{});
  // The condition tabid = 1 picks a single row, so a query that only wants a value, such as the
  // current user, gets it once.
  EXPECT_EQ(rows(" select user from quelmara . systables where tabid = 1"), (TextRows{{"dbo"}}));
  EXPECT_EQ(rows(" select dbinfo ( 'dbspace' , st . partnum ) from quelmara . systables st where "
                 "st . tabid = 1"),
            (TextRows{{"rootdbs"}}));
  open("alice");
  EXPECT_EQ(rows(" select usertype from quelmara . sysusers where username = user"),
            (TextRows{{"C"}}));
  EXPECT_EQ(rows(" select usertype from quelmara . sysusers where username = \"public\""),
            TextRows{});
}

TEST_F(FixtureCatalog, TableListAndDimensions) {
  EXPECT_EQ(rows("select tabid from quelmara.systables where tabid > 99 and tabtype = 'T'"
                 " and tabid not in (select viotid from quelmara.sysviolations)"
                 " and tabid not in (select diatid from quelmara.sysviolations) order by tabid ;"),
            (TextRows{{"100"}, {"101"}, {"102"}, {"103"}, {"104"}, {"105"}}));
  EXPECT_EQ(rows("select tabid from quelmara.systables where tabid > 99 and owner = 'dbo' and "
                 "tabname = 'cust_city'"
                 " and tabtype = 'V' and tabid not in (select viotid from quelmara.sysviolations)"
                 " and tabid not in (select diatid from quelmara.sysviolations) order by tabid ;"),
            (TextRows{{"109"}}));
  EXPECT_EQ(rows(" select owner , tabname from quelmara . systables where tabid = ?", {I(101)}),
            (TextRows{{"dbo", "customer"}}));
  EXPECT_EQ(rows(" select ncols , rowsize , partnum , locklevel , fextsize , nextsize , flags from"
                 " quelmara . systables where tabid = ?",
                 {I(101)}),
            (TextRows{{"9", "107", "1048677", "R", "32", "16", "0"}}));
  // The part number is a parameter inside a function call in the select list, not a column as in
  // the query on table 1, and the name of its space must still come back.
  EXPECT_EQ(rows(" select dbinfo ( 'dbspace' , ? ) from quelmara . systables where tabid = 1",
                 {I(4194408)}),
            (TextRows{{"dbs3"}}));
  EXPECT_EQ(
      rows(" select ncols , rowsize , dirpath from quelmara . systables where tabid = ?", {I(104)}),
      (TextRows{{"2", "14", ""}}));
  EXPECT_EQ(rows("select count(*) from \"dbo\".customer"), (TextRows{{"2"}}));
  EXPECT_EQ(rows(" select count ( * ) from quelmara . sysindexes where tabid = ?", {I(103)}),
            (TextRows{{"2"}}));
  // The index width estimate of the table pass.
  std::string idx =
      "select c.coltype, c.collength  from quelmara.syscolumns c, quelmara.sysindexes i"
      "  where i.tabid = c.tabid and i.tabid = 103 and (c.colno = i.part1";
  // Unused parts hold 0 and match no column, so all 16 places can be tested without knowing how
  // many the index has.
  for (int p = 2; p <= 16; ++p) idx += " or c.colno = i.part" + std::to_string(p);
  idx += ");";
  // items_ix (item_id desc, code) joins by code only: its descending part
  // is negative; items_ord joins by order_id.
  EXPECT_EQ(sorted(rows(idx)), (TextRows{{"0", "6"}, {"2", "4"}}));
  // The forms that match descending parts too: every key column counted.
  for (const char* form : {"c.colno = abs(i.part%d)", "c.colno = i.part%d or -c.colno = i.part%d",
                           "c.colno = i.part%d or c.colno = - i.part%d"}) {
    std::string q =
        "select c.coltype, c.collength  from quelmara.syscolumns c, quelmara.sysindexes i"
        "  where i.tabid = c.tabid and i.tabid = 103 and (";
    for (int p = 1; p <= 16; ++p) {
      char part[80];
      // The first form has one %d and the others two; snprintf ignores the spare argument. The
      // longest text, with part16 twice, stays well below 80 characters.
      std::snprintf(part, sizeof part, form, p, p);
      q += (p > 1 ? " or " : "") + std::string(part);
    }
    q += ");";
    // Now item_id matches too, which adds a second row of type 2 and length 4 next to the one for
    // order_id.
    EXPECT_EQ(sorted(rows(q)), (TextRows{{"0", "6"}, {"2", "4"}, {"2", "4"}})) << form;
  }
  // The row counts after update statistics low.
  EXPECT_EQ(rows("select tabname, tabid, nrows, owner from quelmara.systables where tabtype = 'T' "
                 "and tabid > 99"
                 " and tabid < 104"),
            (TextRows{{"alltypes", "100", "2", "dbo"},
                      {"customer", "101", "2", "dbo"},
                      {"orders", "102", "2", "dbo"},
                      {"items", "103", "2", "dbo"}}));
}

TEST_F(FixtureCatalog, ColumnDefaultAndNotNullInfo) {
  EXPECT_EQ(rows(" select colno from quelmara . syscolumns where tabid = ?", {I(101)}).size(), 9u);
  EXPECT_EQ(rows("select colname, coltype, collength, colmin from quelmara.syscolumns where colno "
                 "= ? and tabid = ? ;",
                 {I(2), I(101)}),
            (TextRows{{"name", "256", "30", "0"}}));
  struct Def {
    int colno;
    TextRows want;
  } defs[] = {
      {3, {{"L", "Paris"}}},    {4, {{"T", ""}}},     {5, {{"U", ""}}},     {6, {{"C", ""}}},
      {7, {{"L", "8 100.00"}}}, {8, {{"L", "1 -1"}}}, {9, {{"L", "it's"}}}, {2, {}}};
  // Literals are kept without their quoting, so it's has a single quote, and some carry a number
  // and a blank before the value. Defaults of types T, U and C have an empty text, not NULL.
  // Column 2 has no default and so no row.
  for (const Def& d : defs)
    EXPECT_EQ(rows("select type, default from quelmara.sysdefaults where colno = ? and tabid = ? ;",
                   {I(d.colno), I(101)}),
              d.want)
        << d.colno;
  // A constraint is tied to its column through syscoldepend, so the subselect finds the constraint
  // ids first. That is why the tabid is passed twice, ahead of the column number.
  std::string bldnull =
      "select owner, constrname, constrid, constrtype from quelmara.sysconstraints sc where "
      " sc.tabid = ? and sc.constrtype = 'N' and sc.constrid in  ( select scd.constrid from"
      " quelmara.syscoldepend scd  where scd.tabid = ? and scd.colno = ?) ;";
  // Names such as n101_1 are made of a letter, the tabid and the constraint id, here constraint 1
  // on table 101; u101_5 and r104_12 follow the same pattern. A chosen name such as cust_name_nn
  // stands as it is.
  EXPECT_EQ(rows(bldnull, {I(101), I(101), I(1)}), (TextRows{{"dbo", "n101_1", "1", "N"}}));
  EXPECT_EQ(rows(bldnull, {I(101), I(101), I(2)}), (TextRows{{"dbo", "cust_name_nn", "2", "N"}}));
  EXPECT_EQ(
      rows("select state from quelmara.sysobjstate where owner = ? and name = ? and objtype = ? ;",
           {S("dbo"), S("items_ord"), S("I")}),
      (TextRows{{"D"}}));
  EXPECT_EQ(rows(" select spacename , type from quelmara . sysblobs where tabid = ? and colno = ?",
                 {I(105), I(2)}),
            (TextRows{{"blobs1", "M"}}));
  EXPECT_EQ(rows("select colno from quelmara.sysblobs where tabid = 105 and type = 'O';"),
            TextRows{});
}

TEST_F(FixtureCatalog, ConstraintsReferencesAndChecks) {
  std::string cur =
      "select sc.constrid, sc.constrname, sc.owner, sc.idxname, sos.state from"
      " quelmara.sysconstraints sc, quelmara.sysobjstate sos where sc.tabid = %d"
      " and sc.constrtype = '%s' and sc.owner = sos.owner and sc.constrname = sos.name"
      " and sos.objtype = 'C'";
  // Works on a copy, so the template can be filled again. The tail comes from the caller because a
  // check constraint has no index name, and a condition on idxname[1] would drop its row with the
  // NULL.
  auto fmt = [&](int tabid, const char* type, const char* tail) {
    std::string s = cur;
    s.replace(s.find("%d"), 2, std::to_string(tabid));
    s.replace(s.find("%s"), 2, type);
    return s + tail;
  };
  // The index behind this constraint has a name that starts with a blank, followed by tabid and
  // constraint id: ' 101_4'. The condition idxname[1] = ' ' picks out such names by their first
  // character.
  EXPECT_EQ(rows(fmt(101, "P", " and idxname[1] = ' ';")),
            (TextRows{{"4", "cust_pk", "dbo", " 101_4", "E"}}));
  EXPECT_EQ(rows(fmt(101, "U", " and idxname[1] = ' ';")),
            (TextRows{{"5", "u101_5", "dbo", " 101_5", "E"}}));
  // The constraint items_uq rests on the named index items_ix, which has no leading blank, so the
  // condition is turned round.
  EXPECT_EQ(rows(fmt(103, "U", " and idxname[1] != ' ';")),
            (TextRows{{"10", "items_uq", "dbo", "items_ix", "E"}}));
  EXPECT_EQ(rows(fmt(101, "C", ";")), (TextRows{{"3", "credit_ck", "dbo", "NULL", "E"}}));
  EXPECT_EQ(rows(" select checktext , seqno from quelmara . syschecks where constrid = ? and type "
                 "= 'T' order by seqno",
                 {I(3)}),
            (TextRows{{"(credit >= 0)", "0"}}));
  // Here a and b are the referring table and its foreign key, while primary and ptabid lead to the
  // key referred to. For items that is constraint 9 on table 102, whose type and index the query
  // on constrid 9 below looks up.
  EXPECT_EQ(
      rows("select a.tabname, a.tabid, a.owner, b.owner, b.constrid, b.constrname, b.idxname, "
           "c.primary,"
           " c.ptabid, c.delrule from quelmara.systables a, quelmara.sysconstraints b,"
           " quelmara.sysreferences c where a.tabid = b.tabid and b.constrid = c.constrid"
           " and a.tabid > 99 and b.constrtype = 'R'  and a.owner = 'dbo';"),
      (TextRows{{"orders", "102", "dbo", "dbo", "7", "ord_cust_fk", " 102_7", "4", "101", "C"},
                {"items", "103", "dbo", "dbo", "11", "items_fk", "items_ord", "9", "102", "R"},
                {"accounts", "104", "dbo", "dbo", "12", "r104_12", " 104_12", "4", "101", "R"}}));
  EXPECT_EQ(rows(" select constrtype , idxname from quelmara . sysconstraints where constrid = ?",
                 {I(9)}),
            (TextRows{{"P", " 102_9"}}));
  EXPECT_EQ(rows(" select constrid , tabid , constrtype from quelmara . sysconstraints where "
                 "constrname = ?",
                 {S("r104_12")}),
            (TextRows{{"12", "104", "R"}}));
}

TEST_F(FixtureCatalog, IndexesFragmentsAndOpticalClusters) {
  EXPECT_EQ(
      rows(
          "select tabid,idxname,owner,idxtype,clustered  from quelmara.sysindexes  where tabid > 99"
          " and tabid = 103;"),
      (TextRows{{"103", "items_ix", "dbo", "U", "-"}, {"103", "items_ord", "dbo", "D", "-"}}));
  std::string parts = "select part1";
  for (int p = 2; p <= 16; ++p) parts += ", part" + std::to_string(p);
  parts +=
      " from quelmara.sysindexes  where tabid = 103  and idxname = 'items_ix'  and owner = 'dbo';";
  // A negative part is a descending column and 0 an unused place: -1 and 3 mean column 1
  // descending, then column 3 ascending.
  EXPECT_EQ(rows(parts), (TextRows{{"-1", "3", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0",
                                    "0", "0", "0", "0"}}));
  // The condition indexname is null separates the table's own fragments from those of its indexes,
  // which sit in the same catalog table.
  EXPECT_EQ(
      rows("select evalpos, strategy, dbspace, exprtext from quelmara.sysfragments where tabid = "
           "102 and"
           " indexname is null order by evalpos;"),
      (TextRows{{"0", "E", "dbs1", "order_id < 1000"}, {"1", "E", "dbs2", "order_id >= 1000"}}));
  EXPECT_EQ(rows("select evalpos, strategy, dbspace, exprtext from quelmara.sysfragments where "
                 "tabid = 103 and"
                 " indexname = 'items_ix' order by evalpos;"),
            (TextRows{{"0", "T", "", "NULL"}}));
  EXPECT_EQ(rows("select evalpos, strategy, dbspace, exprtext from quelmara.sysfragments where "
                 "tabid = 104 and"
                 " indexname = 'acct_ix' order by evalpos;"),
            (TextRows{{"0", "I", "dbs3", "NULL"}}));
  std::string op = "select owner, clstrname, clstrsize, tabid, blobcol1";
  for (int p = 2; p <= 16; ++p) op += ", blobcol" + std::to_string(p);
  for (int p = 1; p <= 16; ++p) op += ", clstrkey" + std::to_string(p);
  op += " from quelmara.sysopclstr  where tabid > 99 and tabid = 105";
  TextRows oc = rows(op);
  ASSERT_EQ(oc.size(), 1u);
  EXPECT_EQ(oc[0][1], "doc_cl");
  EXPECT_EQ(oc[0][4], "2");
  // Columns are read by position: owner to tabid are 0 to 3 and blobcol1 to blobcol16 are 4 to 19,
  // so clstrkey1 is 20.
  EXPECT_EQ(oc[0][20], "1");
}

TEST_F(FixtureCatalog, ViolationsViewsSynonymsProceduresTriggers) {
  // The join takes systables three times, to name the watched table, its violations table and its
  // diagnostics table. The query also has a tab after where, which must count as blank space.
  std::string vio =
      "select svl.viotid, svl.diatid, st0.tabname, st1.tabname, st2.tabname, st0.owner, st1.owner, "
      "st2.owner, svl.maxrows  from quelmara.sysviolations svl,  quelmara.systables st0,"
      " quelmara.systables st1,  quelmara.systables st2  where \tsvl.targettid = ? and "
      " svl.viotid = st1.tabid and  svl.diatid = st2.tabid and  svl.targettid = st0.tabid ;";
  EXPECT_EQ(rows(vio, {I(101)}), (TextRows{{"106", "107", "customer", "customer_vio",
                                            "customer_dia", "dbo", "dbo", "dbo", "50"}}));
  EXPECT_EQ(rows(vio, {I(102)}), TextRows{});
  EXPECT_EQ(rows("select viotid, diatid from quelmara.systables, quelmara.sysviolations where "
                 "tabid = targettid "
                 " and owner = 'dbo' and tabname = 'customer' and tabtype = 'T' "),
            (TextRows{{"106", "107"}}));
  TextRows view = rows(
      " select viewtext , seqno from quelmara . sysviews where tabid = ? order by seqno", {I(108)});
  std::string text;
  // The text can be spread over several rows, so the pieces are joined in seqno order before the
  // comparison.
  for (auto& r : view) text += r[0];
  EXPECT_EQ(text, "create view big_orders as select order_id, qty from orders where qty > 10");
  std::string lsyn =
      "select s.owner, s.tabname, b.owner, b.tabname, s.tabtype  from quelmara.systables s,"
      "       quelmara.systables b,       quelmara.syssyntable sn where s.tabid > 99"
      "   and (s.tabtype = 'S' or        s.tabtype = 'P') and b.tabtype == '%c'"
      "   and s.tabid = sn.tabid   and sn.btabid = b.tabid   and sn.btabid is not null;";
  // The same query runs once for synonyms of tables and once for synonyms of views. Its doubled
  // equals sign is something the server has to accept.
  std::string lt = lsyn, lv = lsyn;
  lt.replace(lt.find("%c"), 2, "T");
  lv.replace(lv.find("%c"), 2, "V");
  EXPECT_EQ(rows(lt), (TextRows{{"dbo", "cust", "dbo", "customer", "S"},
                                {"dbo", "my_orders", "dbo", "orders", "P"}}));
  EXPECT_EQ(rows(lv), (TextRows{{"dbo", "big", "dbo", "big_orders", "S"}}));
  // A null btabid marks a synonym whose table is outside this database. The entry for remote_parts
  // names a server, while local_parts has an empty server name rather than NULL.
  EXPECT_EQ(
      rows("select s.owner, s.tabname,   sn.dbname, sn.servername, sn.owner, sn.tabname, s.tabtype"
           "   from quelmara.systables s, quelmara.syssyntable sn where s.tabid > 99"
           "   and (s.tabtype = 'S' or        s.tabtype = 'P')   and s.tabid = sn.tabid"
           "   and sn.btabid is null;"),
      (TextRows{{"dbo", "remote_parts", "otherdb", "othersrv", "sam", "parts", "S"},
                {"dbo", "local_parts", "otherdb", "", "sam", "parts", "S"}}));
  EXPECT_EQ(rows("select owner, procname, procid from quelmara.sysprocedures where  procid >= 1 "
                 "and not mode = 'P';"),
            (TextRows{{"dbo", "raise_credit", "1"}, {"dbo", "purge_orders", "2"}}));
  TextRows body = rows(
      " select data , seqno from quelmara . sysprocbody where procid = ? and datakey = 'T'"
      " order by seqno",
      {I(2)});
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(
      body[0][0],
      "create dba procedure purge_orders ()\n  delete from orders where qty = 0;\nend procedure\n"
      "document 'removes empty orders'\nwith listing in '/tmp/purge.lst'");
  EXPECT_EQ(rows("select trigid from quelmara.systriggers  where tabid > 99 and tabid = 101;"),
            (TextRows{{"1"}}));
  // Key D gives the head of the trigger only: event, table and referencing clause. The action is
  // not part of this row.
  EXPECT_EQ(
      rows(" select data , seqno from quelmara . systrigbody where trigid = ? and datakey = ? "
           "order by seqno",
           {I(1), S("D")}),
      (TextRows{
          {"create trigger cust_upd update of credit on customer\n  referencing old as o new as n",
           "0"}}));
  EXPECT_EQ(
      rows(" select sos . state , st . owner , st . trigname from quelmara . sysobjstate sos ,"
           " quelmara . systriggers st where st . trigid = ? and st . owner = sos . owner and"
           " st . trigname = sos . name and sos . objtype = 'T'",
           {I(1)}),
      (TextRows{{"D", "dbo", "cust_upd"}}));
}

TEST_F(FixtureCatalog, PrivilegesRolesAndDistributions) {
  // There is no order by, so the rows are sorted first. A capital letter carries the right to
  // grant further: alice holds S from dbo and could give bob s, as the next query shows. The star
  // in bob's row stands for column rights, which syscolauth lists for columns 3 and 7.
  EXPECT_EQ(
      sorted(rows(
          "select a.grantor, a.grantee, a.tabauth, a.tabid, t.tabtype from quelmara.systables t,"
          " quelmara.systabauth a where a.tabid > 99 and a.tabid = t.tabid and a.tabid = 101"
          " and a.grantor = t.owner;")),
      (TextRows{{"dbo", "alice", "S-------", "101", "T"},
                {"dbo", "bob", "--*-----", "101", "T"},
                {"dbo", "public", "su-idx--", "101", "T"}}));
  EXPECT_EQ(
      rows("select a.grantor, a.grantee, a.tabauth, a.tabid, t.tabtype from quelmara.systables t,"
           " quelmara.systabauth a where a.tabid > 99 and a.tabid = t.tabid and a.tabid = 101"
           " and a.grantor = 'alice';"),
      (TextRows{{"alice", "bob", "s-------", "101", "T"}}));
  EXPECT_EQ(rows("select colno, colauth, grantee from quelmara.syscolauth where tabid = 101 and "
                 "grantor = 'dbo';"),
            (TextRows{{"3", "-u-", "bob"}, {"7", "-u-", "bob"}}));
  EXPECT_EQ(rows("select a.grantor, a.grantee, a.fragment, a.fragauth, a.tabid, t.tabtype from "
                 "quelmara.systables t,"
                 " quelmara.sysfragauth a where a.tabid > 99 and a.tabid = t.tabid and a.grantor = "
                 "t.owner;"),
            (TextRows{{"dbo", "bob", "dbs1", "--i---", "103", "T"}}));
  // Nobody holds a grant on accounts, which is why alice is refused on it in the last test of this
  // class.
  EXPECT_EQ(rows("select count(*) from quelmara.systabauth where tabid = 104"), (TextRows{{"0"}}));
  EXPECT_EQ(rows("select username, usertype from quelmara.sysusers where usertype <> 'G' and "
                 "usertype <> 'U' "),
            (TextRows{{"dbo", "D"}, {"alice", "C"}, {"bob", "R"}, {"carol", "D"}}));
  EXPECT_EQ(rows("select username, usertype from quelmara.sysusers  where usertype = 'G'"),
            (TextRows{{"clerks", "G"}}));
  EXPECT_EQ(rows("select rolename, grantee, is_grantable  from quelmara.sysroleauth"),
            (TextRows{{"clerks", "alice", "y"}, {"clerks", "bob", "n"}}));
  // Capitals work the same way for procedures: alice's E lets her pass e on to bob, and that row
  // names her as grantor.
  EXPECT_EQ(
      sorted(rows(
          "select a.owner, a.procname, b.grantor, b.grantee, b.procauth from "
          "quelmara.sysprocedures a,"
          " quelmara.sysprocauth b where a.procid = b.procid and not a.mode = 'P' and a.procname ="
          " 'raise_credit';")),
      (TextRows{{"dbo", "raise_credit", "alice", "bob", "e"},
                {"dbo", "raise_credit", "dbo", "alice", "E"},
                {"dbo", "raise_credit", "dbo", "public", "e"}}));
  EXPECT_EQ(rows(" select distinct tabname , owner , colname , mode , resolution , confidence from "
                 "quelmara ."
                 " sysdistrib distrib , quelmara . systables systab , quelmara . syscolumns syscol "
                 "where distrib ."
                 " tabid = systab . tabid and distrib . colno = syscol . colno and systab . tabid "
                 "= syscol . tabid"
                 " order by tabname , mode , resolution , confidence , colname")
                .size(),
            3u);
}

TEST_F(FixtureCatalog, LoaderQueriesAndUnloadSelects) {
  EXPECT_EQ(rows(" select quelmara . systables . ncols from quelmara . systables where quelmara . "
                 "systables ."
                 " tabname = ? and quelmara . systables . owner = ?",
                 {S("orders"), S("dbo")}),
            (TextRows{{"5"}}));
  // A synonym has no columns of its own, so ncols is 0. The next query follows btabid to the base
  // table customer and gets 9.
  EXPECT_EQ(
      rows(" select systables . ncols from quelmara . systables where tabname = ?", {S("cust")}),
      (TextRows{{"0"}}));
  EXPECT_EQ(
      rows(" select systables . ncols from quelmara . systables where tabtype = \"T\" and tabid in"
           " ( select btabid from systables a , syssyntable b where a . tabname = ? and a . tabid "
           "= b . tabid )",
           {S("cust")}),
      (TextRows{{"9"}}));
  EXPECT_EQ(rows(" select tabid from quelmara . systables where tabname = ? and owner = ?",
                 {S("items"), S("dbo")}),
            (TextRows{{"103"}}));
  TextRows all = rows("select * from \"dbo\".alltypes");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0][7], "1");
  EXPECT_EQ(all[1][0], "a|b\\c");
  // Order by 1 means the first selected column. The two rows lie in different fragments, ids below
  // 1000 in dbs1 and the others in dbs2, so both fragments must be read.
  EXPECT_EQ(rows("select order_id, cust_id from \"dbo\".orders order by 1"),
            (TextRows{{"1", "1"}, {"1001", "2"}}));
  // A user without SELECT on a table is refused at prepare.
  open("alice");
  EXPECT_EQ(session_->describe("select count(*) from \"dbo\".accounts").sqlcode, tqs::E_NO_SELECT);
  EXPECT_EQ(session_->describe("select count(*) from \"dbo\".customer").sqlcode, 0);
}

TEST(FixtureScript, ErrorsAreReportedWithTheirNumbersAndStopTheRun) {
  tqtest::TempDir dir;
  std::string out, err;
  // The second statement fails and ends the run, so table x is not created; the next run relies on
  // that.
  int rc = tqtest::run_tqserver_sql(
      dir.str(), "dbo", "create database d1;\nselect * from nosuch;\ncreate table x (a int);\n",
      &out, &err);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(err.substr(0, err.find('\n')), "-206: The table nosuch is not in the database.");
  // This run opens d1 through the last argument. The first user table would have tabid 100, so the
  // empty output shows that create table x was not reached.
  rc = tqtest::run_tqserver_sql(
      dir.str(), "dbo", "select tabname from systables where tabid = 100;\n", &out, &err, "d1");
  EXPECT_EQ(rc, 0) << err;
  EXPECT_EQ(out, "");
  // With --continue the statements after the refused begin work still run, and the exit code is 1
  // all the same.
  rc = tqtest::run_tqserver_sql(dir.str(), "dbo",
                                "create table y (a int);\nbegin work;\ncreate table z (b int);\n"
                                "insert into y values (1);\nselect a, 'x\ty' from y;\n",
                                &out, &err, "--continue d1");
  EXPECT_EQ(rc, 1);
  // Columns are separated by a tab, so the tab within the value is written as a backslash and a t.
  EXPECT_EQ(out, "1\tx\\ty\n");
  // The database d1 was created without a log, so begin work is refused. The second error number
  // follows in brackets on the same line.
  EXPECT_EQ(err.substr(0, err.find('\n')),
            "-256: Transactions are not available in this database. (-128: The database has no "
            "transaction log.)");
}
