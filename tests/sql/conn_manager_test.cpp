// The connection manager against the scripted peer: CONNECT TO, SET
// CONNECTION, dormant connections, DISCONNECT CURRENT / ALL / a name, the
// implicit connection beside named ones, the transaction check before an
// orderly end, and a redirection to a server that is not known.
#include "sql/client_side.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"
#include "sql/statements.h"
#include "tests/sql/runtime_fixture.h"
#include "tests/support/temp_registry.h"

using namespace sqltest;

namespace {

std::string no_transaction() { return be16(SR_TXN_STATE) + be16(0) + eot(); }
std::string open_transaction() { return be16(SR_TXN_STATE) + be16(1) + eot(); }
// The orderly end: 84 and its end, then 56 alone.
std::string end_request() { return be16(SQ_TXN_QUERY) + be16(SQ_EOT) + be16(SQ_EXIT); }

sql_conn* current() { return sql_runtime_peek()->current; }

}  // namespace

TEST_F(RuntimeTest, ConnectSetConnectionAndDisconnect) {
  next_peer();
  next_peer();
  ASSERT_EQ(sql_connect("db1@srv1", "c1", nullptr, nullptr), 0);
  EXPECT_EQ(taken(0), connect_sequence());
  EXPECT_EQ(server.connects.at(0).spec_kind, SQLI_SPEC_DATABASE);
  EXPECT_EQ(server.connects.at(0).spec, "db1@srv1");
  EXPECT_EQ(server.connects.at(0).open_type, 2);
  EXPECT_EQ(server.connects.at(0).database, "db1");
  EXPECT_EQ(server.connects.at(0).server, "srv1");
  ASSERT_EQ(sql_connect("db2@srv2", "c2", nullptr, nullptr), 0);
  taken(1);
  EXPECT_STREQ(current()->name, "c2");
  EXPECT_EQ(sql_connect("db3", "c1", nullptr, nullptr), SQL_E_CONN_EXISTS);
  // c1 is dormant; SET CONNECTION makes it current and statements go there.
  ASSERT_EQ(sql_set_connection("c1"), 0);
  EXPECT_STREQ(current()->name, "c1");
  peer(0).reply(eot());
  ASSERT_EQ(sql_begin_work(), 0);
  EXPECT_EQ(taken(0), code(SQ_BEGIN) + code(SQ_EOT));
  EXPECT_EQ(taken(1), "");
  EXPECT_EQ(sql_set_connection("nosuch"), SQL_E_CONN_UNKNOWN);
  // An open transaction keeps the connection.
  peer(0).reply(open_transaction());
  EXPECT_EQ(sql_disconnect(SQL_DISCONNECT_CURRENT, nullptr), SQL_E_TXN_OPEN);
  EXPECT_STREQ(current()->name, "c1");
  taken(0);
  peer(0).reply(no_transaction());
  peer(0).reply(eot());  // the one code read after 56
  ASSERT_EQ(sql_disconnect(SQL_DISCONNECT_CURRENT, nullptr), 0);
  EXPECT_EQ(taken(0), end_request());
  EXPECT_EQ(server.releases, 1);
  EXPECT_EQ(current(), nullptr);
  // c2 is dormant: nothing is current and no implicit connection is made.
  EXPECT_EQ(sql_begin_work(), SQL_E_NO_CONNECTION);
  EXPECT_EQ(server.connects.size(), 2u);
  ASSERT_EQ(sql_set_connection("c2"), 0);
  peer(1).reply(no_transaction());
  peer(1).reply(eot());
  ASSERT_EQ(sql_disconnect(SQL_DISCONNECT_ALL, nullptr), 0);
  EXPECT_EQ(taken(1), end_request());
  EXPECT_EQ(server.releases, 2);
  EXPECT_EQ(client_side_get(), 0);
  EXPECT_EQ(sql_disconnect(SQL_DISCONNECT_NAMED, "c2"), SQL_E_CONN_UNKNOWN);
}

