// Rights: connect, resource and DBA in sysusers, table and column
// privileges checked at prepare, the catalog owner and the database owner.
#include "tests/server/engine_helpers.h"

using tqtest::TextRows;

// Two users work on the same database: the fixture's own session, which creates db1 and t and
// gives the grants through ok, and ann, whose statements are checked against them.
class Rights : public tqtest::EngineTest {
 protected:
  void SetUp() override {
    ok("create database db1");
    ok("create table t (a integer, b char(5), c integer)");
    // What public holds counts for every user, so the refusals ann gets below depend on this
    // revoke.
    ok("revoke all on t from \"public\"");
    ok("insert into t values (1, 'x', 2)");
    // Connect lets ann open the database but not create tables; res gets the next higher right for
    // the comparison in DatabaseRightsGateConnectAndCreate.
    ok("grant connect to ann");
    ok("grant resource to res");
    ann_ = as("ann");
    EXPECT_EQ(ann_->execute("database db1").sqlcode, 0);
  }
  // As a member of the derived class, it is destroyed before the members of the base fixture.
  std::unique_ptr<tqs::Session> ann_;
};

TEST_F(Rights, SelectWithoutPrivilegeFailsAtPrepare) {
  // describe does not run the statement, so the refusal comes while it is prepared. Counting rows
  // names no column and still needs the select privilege.
  EXPECT_EQ(ann_->describe("select count(*) from \"dbo\".t").sqlcode, tqs::E_NO_SELECT);
  EXPECT_EQ(ann_->execute("select a from t").sqlcode, tqs::E_NO_SELECT);
  // A table read only in a subquery is checked as well. t has no tabid, so that name belongs to
  // the outer table; reading t at all is what is refused.
  EXPECT_EQ(
      ann_->execute("select count(*) from quelmara.systables where tabid in (select tabid from t)")
          .sqlcode,
      tqs::E_NO_SELECT);
  // The catalog is readable by every user.
  EXPECT_EQ(ann_->execute("select count(*) from quelmara.systables").sqlcode, 0);
}

TEST_F(Rights, ColumnPrivilegesLimitTheColumnsRead) {
  ok("grant select (a) on t to ann");
  EXPECT_EQ(ann_->execute("select a from t").sqlcode, 0);
  // One column without the privilege refuses the whole statement, wherever it stands: in the
  // select list, behind the *, or only in the WHERE clause.
  EXPECT_EQ(ann_->execute("select a, b from t").sqlcode, tqs::E_NO_SELECT);
  EXPECT_EQ(ann_->execute("select * from t").sqlcode, tqs::E_NO_SELECT);
  EXPECT_EQ(ann_->execute("select a from t where c = 2").sqlcode, tqs::E_NO_SELECT);
}

TEST_F(Rights, AViewIsReadWithItsOwnersRightsOnItsTables) {
  ok("create view v as select a from t");
  ok("revoke all on v from \"public\"");
  EXPECT_EQ(ann_->execute("select count(*) from v").sqlcode, tqs::E_NO_SELECT);
  ok("grant select on v to ann");
  for (const char* q : {"select a from v", "select * from v", "select count(*) from v"})
    EXPECT_EQ(ann_->execute(q).sqlcode, 0) << q;
  // The grant on the view opens the view alone; the same column read from t directly is still
  // refused.
  EXPECT_EQ(ann_->execute("select a from t").sqlcode, tqs::E_NO_SELECT);
  // A view of her own does not lend her the table's rows.
  EXPECT_EQ(ann_->execute("create view w as select a from \"dbo\".t").sqlcode, tqs::E_NO_SELECT);
}

TEST_F(Rights, RowChangesNeedTheirPrivileges) {
  EXPECT_EQ(ann_->execute("insert into t values (2, 'y', 3)").sqlcode, tqs::E_NO_INSERT);
  EXPECT_EQ(ann_->execute("update t set a = 5").sqlcode, tqs::E_NO_UPDATE);
  EXPECT_EQ(ann_->execute("delete from t").sqlcode, tqs::E_NO_DELETE);
  // The column list limits what SET may change: c can be written, a cannot, even with select
  // granted on the whole table.
  ok("grant update (c) on t to ann");
  ok("grant select on t to ann");
  EXPECT_EQ(ann_->execute("update t set c = 5").sqlcode, 0);
  EXPECT_EQ(ann_->execute("update t set a = 5").sqlcode, tqs::E_NO_UPDATE);
  // The catalog is written only by the server.
  EXPECT_EQ(ann_->execute("delete from quelmara.systables").sqlcode, tqs::E_CATALOG_UPDATE);
  // This is the database owner's own session, and it is refused too.
  EXPECT_EQ(code("insert into systables (tabid) values (500)"), tqs::E_CATALOG_UPDATE);
  EXPECT_EQ(code("update quelmara.sysusers set usertype = 'D'"), tqs::E_CATALOG_UPDATE);
}

TEST_F(Rights, DatabaseRightsGateConnectAndCreate) {
  auto zed = as("zed");
  EXPECT_EQ(zed->execute("database db1").sqlcode, tqs::E_NO_CONNECT);
  // The refused open left zed without a current database, hence this code and not one about
  // privileges on t.
  EXPECT_EQ(zed->execute("select * from t").sqlcode, tqs::E_NO_DB);
  EXPECT_EQ(ann_->execute("create table u (a integer)").sqlcode, tqs::E_NO_RESOURCE);
  EXPECT_EQ(ann_->execute("grant connect to zed").sqlcode, tqs::E_NO_DBA);
  EXPECT_EQ(ann_->execute("create role r").sqlcode, tqs::E_NO_DBA);
  auto res = as("res");
  ASSERT_EQ(res->execute("database db1").sqlcode, 0);
  EXPECT_EQ(res->execute("create table u (a integer)").sqlcode, 0);
  // Resource allows res to create tables of its own, but not under another owner's name.
  EXPECT_EQ(res->execute("create table \"dbo\".u2 (a integer)").sqlcode, tqs::E_NO_DBA);
  // The catalog owner is an administrator of every database.
  auto adm = as("quelmara");
  ASSERT_EQ(adm->execute("database db1").sqlcode, 0);
  EXPECT_EQ(adm->execute("select a from \"dbo\".t").sqlcode, 0);
  // With public connect, any user may open the database.
  ok("grant connect to public");
  // The same session that was refused above now succeeds, so the right is looked up again at each
  // open.
  EXPECT_EQ(zed->execute("database db1").sqlcode, 0);
}

TEST_F(Rights, GrantsNeedTheGrantOption) {
  ok("grant select on t to ann");
  EXPECT_EQ(ann_->execute("grant select on t to bob").sqlcode, tqs::E_GRANT_OPTION);
  EXPECT_EQ(ann_->execute("grant select on t to bob as dbo").sqlcode, tqs::E_NO_DBA);
  // Granting the same privilege again adds the grant option to it.
  ok("grant select on t to ann with grant option");
  EXPECT_EQ(ann_->execute("grant select on t to bob").sqlcode, 0);
  // The grantor recorded is ann, who gave the grant, and not dbo, who owns the table.
  EXPECT_EQ(rows("select grantor, grantee, tabauth from systabauth where grantee = 'bob'"),
            (TextRows{{"ann", "bob", "s-------"}}));
}
