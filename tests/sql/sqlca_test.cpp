// The sqlca, SQLSTATE and diagnostics area: statement start, errors with
// their SQLSTATE from the installed map, secondary codes, warning words and
// the growth of the area.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sql/diag.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sql_api.h"
#include "sql/sqlca.h"
#include "sql/sqlstate_map.h"
#include "tests/sql/fake_server.h"
#include "tests/support/install_tree.h"
#include "tests/support/scoped_env.h"
#include "sql/sql_errors.h"

namespace {

// The length is given explicitly, so the eight flags compare as one string, blanks included, with
// no need for a terminator.
std::string sqlwarn() { return std::string(sqlca.sqlwarn, 8); }

// SQLSTATEs present in the area, the uncounted first warning included.
std::vector<std::string> area_states(const sql_runtime* rt) {
  std::vector<std::string> out;
  // A lone warning can sit in records[0] while count is still 0, so at least one record is looked
  // at. On an empty area that record's SQLSTATE is blank and the result is an empty list.
  int n = rt->diag->count > 0 ? rt->diag->count : 1;
  for (int i = 0; i < n; i++) {
    if (rt->diag->records[i].sqlstate[0]) out.push_back(rt->diag->records[i].sqlstate);
  }
  return out;
}

// Every field checked at the end is first made dirty, by an error with text, a warning and a flag,
// so a start that forgets one of them fails here.
TEST(StatementStart, ClearsTheAreaAndTheSqlstate) {
  sql_runtime* rt = sql_runtime_state();
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->ca, &sqlca);
  sql_set_error_text(-908, 12, "host");
  sql_raise_warning(SQL_WARN_TRUNCATED);
  sqlca.sqlwarn[1] = 'W';
  EXPECT_EQ(sql_clear_sqlca(rt), 0);
  EXPECT_EQ(sqlca.sqlcode, 0);
  EXPECT_EQ(sql_thread_sqlcode(), 0);
  EXPECT_EQ(sqlca.sqlerrd[1], 0);
  EXPECT_EQ(sqlwarn(), "        ");
  EXPECT_STREQ(sqlca.sqlerrm, "");
  EXPECT_STREQ(sql_sqlstate(), "00000");
  EXPECT_EQ(rt->diag->count, 0);
  EXPECT_EQ(rt->diag->records[0].sqlstate[0], '\0');
  // The area still has room for the first DIAG_GROWTH conditions after a start, so the next ones
  // need no allocation.
  EXPECT_EQ(rt->diag_capacity, DIAG_GROWTH);
}

TEST(StatementStart, AReplyStillPendingIsAnError) {
  sql_runtime* rt = sql_runtime_state();
  rt->reply_pending = 1;
  EXPECT_EQ(sql_clear_sqlca(rt), -439);
  EXPECT_EQ(sql_thread_sqlcode(), -439);
  // Reset by hand, because the refused start does not clear the flag for the caller; with it gone
  // the same call succeeds.
  rt->reply_pending = 0;
  EXPECT_EQ(sql_clear_sqlca(rt), 0);
}

// A start clears both marks, so code that marks a statement must do it after sql_clear_sqlca, as
// the warning tests below do.
TEST(StatementStart, DatabaseAndConnectMarksLastUntilTheNextStart) {
  sql_runtime* rt = sql_runtime_state();
  sql_mark_db_statement(rt);
  sql_mark_connect_statement(rt);
  EXPECT_TRUE(rt->options & RT_OPT_DB_STATEMENT);
  EXPECT_EQ(rt->connect_statement, 1);
  sql_clear_sqlca(rt);
  EXPECT_FALSE(rt->options & RT_OPT_DB_STATEMENT);
  EXPECT_EQ(rt->connect_statement, 0);
}

struct MapCase {
  int code;
  const char* sqlstate;
};
class SqlstateFromMap : public ::testing::TestWithParam<MapCase> {};