TEST_F(RuntimeTest, DormantConnectionsAndTheImplicitOne) {
  next_peer().reply(eot());
  ASSERT_EQ(sql_begin_work(), 0);  // the implicit connection
  sql_conn* implicit = current();
  EXPECT_EQ(sql_conn_state_get()->default_conn, implicit);
  next_peer();
  ASSERT_EQ(sql_connect("db@srv", "named", nullptr, nullptr), 0);
  EXPECT_NE(current(), implicit);
  EXPECT_EQ(implicit->busy, 0);  // dormant
  ASSERT_EQ(sql_set_connection("DEFAULT"), 0);
  EXPECT_EQ(current(), implicit);
  ASSERT_EQ(sql_set_connection_dormant(), 0);
  EXPECT_EQ(current(), nullptr);
  EXPECT_EQ(sql_begin_work(), SQL_E_NO_CONNECTION);
  ASSERT_EQ(sql_set_connection("named"), 0);
  // DISCONNECT DEFAULT ends the implicit connection while "named" stays.
  peer(0).reply(no_transaction());
  peer(0).reply(eot());
  ASSERT_EQ(sql_disconnect(SQL_DISCONNECT_DEFAULT, nullptr), 0);
  EXPECT_EQ(sql_conn_state_get()->default_conn, nullptr);
  ASSERT_NE(current(), nullptr);
  EXPECT_STREQ(current()->name, "named");
  EXPECT_EQ(client_side_get(), 1);
}

TEST_F(RuntimeTest, AfterDisconnectAllTheNextStatementConnectsImplicitly) {
  next_peer().reply(eot());
  ASSERT_EQ(sql_begin_work(), 0);
  peer(0).reply(no_transaction());
  peer(0).reply(eot());
  ASSERT_EQ(sql_disconnect(SQL_DISCONNECT_ALL, nullptr), 0);
  EXPECT_EQ(client_side_get(), 0);
  next_peer().reply(eot());
  EXPECT_EQ(sql_begin_work(), 0);
  EXPECT_EQ(server.connects.size(), 2u);
}

TEST_F(RuntimeTest, ARedirectionToAServerOutsideTheSqlhostsEntriesIsNotFollowed) {
  next_peer().reply(eot());
  ASSERT_EQ(sql_begin_work(), 0);
  taken();
  std::string redirect = be16(SR_REDIRECT) + counted("elsewhere") + counted("stores") + be16(2) +
                         be32(3) + be16(0) + be16(0);
  peer().reply(redirect + done_reply() + eot());
  EXPECT_EQ(sql_database("stores", 0), SQL_E_BAD_DB_SPEC);
  EXPECT_EQ(server.connects.size(), 1u);
  EXPECT_EQ(sql_runtime_peek()->redirect_pending, 0);
}

TEST_F(RuntimeTest, ARedirectionToAKnownServerMovesTheImplicitConnection) {
  tqtest::TempRegistry reg;
  reg.add_server("srv2", "h", "s", "vesoctcp");
  next_peer().reply(eot());
  ASSERT_EQ(sql_begin_work(), 0);
  taken(0);
  next_peer();
  std::string redirect = be16(SR_REDIRECT) + counted("srv2") + counted("stores") + be16(2) +
                         be32(3) + be16(0) + be16(0);
  peer(0).reply(redirect + done_reply() + eot());
  ASSERT_EQ(sql_database("stores", 0), 0) << sqlca.sqlcode;
  ASSERT_EQ(server.connects.size(), 2u);
  EXPECT_EQ(server.connects[1].open_type, 2);
  EXPECT_EQ(server.connects[1].open_flags, 3);
  EXPECT_EQ(server.connects[1].server, "srv2");
  EXPECT_EQ(server.connects[1].database, "stores");
  EXPECT_EQ(server.aborts, std::vector<int>{0});  // the old association, without abortive close
  sql_conn* c = current();
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->target, "stores@srv2");
  EXPECT_EQ(sql_conn_state_get()->default_conn, c);
  EXPECT_EQ(c->db_open, 1);
  EXPECT_EQ(taken(1), connect_sequence());
}
