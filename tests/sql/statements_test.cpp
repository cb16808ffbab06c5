// Golden sequences of connection set-up and of the statements against the
// scripted peer: the implicit connection with its connect parameters and
// the version exchange, the capability table, the environment message,
// PREPARE, EXECUTE with bind values, static statements, singletons,
// procedures, errors and the server's exit.
#include <string.h>

#include "base/env.h"
#include "sql/blob_locator.h"
#include "sql/host_values.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"
#include "sql/statements.h"
#include "tests/sql/runtime_fixture.h"

using namespace sqltest;

namespace {

// One column named "a" of type 2, an INTEGER, and length 4. It is the row description used by most
// of the scripted replies below.
const std::vector<Column> kOneInt = {{2, 4, "a"}};

// Builds the expected bind item with the library's own conversion and encoder. Tests that use it
// check where the item stands in a request, while its bytes are fixed by hand in the bind test of
// the client messages.
std::string int_item(int32_t v) {
  typed_value tv;
  sql_hostvar_to_value(&v, SQL_HOST_LONG, &tv, 4, nullptr);
  unsigned char buf[64];
  int n = sql_bind_item_encode(&tv, 0, buf, sizeof buf);
  return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
}

}  // namespace

// No connect call is made: PREPARE finds no connection and opens the default one first. The sent
// bytes are therefore the connect sequence followed by the PREPARE request, and the id 5 and type
// 2 in the record come from the describe reply.
TEST_F(RuntimeTest, TheFirstStatementConnectsAndExchangesVersions) {
  MemoryPeer& p = next_peer("7.30");
  p.reply(describe_reply(2, 5, kOneInt) + eot());
  sql_stmt* s = sql_prepare("s1", "select a from t");
  ASSERT_NE(s, nullptr) << sqlca.sqlcode;
  EXPECT_EQ(taken(), connect_sequence() + prepare_request("select a from t"));
  EXPECT_EQ(s->server_id, 5);
  EXPECT_EQ(s->type, 2);
  ASSERT_EQ(server.start_calls, 1);
  ASSERT_EQ(server.connects.size(), 1u);
  const ConnectSeen& c = server.connects[0];
  EXPECT_EQ(c.spec_kind, SQLI_SPEC_DEFAULT);
  EXPECT_EQ(c.retry, 1);
  EXPECT_EQ(c.timeout, -1);
  EXPECT_EQ(c.auth, 0);
  EXPECT_EQ(c.service, "dbhostd");
  EXPECT_EQ(c.client_version, "7.30.TC3  ");
  EXPECT_EQ(c.protocol, "sqli");
  EXPECT_EQ(c.item_kind, 1);
  EXPECT_EQ(c.open_type, 6);
  EXPECT_EQ(c.open_flags, 3);
  ASSERT_FALSE(c.environment.empty());
  // DBPATH heads the environment even when there are no candidates, and is then empty.
  EXPECT_EQ(c.environment[0], std::make_pair(std::string("DBPATH"), std::string("")));
  sql_runtime* rt = sql_runtime_peek();
  ASSERT_NE(rt->current, nullptr);
  EXPECT_EQ(rt->current->capabilities, 0x43);
  EXPECT_STREQ(rt->current->server_name, "tqsrv");
  // The second statement does not connect again.
  p.reply(describe_reply(2, 6, kOneInt) + eot());
  ASSERT_NE(sql_prepare("s2", "select a from t"), nullptr);
  EXPECT_EQ(server.connects.size(), 1u);
}

TEST_F(RuntimeTest, ConnectSettingsAndTheDbpathText) {
  // A setting of 0 gives the same retry of 1 and time-out of -1 as no setting does in the test
  // before.
  env.set("QUELMARACONRETRY", "0").set("QUELMARACONTIME", "0");
  // Entries are joined by ':' and written as "//name" plus the path. "rel" has no leading slash
  // and gets one, while the empty path of "gamma" adds nothing.
  server.candidates = {{"alpha", "/data"}, {"beta", "rel"}, {"gamma", ""}};
  MemoryPeer& p = next_peer();
  p.reply(eot());
  EXPECT_EQ(sql_begin_work(), 0);
  const ConnectSeen& c = server.connects.at(0);
  EXPECT_EQ(c.retry, 1);
  EXPECT_EQ(c.timeout, -1);
  EXPECT_EQ(c.environment.at(0).second, "//alpha/data://beta/rel://gamma");
}