// Each code, 0 and 100 included, leaves exactly one condition, and sql_set_error hands back the
// code it was given so callers can return it directly.
TEST_P(SqlstateFromMap, ErrorsTakeTheInstalledMapsSqlstate) {
  sql_runtime* rt = sql_runtime_state();
  sql_clear_sqlca(rt);
  EXPECT_EQ(sql_set_error(GetParam().code), GetParam().code);
  EXPECT_EQ(sqlca.sqlcode, GetParam().code);
  EXPECT_STREQ(sql_sqlstate(), GetParam().sqlstate);
  ASSERT_EQ(rt->diag->count, 1);
  EXPECT_EQ(rt->diag->records[0].sqlcode, GetParam().code);
  // For code 0 only sql_sqlstate() is held to the table; the SQLSTATE inside the record is not
  // checked.
  if (GetParam().code != 0) {
    EXPECT_STREQ(rt->diag->records[0].sqlstate, GetParam().sqlstate);
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, SqlstateFromMap,
                         ::testing::Values(MapCase{100, "02000"}, MapCase{0, "00000"},
                                           MapCase{-1803, "08003"}, MapCase{-201, "42000"},
                                           MapCase{-9999, "QM000"}, MapCase{-406, "QM000"}));

// sql_set_error takes only the primary code. The secondary code and the message come from
// sqlerrd[1] and sqlerrm, so both must be filled in before the call. The primary code stays in
// front: it decides the thread's sqlcode and the SQLSTATE.
TEST(SetError, ASecondaryCodeIsASecondCondition) {
  sql_runtime* rt = sql_runtime_state();
  // The names are set before the start and still reach the record, so they belong to the runtime
  // and outlive a statement start.
  diag_set_names("conn1", "srv1", rt);
  sql_clear_sqlca(rt);
  sqlca.sqlerrd[1] = -111;
  strcpy(sqlca.sqlerrm, "customer");
  EXPECT_EQ(sql_set_error(SQL_E_NO_TABLE), -206);
  ASSERT_EQ(rt->diag->count, 2);
  EXPECT_EQ(rt->diag->records[0].sqlcode, -206);
  EXPECT_STREQ(rt->diag->records[0].message, "customer");
  EXPECT_STREQ(rt->diag->records[0].connection_name, "conn1");
  EXPECT_STREQ(rt->diag->records[0].server_name, "srv1");
  EXPECT_EQ(rt->diag->records[1].sqlcode, -111);
  EXPECT_EQ(sql_thread_sqlcode(), -206);
  EXPECT_STREQ(sql_sqlstate(), "42000");
}

// With an error, a nonzero sqlerrd[1] becomes a second condition. After a success the same field
// may hold an ordinary value, so 42 must not turn into a condition of its own.
TEST(SetError, SuccessWithAValueInSqlerrd1IsOneCondition) {
  sql_runtime* rt = sql_runtime_state();
  sql_clear_sqlca(rt);
  sqlca.sqlerrd[1] = 42;  // a value of the done reply
  sql_set_error(0);
  EXPECT_EQ(rt->diag->count, 1);
  EXPECT_EQ(rt->diag->records[0].sqlcode, 0);
}

// The 100 characters end up as 71 in sqlerrm. The secondary code is stored as a short: 70000 -
// 65536 = 4464, and the second condition carries that same cut value, so the sqlca and the area
// agree.
TEST(SetErrorText, TextIsCutTo71AndTheSecondaryToSixteenBits) {
  sql_runtime* rt = sql_runtime_state();
  sql_clear_sqlca(rt);
  std::string text(100, 'x');
  EXPECT_EQ(sql_set_error_text(-908, 70000, text.c_str()), -908);
  EXPECT_EQ(strlen(sqlca.sqlerrm), 71u);
  EXPECT_EQ(sqlca.sqlerrd[1], static_cast<short>(70000));
  ASSERT_EQ(rt->diag->count, 2);
  EXPECT_EQ(rt->diag->records[1].sqlcode, static_cast<short>(70000));
}

// A null text means "leave sqlerrm alone", not "empty it". The secondary code is written even when
// it is 0, and a 0 adds no second condition.
TEST(SetErrorText, NoTextKeepsSqlerrm) {
  sql_runtime* rt = sql_runtime_state();
  sql_clear_sqlca(rt);
  strcpy(sqlca.sqlerrm, "kept");
  sql_set_error_text(-25582, 0, nullptr);
  EXPECT_STREQ(sqlca.sqlerrm, "kept");
  EXPECT_EQ(sqlca.sqlerrd[1], 0);
  EXPECT_EQ(rt->diag->count, 1);
}

// Unlike sql_set_error, this sets sqlcode and SQLSTATE but leaves the area untouched, which suits
// failures that have no room for a record.
TEST(SetErrorState, SetsTheCodeWithoutACondition) {
  sql_runtime* rt = sql_runtime_state();
  sql_clear_sqlca(rt);
  EXPECT_EQ(sql_set_error_state(-406, rt), -406);
  EXPECT_EQ(sqlca.sqlcode, -406);
  EXPECT_EQ(sql_thread_sqlcode(), -406);
  EXPECT_STREQ(sql_sqlstate(), "QM000");
  EXPECT_EQ(rt->diag->count, 0);
}

// The error takes over record 0 instead of being added after the warning: count is 1, and 01004 is
// gone from both the record and the SQLSTATE.
TEST(Warnings, AnErrorReplacesAWarningOfTheSameStatement) {
  sql_runtime* rt = sql_runtime_state();
  sql_clear_sqlca(rt);
  sql_raise_warning(SQL_WARN_TRUNCATED);
  EXPECT_STREQ(sql_sqlstate(), "01004");
  sql_set_error(SQL_E_SYNTAX);
  ASSERT_EQ(rt->diag->count, 1);
  EXPECT_EQ(rt->diag->records[0].sqlcode, -201);
  EXPECT_STREQ(rt->diag->records[0].sqlstate, "42000");
  EXPECT_STREQ(sql_sqlstate(), "42000");
}

// Recording the final success must not put 00000 over 01I09, or a program would lose the warning.
// Raising the same warning twice still leaves a single record.
TEST(Warnings, ASuccessAfterAWarningKeepsTheWarningSqlstate) {
  sql_runtime* rt = sql_runtime_state();
  sql_clear_sqlca(rt);
  sql_raise_warning(SQL_WARN_COUNT_DIFFERS);
  sql_raise_warning(SQL_WARN_COUNT_DIFFERS);  // present already: nothing
  sql_set_error(0);
  EXPECT_STREQ(sql_sqlstate(), "01I09");
  ASSERT_EQ(rt->diag->count, 1);
  EXPECT_STREQ(rt->diag->records[0].sqlstate, "01I09");
}

TEST(Warnings, UnknownKindsRaiseNothing) {
  sql_runtime* rt = sql_runtime_state();
  sql_clear_sqlca(rt);
  sql_raise_warning(2);
  sql_raise_warning(0);
  EXPECT_TRUE(area_states(rt).empty());
  EXPECT_STREQ(sql_sqlstate(), "00000");
}

// One warning word with its settings, the eight flags it should produce, and the SQLSTATEs
// expected in the area, in the order they are raised.
struct WordCase {
  int word;
  bool database;
  bool ansiwarn;
  const char* sqlwarn;
  std::vector<std::string> states;
};
class WarningWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(WarningWord, SetsFlagsAndRaisesTheClassOfTheStatement) {
  const WordCase& c = GetParam();
  // The variable is either set or removed, never left as found, so the user's own environment
  // cannot change a case. This comes before sql_warn_bits, which settles the DBANSIWARN probe.
  tqtest::ScopedEnv env;
  if (c.ansiwarn) {
    env.set("DBANSIWARN", "1");
  } else {
    env.unset("DBANSIWARN");
  }
  sql_runtime* rt = sql_runtime_state();
  sql_clear_sqlca(rt);
  // Must follow the start, which would wipe the mark and give the states of an ordinary statement.
  if (c.database) sql_mark_db_statement(rt);
  sql_warn_bits(c.word, rt);
  EXPECT_EQ(sqlwarn(), c.sqlwarn);
  EXPECT_EQ(area_states(rt), c.states);
}

// Bit n of the word sets flag n + 1, and flag 0 is set along with it: 0x05 has bits 0 and 2, hence
// flags 1 and 3. The database mark leaves the flags alone and changes only the SQLSTATEs, 01006 to
// 01I01 for instance. 0x10 has no effect without DBANSIWARN, and 0x40 sets its flag but raises no
// SQLSTATE.
INSTANTIATE_TEST_SUITE_P(
    Words, WarningWord,
    ::testing::Values(WordCase{0x05, false, false, "WW W    ", {"01006", "01007"}},
                      WordCase{0x05, true, false, "WW W    ", {"01I01", "01I04"}},
                      WordCase{0x10, false, false, "        ", {}},
                      WordCase{0x10, false, true, "W    W  ", {"01I06"}},
                      WordCase{0x40, false, false, "W      W", {}},
                      WordCase{0x22, false, false, "W W   W ", {"01003", "01I11"}},
                      WordCase{0x22, true, false, "W W   W ", {"01I03", "01I10"}},
                      WordCase{0x08, false, false, "W   W   ", {"01I05"}}));

// The connect mark selects the same states as the database mark, so bit 0 gives 01I01 here and not
// 01006.
TEST(Warnings, ConnectStatementsTakeTheDatabaseClass) {
  sql_runtime* rt = sql_runtime_state();
  sql_clear_sqlca(rt);
  sql_mark_connect_statement(rt);
  sql_warn_bits(0x01, rt);
  EXPECT_EQ(area_states(rt), std::vector<std::string>{"01I01"});
}

TEST(Warnings, DoneReplyOrderRecordsThenWarns) {
  // The done reply records its condition first, then applies its warnings.
  sql_runtime* rt = sql_runtime_state();
  sql_clear_sqlca(rt);
  // This success record is reused by the first warning and only the second adds one, so the count
  // below is 2 and not 3. The later sql_set_error(0) then keeps 01006, the first warning, as the
  // SQLSTATE.
  diag_record_condition(rt);
  sql_warn_bits(0x05, rt);
  EXPECT_EQ(area_states(rt), (std::vector<std::string>{"01006", "01007"}));
  EXPECT_EQ(rt->diag->count, 2);
  sql_set_error(0);
  EXPECT_STREQ(sql_sqlstate(), "01006");
}

// Nineteen warnings need two growths, 8 to 16 to 24. Reading all of them back shows that each
// growth carried the earlier records over.
TEST(DiagnosticsArea, GrowsByEightKeepingItsConditions) {
  sql_runtime* rt = sql_runtime_state();
  sql_clear_sqlca(rt);
  char state[6];
  for (int i = 0; i < 19; i++) {
    snprintf(state, sizeof state, "01X%02d", i);
    diag_raise_warning(state, rt);
  }
  EXPECT_EQ(rt->diag->count, 19);
  EXPECT_EQ(rt->diag_capacity, 24);
  for (int i = 0; i < 19; i++) {
    snprintf(state, sizeof state, "01X%02d", i);
    EXPECT_STREQ(rt->diag->records[i].sqlstate, state);
  }
}

TEST(DiagnosticsArea, NoMemoryToGrowIsReportedWithoutACondition) {
  sql_runtime* rt = sql_runtime_state();
  sql_clear_sqlca(rt);
  char state[6];
  // Eight warnings fill the area exactly, so the next one has to allocate.
  for (int i = 0; i < 8; i++) {
    snprintf(state, sizeof state, "01X%02d", i);
    diag_raise_warning(state, rt);
  }
  // Makes the next allocation fail, which is the growth for the ninth warning. The failure can
  // then show only in sqlcode and SQLSTATE, and the eight records stay as they were.
  sql_alloc_fail_at(1);
  diag_raise_warning("01Y00", rt);
  sql_alloc_fail_at(0);
  EXPECT_EQ(sqlca.sqlcode, -406);
  EXPECT_STREQ(sql_sqlstate(), "QM000");
  EXPECT_EQ(rt->diag->count, 8);
}

// A name of 400 characters is cut to 255, and a null name is stored as an empty string. The
// record's copy has the same limit.
TEST(DiagnosticsArea, NamesAreCutToTheirFields) {
  sql_runtime* rt = sql_runtime_state();
  std::string longname(400, 'n');
  diag_set_names(longname.c_str(), nullptr, rt);
  EXPECT_EQ(strlen(rt->diag_connection), 255u);
  EXPECT_STREQ(rt->diag_server, "");
  sql_clear_sqlca(rt);
  sql_set_error(0);
  EXPECT_EQ(strlen(rt->diag->records[0].connection_name), 255u);
}

TEST(MapFile, AMissingFileKeepsTheOutcomeAndIsTriedAgain) {
  tqtest::TempInstallTree tree;
  std::filesystem::path map = tree / "msg/en_us/0333/sqstmsg.pam";
  std::filesystem::path aside = tree / "aside.pam";
  // Moved aside rather than deleted, so that the same map can be put back halfway through the
  // test.
  std::filesystem::rename(map, aside);
  sql_runtime* rt = sql_runtime_state();
  sql_clear_sqlca(rt);
  sql_set_error(SQL_E_SYNTAX);
  EXPECT_EQ(sqlca.sqlcode, -201);
  EXPECT_STREQ(sql_sqlstate(), "QM000");
  // The statement's own error stays first, and the failure to open the map follows it as a
  // condition of its own, -461. Only the SQLSTATE falls back to QM000.
  ASSERT_EQ(rt->diag->count, 2);
  EXPECT_EQ(rt->diag->records[1].sqlcode, -461);
  // A fetch loop still sees its end.
  sql_clear_sqlca(rt);
  sql_set_error(100);
  EXPECT_EQ(sqlca.sqlcode, 100);
  std::filesystem::rename(aside, map);
  sql_clear_sqlca(rt);
  // The earlier failure is not remembered: the map is looked for again, and 42000 comes from it
  // without a new runtime.
  sql_set_error(SQL_E_SYNTAX);
  EXPECT_EQ(sqlca.sqlcode, -201);
  EXPECT_STREQ(sql_sqlstate(), "42000");
}

TEST(MapFile, AWrongHeaderKeepsTheOutcomeAndNotesMinus498) {
  tqtest::TempInstallTree tree;
  // The explicit length of 10 keeps the four NUL bytes; without it the string would end after
  // "sqst01".
  tree.write("msg/en_us/0333/sqstmsg.pam", std::string("sqst01\0\0\0\0", 10));
  sql_runtime* rt = sql_runtime_state();
  sql_clear_sqlca(rt);
  sql_set_error(100);
  EXPECT_EQ(sqlca.sqlcode, 100);
  EXPECT_STREQ(sql_sqlstate(), "QM000");
  ASSERT_GE(rt->diag->count, 2);
  EXPECT_EQ(rt->diag->records[rt->diag->count - 1].sqlcode, -498);
}

TEST(RuntimeState, IsMadeOnceAndPointsAtThisThreadsRecords) {
  sql_runtime* a = sql_runtime_state();
  sql_runtime* b = sql_runtime_state();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // Both pointers lead into the thread's block, so what is stored through the runtime is what the
  // thread's accessors see.
  EXPECT_EQ(a->thread_sqlcode, &sql_thread_block_get()->sqlcode);
  EXPECT_EQ(a->sqlstate, sql_thread_block_get()->sqlstate);
  EXPECT_EQ(a->ansiwarn_probe_pending, 1u);
  tqtest::ScopedEnv env("DBANSIWARN", "1");
  // Even a word with no bits settles the probe, so DBANSIWARN is looked up on first use and not
  // when the runtime is made.
  sql_warn_bits(0, a);
  EXPECT_EQ(a->ansiwarn_probe_pending, 0u);
}

// The caller gets null, yet the sqlca still carries -406. The failure does not stick: once memory
// is back, the next call makes the runtime.
TEST(RuntimeState, NoMemoryAtCreationIsMinus406) {
  sql_alloc_fail_at(1);
  EXPECT_EQ(sql_runtime_state(), nullptr);
  sql_alloc_fail_at(0);
  EXPECT_EQ(sqlca.sqlcode, -406);
  EXPECT_NE(sql_runtime_state(), nullptr);
}

// A null string stands for a variable that is not set.
struct OptionCase {
  const char* autofree;
  const char* deferred;
  unsigned char options;
};
class RuntimeOptions : public ::testing::TestWithParam<OptionCase> {};

// The environment has to be ready before sql_runtime_state(), since the options are taken when the
// runtime is made.
TEST_P(RuntimeOptions, ComeFromTheEnvironmentAtCreation) {
  tqtest::ScopedEnv env;
  if (GetParam().autofree) env.set("QMX_AUTOFREE", GetParam().autofree);
  else env.unset("QMX_AUTOFREE");
  if (GetParam().deferred) env.set("QMX_DEFERRED_PREPARE", GetParam().deferred);
  else env.unset("QMX_DEFERRED_PREPARE");
  sql_runtime* rt = sql_runtime_state();
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->options, GetParam().options);
}