// 99999999 would itself fit in an int, so the maximum seen here shows that the setting is scaled
// up on its way to the layer. A result beyond the int range stops at 2147483647 and does not wrap
// to a small or negative time.
TEST_F(RuntimeTest, ATimeOutIsClampedNeverCut) {
  env.set("QUELMARACONTIME", "99999999");
  next_peer().reply(eot());
  EXPECT_EQ(sql_begin_work(), 0);
  EXPECT_EQ(server.connects.at(0).timeout, 2147483647);
}

TEST(Capabilities, ByVersionText) {
  struct Case {
    const char* version;
    int flags;
  } cases[] = {{"7.22", 0x03}, {"7.30", 0x43}, {"8.10", 0x01}, {"9.10", 0x43},
               {"5.01", 0},    {"6.00", 0x01}, {"7.23", 0x43}, {"IX7.30", 0x43}};
  // The flags do not simply grow with the version. Bit 0x40 appears between 7.22 and 7.23, is
  // absent for 8.10 and is back for 9.10. Letters before the number are passed over, so "IX7.30"
  // gives the same as "7.30".
  for (const Case& c : cases) EXPECT_EQ(conn_capabilities_of(c.version), c.flags) << c.version;
}

TEST(DbSpec, Splits) {
  char server[DB_SPEC_SERVER_SIZE], db[DB_SPEC_DATABASE_SIZE];
  int path = 0, dslash = 0;
  ASSERT_EQ(db_spec_split("stores@srv1", server, db, &path, &dslash), 0);
  EXPECT_STREQ(server, "srv1");
  EXPECT_STREQ(db, "stores");
  ASSERT_EQ(db_spec_split("stores", server, db, &path, &dslash), 0);
  EXPECT_STREQ(server, "");
  EXPECT_STREQ(db, "stores");
  // With a double slash the server name ends at the next slash, and that slash stays with the
  // rest: "srv" and "/a/b". path tells that the database part is a path, dslash that the server
  // came from this form.
  ASSERT_EQ(db_spec_split("//srv/a/b", server, db, &path, &dslash), 0);
  EXPECT_EQ(dslash, 1);
  EXPECT_STREQ(server, "srv");
  EXPECT_STREQ(db, "/a/b");
  EXPECT_EQ(path, 1);
  EXPECT_EQ(db_spec_split("", server, db, &path, &dslash), -1);
  EXPECT_EQ(db_spec_split("d@", server, db, &path, &dslash), -1);
  EXPECT_EQ(db_spec_split(("d@" + std::string(19, 's')).c_str(), server, db, &path, &dslash), -1);
  // Eighteen characters is the longest server name taken; 19 is refused, as is a database name of
  // 129. An '@' with nothing after it is an error, although a text without '@' is accepted with an
  // empty server name.
  EXPECT_EQ(db_spec_split(("d@" + std::string(18, 's')).c_str(), server, db, &path, &dslash), 0);
  EXPECT_EQ(db_spec_split(std::string(129, 'd').c_str(), server, db, &path, &dslash), -1);
}

// The splitter accepts this form, but CONNECT does not. The refusal comes before the association
// layer is called, so the server sees no attempt.
TEST_F(RuntimeTest, ADoubleSlashTargetIsRefused) {
  next_peer();
  EXPECT_EQ(sql_connect("//srv/db", "c1", nullptr, nullptr), SQL_E_BAD_DB_SPEC);
  EXPECT_TRUE(server.connects.empty());
}

TEST_F(RuntimeTest, ARefusedConnectionTakesTheServersErrorAndIsAborted) {
  next_peer();
  // A non-zero status means the server refused. Its error becomes sqlcode, error2 goes to
  // sqlerrd[1], the entry's value to sqlerrd[4] and its text to sqlerrm.
  server.connect_status = 7;
  server.reply.error = -329;
  server.reply.error2 = -111;
  server.reply.entry_count = 1;
  server.reply.entry_value = 12;
  server.reply.entry_length = 6;
  // Six bytes are copied without a NUL; entry_length says where the text ends.
  memcpy(server.reply.entry_text, "stores", 6);
  EXPECT_EQ(sql_begin_work(), -329);
  EXPECT_EQ(sqlca.sqlerrd[1], -111);
  EXPECT_EQ(sqlca.sqlerrd[4], 12);
  EXPECT_STREQ(sqlca.sqlerrm, "stores");
  EXPECT_EQ(server.aborts, std::vector<int>{0x8000});
  // No record is left: the next statement tries again.
  EXPECT_EQ(sql_conn_state_get()->default_conn, nullptr);
}

TEST_F(RuntimeTest, AConnectReplyThatIsNoStatusIsAProtocolError) {
  next_peer();
  server.reply.detail_kind = 1;
  EXPECT_EQ(sql_begin_work(), SQL_E_PROTOCOL);
}

TEST_F(RuntimeTest, AWrongVersionReplyIsAProtocolError) {
  // The peer is made by hand so that its first reply is 54 where the answer to the version
  // exchange belongs. The association exists by then, so the failure has to abort it once.
  peers.push_back(std::make_unique<MemoryPeer>());
  peer().reply(be16(54) + eot());
  server.peers.push_back(&peer());
  EXPECT_EQ(sql_begin_work(), SQL_E_PROTOCOL);
  EXPECT_EQ(server.aborts.size(), 1u);
}

// Version 5.01 has no capability bits, and such a connection is marked to send floats as decimals.
// The flag is set while connecting, before the first statement goes out.
TEST_F(RuntimeTest, AnOldServerGetsTheFloatAsDecimalFlag) {
  next_peer("5.01").reply(eot());
  EXPECT_EQ(sql_begin_work(), 0);
  sql_conn* c = sql_runtime_peek()->current;
  EXPECT_EQ(c->capabilities, 0);
  EXPECT_EQ(c->db_flags[CONN_FLAG_FLOAT_DECIMAL], 1);
}

TEST_F(RuntimeTest, TheEnvironmentMessage) {
  next_peer();
  peer().reply(eot());  // begin
  ASSERT_EQ(sql_begin_work(), 0);
  // Drops the bytes of connecting and BEGIN so that the next comparison sees the environment
  // message alone.
  taken();
  const char* names[] = {"A"};
  char value[] = "xyz";
  char* values[] = {value};
  env_list list{1, names, values};
  // The call sends the end of request itself and reads the answer, so a reply has to be waiting.
  // With the empty list nothing is sent and no reply is read, which is why none is queued for it.
  peer().reply(eot());
  ASSERT_EQ(sqli_send_environment(&list, sql_runtime_peek()), 0);
  EXPECT_EQ(taken(), s16(81) + s16(6) + s16(16) + s16(2) + s16(4) + counted("A") + counted("xyz") +
                         s16(0) + s16(0) + s16(12));
  env_list empty{0, nullptr, nullptr};
  EXPECT_EQ(sqli_send_environment(&empty, sql_runtime_peek()), 0);
  EXPECT_EQ(taken(), "");
}

// Two replies are needed: the environment message is a request of its own and its end is read
// before BEGIN is sent. With one reply missing, BEGIN would fail on the receive.
TEST_F(RuntimeTest, ASessionVariableIsSentAfterConnecting) {
  env.set("DBTIME", "%H");
  next_peer().reply(eot());  // the environment's reply
  peer().reply(eot());
  ASSERT_EQ(sql_begin_work(), 0);
  std::string sent = taken();
  EXPECT_EQ(sent, connect_sequence() + s16(35) + s16(12));
  EXPECT_NE(sent.find(counted("DBTIME") + counted("%H")), std::string::npos);
}

// The record that PREPARE made is taken off the connection's list again when the server reports an
// error, so the caller gets null and has nothing to free. The 7 of the error reply ends up in
// sqlerrd[4].
TEST_F(RuntimeTest, APrepareErrorLeavesNoRecord) {
  next_peer().reply(error_reply(-201, 0, 7, "") + eot());
  EXPECT_EQ(sql_prepare("bad", "selec x"), nullptr);
  EXPECT_EQ(sqlca.sqlcode, -201);
  EXPECT_EQ(sqlca.sqlerrd[4], 7);
  EXPECT_EQ(sql_runtime_peek()->current->statements, nullptr);
}

TEST_F(RuntimeTest, PrepareWithABadNameIsMinus481) {
  next_peer();
  EXPECT_EQ(sql_prepare("1bad name", "select 1"), nullptr);
  EXPECT_EQ(sqlca.sqlcode, SQL_E_BAD_NAME);
}