// Values are matched whole: "1 ", "01" and "yes" count as no setting. AUTOFREE has separate bits
// for on and off, so "0" differs from unset.
INSTANTIATE_TEST_SUITE_P(Settings, RuntimeOptions,
                         ::testing::Values(OptionCase{nullptr, nullptr, 0},
                                           OptionCase{"1", nullptr, RT_OPT_AUTOFREE_ON},
                                           OptionCase{"0", nullptr, RT_OPT_AUTOFREE_OFF},
                                           OptionCase{"1 ", nullptr, 0},
                                           OptionCase{"yes", "1", RT_OPT_DEFERRED_PREPARE},
                                           OptionCase{nullptr, "01", 0}));

}  // namespace

// When the client locale cannot be set up, every entry point fails before
// its statement start; the failure is then the statement's one condition,
// however often the program calls (the area never grows without bound).
TEST(StartUpFailure, EachFailedCallLeavesOneCondition) {
  tqtest::ScopedEnv env("CLIENT_LOCALE", "xx_YY.nosuchcodeset");
  // Fifty calls go well past the first eight records, so a condition left over by each call would
  // show in the count.
  for (int i = 0; i < 50; i++) {
    EXPECT_EQ(sql_prepare("s", "select 1 from t"), nullptr);
    EXPECT_NE(sqlca.sqlcode, 0);
  }
  sql_runtime* rt = sql_runtime_peek();
  ASSERT_NE(rt, nullptr);
  ASSERT_NE(rt->diag, nullptr);
  EXPECT_EQ(rt->diag->count, 1);
}