// The id, the bind values, the execute code and the end go out as one request. The row count 1 in
// the done reply arrives in sqlerrd[2].
TEST_F(RuntimeTest, ExecuteSendsTheBindValues) {
  next_peer().reply(describe_reply(6, 9, {}) + eot());
  sql_stmt* s = sql_prepare("ins", "insert into t values (?)");
  ASSERT_NE(s, nullptr);
  taken();
  int32_t v = 42;
  sqlvar var{};
  var.type = SQL_HOST_LONG;
  var.length = 4;
  var.data = reinterpret_cast<char*>(&v);
  sqlda in{1, &var, "", 0, 0};
  peer().reply(done_reply(0, 1) + eot());
  ASSERT_EQ(sql_execute(s, &in, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(taken(),
            id(9) + s16(SQ_BIND) + s16(1) + int_item(42) + code(SQ_EXECUTE) + code(SQ_EOT));
  EXPECT_EQ(sqlca.sqlerrd[2], 1);
}

// The values are converted before the bind message is begun. The first value is fine and the
// second has a type that cannot be converted, so neither is sent. The request already holds the
// id, so it is still closed with an end and its reply read, which keeps client and server in step.
TEST_F(RuntimeTest, ABindThatCannotBeSentFailsAndSendsNoHalfMessage) {
  next_peer().reply(describe_reply(6, 9, {}) + eot());
  sql_stmt* s = sql_prepare("ins", "insert into t values (?, ?)");
  ASSERT_NE(s, nullptr);
  taken();
  int32_t v = 42;
  sqlvar vars[2] = {};
  vars[0].type = SQL_HOST_LONG;
  vars[0].length = 4;
  vars[0].data = reinterpret_cast<char*>(&v);
  vars[1] = vars[0];
  vars[1].type = 150;  // no host type
  sqlda in{2, vars, "", 0, 0};
  peer().reply(eot());
  EXPECT_EQ(sql_execute(s, &in, nullptr, nullptr, nullptr, nullptr, 0, 0), HOST_E_NOT_CONVERTIBLE);
  EXPECT_EQ(taken(), id(9) + code(SQ_EOT));
}

TEST_F(RuntimeTest, ExecuteOfAnUnpreparedRecordIsMinus410) {
  next_peer();
  sql_stmt* s = sql_stmt_lookup("never", STMT_KIND_STATEMENT);
  ASSERT_NE(s, nullptr);
  // Lookup gives a record that exists but has no prepared text, which is a different error from
  // passing no record at all.
  sql_stmt_init(s);
  EXPECT_EQ(sql_execute(s, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), SQL_E_NOT_PREPARED);
  EXPECT_EQ(sql_execute(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0),
            SQL_E_NO_RECORD);
}

TEST_F(RuntimeTest, AStaticStatementGoesAsTextEveryTime) {
  next_peer();
  char text[] = "create table t (a int)";
  char* pieces[] = {text, nullptr};
  // Starts with type 0 and no server id. A run stores the type from the describe reply but leaves
  // server_id at -1, because the request releases the statement at its end.
  sql_static_stmt st{0, -1};
  std::string request = s16(SQ_COMMAND) + s16(0) + counted(text) + code(SQ_DESCRIBE) +
                        code(SQ_EXECUTE) + code(SQ_RELEASE) + code(SQ_EOT);
  // Both rounds must send the same full request; just the first also carries the connect sequence.
  // This shows that nothing from the first run is reused on the server.
  for (int i = 0; i < 2; i++) {
    peer().reply(describe_reply(4, 3, {}) + done_reply() + eot());
    ASSERT_EQ(sql_exec_static(&st, pieces, 0, nullptr, nullptr), 0);
    EXPECT_EQ(taken(), (i == 0 ? connect_sequence() : std::string()) + request);
    EXPECT_EQ(st.type, 4);
    EXPECT_EQ(st.server_id, -1);
  }
}

TEST_F(RuntimeTest, ASingletonSelectMovesItsRowOrGivesOneHundred) {
  next_peer();
  char text[] = "select a from t where a = 1";
  char* pieces[] = {text, nullptr};
  int32_t out = 0;
  // Starts at a value the fetch would not leave, so the 0 checked below must have been written for
  // a value that is not null.
  short ind = 5;
  sqlvar var{};
  var.type = SQL_HOST_LONG;
  var.length = 4;
  var.data = reinterpret_cast<char*>(&out);
  var.indicator = &ind;
  peer().reply(describe_reply(2, 4, kOneInt) + tuple_reply(s32(77)) + done_reply(0, 1) + eot());
  ASSERT_EQ(sql_select_into(nullptr, pieces, 0, nullptr, 1, &var, 0), 0);
  EXPECT_EQ(out, 77);
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(taken(), connect_sequence() + s16(SQ_COMMAND) + s16(0) + counted(text) +
                         code(SQ_DESCRIBE) + code(SQ_FETCH_ONE) + code(SQ_RELEASE) + code(SQ_EOT));
  // No row comes and the done reply counts 0, which turns into 100, the code for no data. The
  // describe reply alone does not decide it, since it is the same as before.
  peer().reply(describe_reply(2, 4, kOneInt) + done_reply(0, 0) + eot());
  EXPECT_EQ(sql_select_into(nullptr, pieces, 0, nullptr, 1, &var, 0), 100);
}

TEST_F(RuntimeTest, AProcedureWithOutputs) {
  // Type 56 with outputs makes EXECUTE ask for the procedure's values with SQ_PROC_VALUES in place
  // of SQ_EXECUTE.
  next_peer().reply(describe_reply(56, 11, kOneInt) + eot());
  sql_stmt* s = sql_prepare("p", "execute procedure p()");
  ASSERT_NE(s, nullptr);
  taken();
  int32_t out = 0;
  sqlvar var{};
  var.type = SQL_HOST_LONG;
  var.length = 4;
  var.data = reinterpret_cast<char*>(&out);
  sqlda outputs{1, &var, "", 0, 0};
  peer().reply(tuple_reply(s32(5)) + done_reply(0, 1) + eot());
  ASSERT_EQ(sql_execute(s, nullptr, nullptr, nullptr, &outputs, nullptr, 0, 0), 0);
  EXPECT_EQ(out, 5);
  EXPECT_EQ(taken(), id(11) + code(SQ_PROC_VALUES) + code(SQ_EOT));
  // More values than outputs.
  peer().reply(tuple_reply(s32(5), 0x04) + done_reply(0, 1) + eot());
  EXPECT_EQ(sql_execute(s, nullptr, nullptr, nullptr, &outputs, nullptr, 0, 0),
            0 + SQL_E_PROC_TOO_FEW);
}

// No second reply is queued: the description comes from what PREPARE kept, without asking the
// server. The returned sqlda belongs to the caller, who frees it with sql_free_sqlda.
TEST_F(RuntimeTest, DescribeOfAnInsertGivesItsType) {
  next_peer().reply(describe_reply(6, 9, kOneInt) + eot());
  sql_stmt* s = sql_prepare("ins", "insert into t values (1)");
  ASSERT_NE(s, nullptr);
  sqlda* d = nullptr;
  EXPECT_EQ(sql_describe(s, &d, nullptr), 6);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->count, 1);
  EXPECT_STREQ(d->entries[0].name, "a");
  sql_free_sqlda(d);
}

TEST_F(RuntimeTest, DeferredPrepareSendsNothingUntilExecute) {
  // With this setting PREPARE just stores the text. The first EXECUTE then sends the text, the
  // describe codes and the execute code in one request, and the server id 4 becomes known from its
  // reply.
  env.set("QMX_DEFERRED_PREPARE", "1");
  next_peer().reply(eot());
  ASSERT_EQ(sql_begin_work(), 0);
  taken();
  sql_stmt* s = sql_prepare("d", "insert\ninto t values (1)");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(taken(), "");
  // The type is guessed from the first word, and "insert\ninto" is read as one unknown word, hence
  // -1. The describe reply supplies the server's answer later.
  EXPECT_EQ(s->type, -1);  // the first word ends at a blank only
  peer().reply(describe_reply(6, 4, {}) + done_reply(0, 1) + eot());
  ASSERT_EQ(sql_execute(s, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(taken(), s16(SQ_PREPARE) + s16(0) + counted("insert\ninto t values (1)") +
                         code(SQ_DEFERRED_DESCRIBE) + code(SQ_AFTER_DESCRIBE) + code(SQ_EXECUTE) +
                         code(SQ_EOT));
  EXPECT_EQ(s->server_id, 4);
}

TEST_F(RuntimeTest, TransactionsAndDatabaseStatements) {
  next_peer().reply(eot());
  ASSERT_EQ(sql_begin_work(), 0);
  EXPECT_EQ(taken(), connect_sequence() + code(SQ_BEGIN) + code(SQ_EOT));
  peer().reply(eot());
  ASSERT_EQ(sql_commit_work(), 0);
  EXPECT_EQ(taken(), code(SQ_COMMIT) + code(SQ_EOT));
  peer().reply(eot());
  ASSERT_EQ(sql_rollback_work(), 0);
  EXPECT_EQ(taken(), code(SQ_ROLLBACK) + s16(0) + code(SQ_EOT));
  // DATABASE: the ANSI-mode flag comes from sqlwarn2; records are freed.
  peer().reply(describe_reply(2, 3, kOneInt) + eot());
  ASSERT_NE(sql_prepare("s", "select a from t"), nullptr);
  taken();
  peer().reply(done_reply(0x03) + eot());
  ASSERT_EQ(sql_database("stores", 0), 0);
  EXPECT_EQ(taken(), s16(SQ_DBOPEN) + counted("stores") + s16(0) + code(SQ_EOT));
  // Changing and closing the database stay on one connection, so this pointer remains good to the
  // end of the test while its flags change.
  sql_conn* c = sql_runtime_peek()->current;
  EXPECT_EQ(c->db_flags[CONN_FLAG_ANSI], 1);
  EXPECT_EQ(c->db_open, 1);
  EXPECT_EQ(c->statements, nullptr);
  peer().reply(eot());
  ASSERT_EQ(sql_close_database(), 0);
  EXPECT_EQ(taken(), code(SQ_DBCLOSE) + code(SQ_EOT));
  EXPECT_EQ(c->db_open, 0);
}

TEST_F(RuntimeTest, TheConnectPasswordGoesOnlyToTheLayer) {
  // The password of a CONNECT never appears in what is sent or traced:
  // it goes to the association layer only.
  next_peer();
  ASSERT_EQ(sql_connect("stores@tqsrv", "c1", "joe", "s3cret"), 0);
  EXPECT_EQ(server.connects.at(0).password, "s3cret");
  // A user name with a password turns authentication on; the implicit connection in the first test
  // has 0 here.
  EXPECT_EQ(server.connects.at(0).auth, 1);
  EXPECT_EQ(taken().find("s3cret"), std::string::npos);
}

// The server's exit is answered with SQ_EXIT, and the association is released, not aborted. The
// statement in progress gets the lost-connection error and is not repeated; it is the next call
// that connects again, here to the second peer.
TEST_F(RuntimeTest, AServerExitFailsTheStatementAndTheNextOneConnectsAgain) {
  next_peer().reply(eot());
  ASSERT_EQ(sql_begin_work(), 0);
  taken();
  peer().reply(code(SR_EXIT));
  EXPECT_EQ(sql_commit_work(), SQL_E_CONN_LOST);
  EXPECT_EQ(taken(), code(SQ_COMMIT) + code(SQ_EOT) + code(SQ_EXIT));
  EXPECT_EQ(server.releases, 1);
  EXPECT_EQ(sql_runtime_peek()->current, nullptr);
  EXPECT_EQ(sql_conn_state_get()->lost, nullptr);  // freed when the statement returned
  MemoryPeer& second = next_peer();
  second.reply(eot());
  EXPECT_EQ(sql_begin_work(), 0);
  EXPECT_EQ(server.connects.size(), 2u);
}

// A code the reply reader does not know leaves no way to find the next message, so the connection
// is aborted and no longer current.
TEST_F(RuntimeTest, AGarbledReplyIsAProtocolErrorAndAborts) {
  next_peer().reply(eot());
  ASSERT_EQ(sql_begin_work(), 0);
  peer().reply(code(99));
  EXPECT_EQ(sql_commit_work(), SQL_E_PROTOCOL);
  EXPECT_EQ(server.aborts, std::vector<int>{0x8000});
  EXPECT_EQ(sql_runtime_peek()->current, nullptr);
}

// A failed receive reads as -1, which would look like an unknown reply code. The reader has to
// report the layer's own status and not turn it into a protocol error.
TEST_F(RuntimeTest, AFailedReceiveEndsTheReplyWithTheLayersError) {
  next_peer().reply(eot());
  ASSERT_EQ(sql_begin_work(), 0);
  // No reply at all: the receive fails and nothing is read as data.
  EXPECT_EQ(sql_commit_work(), -25580);
  EXPECT_EQ(sql_runtime_peek()->current, nullptr);
}

TEST(OperationTable, EmptySlotsAreFilledWhateverTheOrderOfInstalling) {
  // Installed before the table is set, with a table whose slots are all null. The blob function
  // must survive that, and the other empty slots must get their defaults.
  blob_install();
  sql_runtime_ops partial{};
  sql_runtime_set_ops(&partial);
  const sql_runtime_ops* ops = sql_runtime_ops_get();
  EXPECT_EQ(ops->fetch_blob, &blob_fetch_column);
  EXPECT_EQ(ops->put_bytes, &sqli_runtime_put_bytes);
  EXPECT_EQ(ops->open_implicit, &conn_open_implicit);
  // A null table brings the defaults back, so later tests do not run with the partial one.
  sql_runtime_set_ops(nullptr);
  EXPECT_EQ(sql_runtime_ops_get()->put_bytes, &sqli_runtime_put_bytes);
}

// The column would end at 2 + 4 = 6, two bytes past the row. It is refused when it is described,
// before a row could be decoded with that offset, and the connection is given up.
TEST_F(RuntimeTest, ADescribedColumnOutsideTheRowIsAProtocolError) {
  // One INTEGER at offset 2 of a 4-byte row.
  std::string reply = s16(8) + s16(2) + s16(5) + s32(0) + s16(4) + s16(1) + s16(2) + s16(0) +
                      s16(2) + s16(2) + s16(4) + std::string("a\0", 2) + eot();
  next_peer().reply(reply);
  EXPECT_EQ(sql_prepare("s", "select a from t"), nullptr);
  EXPECT_EQ(sqlca.sqlcode, SQL_E_PROTOCOL);
  EXPECT_EQ(sql_runtime_peek()->current, nullptr);
}

// The calls are in a needed order: the checks of EXECUTE's input come before the cursor is
// declared, since afterwards EXECUTE is refused for that reason. The empty taken() at the end
// covers all the failures together.
TEST_F(RuntimeTest, StatementErrorsSendNothing) {
  next_peer().reply(describe_reply(6, 9, kOneInt) + eot());
  sql_stmt* ins = sql_prepare("ins", "insert into t values (?)");
  ASSERT_NE(ins, nullptr);
  taken();
  // ANSI mode: a character input without a NUL within its length.
  sql_runtime_peek()->current->db_flags[CONN_FLAG_ANSI] = 1;
  // Four letters fill the whole length, so there is no room for a NUL. In ANSI mode this is an
  // error and not a text of four characters.
  char text[4] = {'a', 'b', 'c', 'd'};
  sqlvar var{};
  var.type = SQL_HOST_CHAR;
  var.length = 4;
  var.data = text;
  sqlda in{1, &var, "", 0, 0};
  EXPECT_EQ(sql_execute(ins, &in, nullptr, nullptr, nullptr, nullptr, 0, 0), SQL_E_ANSI_NO_NUL);
  // Switched off again so that the errors below come from their own causes.
  sql_runtime_peek()->current->db_flags[CONN_FLAG_ANSI] = 0;
  // A descriptor name that names nothing.
  EXPECT_EQ(sql_execute(ins, nullptr, "nodesc", nullptr, nullptr, nullptr, 0, 0),
            SQL_E_NO_DESCRIPTOR);
  EXPECT_EQ(sql_describe(ins, nullptr, "nodesc"), SQL_E_NO_DESCRIPTOR);
  // OPEN of an INSERT in mode 1; EXECUTE of a statement with a cursor.
  sql_stmt* cur = sql_stmt_lookup("ic", STMT_KIND_CURSOR);
  // Ties the cursor to the INSERT statement. From here on the statement belongs to a cursor and
  // cannot be executed directly.
  ASSERT_EQ(sql_declare_prepared(cur, "ic", ins, 0), 0);
  // The refused OPEN leaves the cursor closed, which the FETCH and FLUSH checks below depend on.
  EXPECT_EQ(sql_open(cur, nullptr, nullptr, nullptr, SQL_OPEN_NO_INSERT, 0), SQL_E_OPEN_INSERT);
  EXPECT_EQ(sql_execute(ins, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0),
            SQL_E_CURSOR_DECLARED);
  // FETCH on an insert cursor that is not open, FLUSH of it.
  EXPECT_EQ(sql_fetch(cur, nullptr, nullptr, nullptr, nullptr), SQL_E_FETCH_NOT_OPEN);
  EXPECT_EQ(sql_flush(cur), SQL_E_FLUSH_NOT_OPEN);
  EXPECT_EQ(taken(), "");
}

// A database statement ends every statement of the connection on the
// server.  Records a caller still holds stay readable, marked released:
// each use is -404 (no record), FREE frees them, and the name is free for
// a new PREPARE.  The DATABASE statement's own prepared record is one of
// them: "prepare, execute, free" of a database text reads no freed memory.
TEST_F(RuntimeTest, ADatabaseStatementRetiresTheRecordsCallersHold) {
  next_peer().reply(describe_reply(2, 3, kOneInt) + eot());
  sql_stmt* select = sql_prepare("s", "select a from t");
  ASSERT_NE(select, nullptr);
  sql_stmt* cursor = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  ASSERT_NE(cursor, nullptr);
  // The cursor refers to the select record, so two of the held records are connected when the
  // database statement retires them.
  ASSERT_EQ(sql_declare_prepared(cursor, "c", select, 0), 0);
  peer().reply(describe_reply(1, 5, {}) + eot());  // type 1: DATABASE
  sql_stmt* db = sql_prepare("db", "database stores");
  ASSERT_NE(db, nullptr);
  taken();
  peer().reply(done_reply(0) + eot());
  ASSERT_EQ(sql_execute(db, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(taken(), id(5) + code(SQ_EXECUTE) + code(SQ_EOT));
  sql_conn* c = sql_runtime_peek()->current;
  // The list of live statements is empty although three records can still be read: they have moved
  // to retired_statements.
  EXPECT_EQ(c->statements, nullptr);
  // Besides the mark, the server id, the text and the link are cleared. With the link gone, a
  // record does not lead to another one through it, whichever is freed first.
  for (sql_stmt* held : {select, cursor, db}) {
    EXPECT_EQ(held->lost, STMT_RELEASED);
    EXPECT_EQ(held->server_id, -1);
    EXPECT_EQ(held->text, nullptr);
    EXPECT_EQ(held->link, nullptr);
  }
  // Every use of a held record fails and sends nothing.
  EXPECT_EQ(sql_execute(select, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0),
            SQL_E_NO_RECORD);
  EXPECT_EQ(sql_open(cursor, nullptr, nullptr, nullptr, 0, 0), SQL_E_NO_RECORD);
  EXPECT_EQ(sql_fetch(cursor, nullptr, nullptr, nullptr, nullptr), SQL_E_NO_RECORD);
  EXPECT_EQ(sql_describe(select, nullptr, nullptr), SQL_E_NO_RECORD);
  EXPECT_EQ(sql_declare_prepared(cursor, "c", select, 0), SQL_E_NO_RECORD);
  EXPECT_EQ(taken(), "");
  // FREE of each frees it (ASan sees any later read); a new PREPARE of the
  // name gets a fresh record.
  EXPECT_EQ(sql_free(db), 0);
  EXPECT_EQ(sql_free(cursor), 0);
  EXPECT_EQ(sql_free(select), 0);
  // Freeing a record also takes it off the retired list, so after the third FREE the list is empty
  // and closing the connection has none of them left to free.
  EXPECT_EQ(c->retired_statements, nullptr);
  peer().reply(describe_reply(2, 6, kOneInt) + eot());
  // The same name gives a live record with the new server id 6, not the retired one that had 3.
  sql_stmt* again = sql_prepare("s", "select a from t");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->lost, STMT_LIVE);
  EXPECT_EQ(again->server_id, 6);
}

// Records that are held and never freed go with their connection.
TEST_F(RuntimeTest, HeldRecordsOfADatabaseStatementGoWithTheirConnection) {
  next_peer().reply(describe_reply(2, 3, kOneInt) + eot());
  sql_stmt* select = sql_prepare("s", "select a from t");
  ASSERT_NE(select, nullptr);
  peer().reply(done_reply(0) + eot());
  ASSERT_EQ(sql_database("stores", 0), 0);
  EXPECT_EQ(select->lost, STMT_RELEASED);
  // The second database statement finds no live record, and must leave the one already retired as
  // it is: still marked, and still on the list.
  peer().reply(done_reply(0) + eot());
  ASSERT_EQ(sql_close_database(), 0);
  EXPECT_EQ(select->lost, STMT_RELEASED);
  EXPECT_NE(sql_runtime_peek()->current->retired_statements, nullptr);
  // The fixture's fresh runtime frees the connection; LeakSanitizer checks.
}

// Every database statement retires what callers hold: DATABASE, CLOSE
// DATABASE and a DATABASE text run as a static statement.
TEST_F(RuntimeTest, EveryDatabaseStatementRetiresHeldRecords) {
  struct Case {
    const char* what;
    int (*run)();
  };
  // Lambdas without captures convert to plain function pointers. The first letter of a name
  // matters: a lower-case 's' makes the loop queue a describe reply first, so a new case must be
  // named with that in mind.
  static const Case cases[] = {
      {"DATABASE", [] { return sql_database("stores", 0); }},
      {"CLOSE DATABASE", [] { return sql_close_database(); }},
      {"static DATABASE text",
       [] {
         char text[] = "database stores";
         char* pieces[] = {text, nullptr};
         sql_static_stmt st{0, -1};
         return sql_exec_static(&st, pieces, 0, nullptr, nullptr);
       }},
  };
  // One peer serves the three cases, as the connection outlives the database statements. The
  // replies are queued in the loop, in the order the calls read them.
  next_peer();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    peer().reply(describe_reply(2, 3, kOneInt) + eot());
    sql_stmt* held = sql_prepare("s", "select a from t");
    ASSERT_NE(held, nullptr);
    // A static DATABASE text is described as type 1 first.
    peer().reply(std::string(k.what[0] == 's' ? describe_reply(1, 0, {}) : "") + done_reply(0) +
                 eot());
    ASSERT_EQ(k.run(), 0) << sqlca.sqlcode;
    EXPECT_EQ(held->lost, STMT_RELEASED);
    EXPECT_EQ(sql_execute(held, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0),
              SQL_E_NO_RECORD);
    // Frees the retired record and ends its use of the name before the next round prepares "s"
    // again.
    EXPECT_EQ(sql_free(held), 0);
    taken();
  }
}
