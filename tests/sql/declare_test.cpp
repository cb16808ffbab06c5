// DECLARE of cursors on a static text and on a prepared statement, and
// what re-declaring, destroying and freeing do to a linked pair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/conn.h"
#include "sql/diag.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"
#include "sql/stmt.h"
#include "tests/sql/fake_server.h"
#include "tests/support/scoped_env.h"

namespace {

using sqltest::install_fake_server;

// Declares cursors on records from sql_stmt_lookup and checks the record fields, sqlca and the
// calls that reached the fake server. Text supplies a statement as a null-ended array of pieces;
// its pointers lead into its own strings, so it is passed by reference and has to outlive the
// call. The later tests pair a cursor with a prepared statement. Such a pair shares one set of
// describe data, and the tests check who holds it after a destroy, a release or a free of
// everything.
struct Text {
  std::vector<std::string> parts;
  std::vector<char*> pointers;
  explicit Text(std::initializer_list<const char*> p) : parts(p.begin(), p.end()) {
    for (auto& s : parts) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  char* const* get() { return pointers.data(); }
};

// A statement as PREPARE leaves it, with describe data of its own.
sql_stmt* prepared_statement(const char* name, Text& text) {
  sql_stmt* s = sql_stmt_lookup(name, STMT_KIND_STATEMENT);
  sql_stmt_init(s);
  // The record gets a text of its own, so the caller's Text may go away afterwards.
  sql_text_copy(text.get(), &s->text);
  s->type = 2;
  s->server_id = 5;
  s->tuple_size = 10;
  s->column_count = 1;
  // The describe data comes from the sql_ allocation routines because the record owns it and frees
  // it when it is destroyed; a pointer to a local or static object would break that.
  s->columns = static_cast<sql_column_desc*>(sql_calloc(1, sizeof(sql_column_desc)));
  s->names = sql_strdup("col");
  s->fetch_buffer_size = 4096;
  s->fetch_buffer = static_cast<char*>(sql_malloc(4096));
  // The current row points into the fetch buffer and is no block of its own to free.
  s->current_row = s->fetch_buffer;
  s->flags = STMT_PREPARED | STMT_BY_PREPARE;
  return s;
}

TEST(Declare, KeepsTextHostListsAndFlags) {
  install_fake_server();
  Text text{"select a ", "from t  "};
  sqlvar in[2] = {}, out[3] = {};
  sql_host_list inputs{2, in}, outputs{3, out};
  sql_stmt* c = sql_stmt_lookup("c1", STMT_KIND_CURSOR);
  // A leftover count, so that the 0 expected below proves that DECLARE resets it.
  sqlca.sqlerrd[2] = 9;
  ASSERT_EQ(sql_declare(c, "c1", text.get(), &inputs, &outputs,
                        DECLARE_SCROLL | DECLARE_WITH_HOLD | 0x0004),
            0);
  EXPECT_EQ(sqlca.sqlerrd[2], 0);
  EXPECT_EQ(c->type, -1);
  EXPECT_EQ(c->input_count, 2);
  // The record keeps the address of the caller's host array, not a copy, so the array has to live
  // as long as the cursor uses it.
  EXPECT_EQ(c->input_list, in);
  EXPECT_EQ(c->output_count, 3);
  EXPECT_EQ(c->output_list, out);
  // Trailing blanks of the last piece are dropped: "from t  " is stored as "from t".
  EXPECT_STREQ(c->text[1], "from t");
  // Compared as a whole, so the extra 0x0004 passed above must leave no flag behind.
  EXPECT_EQ(c->flags, STMT_DECLARED | STMT_SCROLL | STMT_WITH_HOLD);
  EXPECT_EQ(sql_runtime_peek()->diag->count, 1);
}

TEST(Declare, WithoutARecordIsMinus404) {
  install_fake_server();
  Text text{"select 1"};
  EXPECT_EQ(sql_declare(nullptr, "c", text.get(), nullptr, nullptr, 0), -404);
}

class ReservedCursorName : public ::testing::TestWithParam<bool> {};

TEST_P(ReservedCursorName, WarnsOnlyUnderDbansiwarn) {
  tqtest::ScopedEnv env;
  if (GetParam()) {
    env.set("DBANSIWARN", "1");
  } else {
    env.unset("DBANSIWARN");
  }
  install_fake_server();
  Text text{"select 1"};
  sql_stmt* c = sql_stmt_lookup("select", STMT_KIND_CURSOR);
  ASSERT_NE(c, nullptr);
  // A reserved word as cursor name is accepted under both settings; only the warning differs.
  EXPECT_EQ(sql_declare(c, "select", text.get(), nullptr, nullptr, 0), 0);
  // Element 0 tells that there is some warning and element 5 which one, so both change together.
  EXPECT_EQ(sqlca.sqlwarn[0], GetParam() ? 'W' : ' ');
  EXPECT_EQ(sqlca.sqlwarn[5], GetParam() ? 'W' : ' ');
  EXPECT_STREQ(sql_runtime_peek()->diag->records[0].sqlstate, GetParam() ? "01I08" : "");
}

INSTANTIATE_TEST_SUITE_P(Setting, ReservedCursorName, ::testing::Bool());

struct Redeclare {
  const char* text;
  int flags;
  bool closes;
};
class RedeclareOpenCursor : public ::testing::TestWithParam<Redeclare> {};

TEST_P(RedeclareOpenCursor, ClosesOnlyWhenTextOrFlagsDiffer) {
  sqltest::FakeServer& server = install_fake_server();
  Text first{"select * from t"};
  sql_stmt* c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare(c, "c", first.get(), nullptr, nullptr, DECLARE_WITH_HOLD), 0);
  // A server id and the open flag are set by hand, which makes the cursor look open without any
  // traffic.
  c->server_id = 4;
  c->flags |= STMT_OPEN;
  Text again{GetParam().text};
  EXPECT_EQ(sql_declare(c, "c", again.get(), nullptr, nullptr, GetParam().flags), 0);
  EXPECT_EQ(server.closed.size(), GetParam().closes ? 1u : 0u);
  EXPECT_STREQ(c->text[0], GetParam().text);
}

// The second case differs from the first declare only in 0x0004, which does not count as a change.
// The last two keep the text and change the flags, by dropping WITH HOLD and by adding SCROLL.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedeclareOpenCursor,
    ::testing::Values(Redeclare{"select * from t", DECLARE_WITH_HOLD, false},
                      Redeclare{"select * from t", 0x0004 | DECLARE_WITH_HOLD, false},
                      Redeclare{"select * from u", DECLARE_WITH_HOLD, true},
                      Redeclare{"select * from t", 0, true},
                      Redeclare{"select * from t", DECLARE_WITH_HOLD | DECLARE_SCROLL, true}));

TEST(Declare, AFailingCloseEndsTheDeclare) {
  sqltest::FakeServer& server = install_fake_server();
  Text first{"select 1"}, second{"select 2"};
  sql_stmt* c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  sql_declare(c, "c", first.get(), nullptr, nullptr, 0);
  // STMT_OPEN is not set here: a server id alone is enough for a re-declare with a new text to ask
  // for the close.
  c->server_id = 4;
  server.close_result = -400;
  EXPECT_EQ(sql_declare(c, "c", second.get(), nullptr, nullptr, 0), -400);
  // The close comes before the record is changed, so its error leaves the old declaration
  // readable.
  EXPECT_STREQ(c->text[0], "select 1");
}

TEST(Declare, NoMemoryForTheTextKeepsTheOldOne) {
  install_fake_server();
  Text first{"select 1"}, second{"select 2"};
  sql_stmt* c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  sql_declare(c, "c", first.get(), nullptr, nullptr, 0);
  // The failure is armed only after the first declare, so it hits the second one. The old text can
  // survive only if the new copy is made before the old one is given up.
  sql_alloc_fail_at(1);
  EXPECT_EQ(sql_declare(c, "c", second.get(), nullptr, nullptr, 0), -406);
  sql_alloc_fail_at(0);
  EXPECT_STREQ(c->text[0], "select 1");
}

TEST(Declare, RedeclaringACursorOnAPreparedStatementFreesIt) {
  sqltest::FakeServer& server = install_fake_server();
  Text text{"select * from t"};
  sql_stmt* s = prepared_statement("s", text);
  sql_stmt* c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "c", s, 0), 0);
  // Kind 0 finds the existing record by name, whatever its kind.
  EXPECT_EQ(sql_declare(sql_stmt_lookup("c", 0), "c", text.get(), nullptr, nullptr, 0), 0);
  EXPECT_EQ(server.freed, std::vector<std::string>{"c"});
  // The free operation destroyed the record behind c, so c must not be used any more and the new
  // record is looked up by name.
  sql_stmt* fresh = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  EXPECT_EQ(fresh->link, nullptr);
  // The new record starts clean: STMT_PREPARED from the earlier declare is gone.
  EXPECT_EQ(fresh->flags, STMT_DECLARED);
  EXPECT_FALSE(s->flags & STMT_HAS_CURSOR);
  EXPECT_EQ(s->link, nullptr);
}

TEST(DeclarePrepared, RefusesMissingRecordsAndText) {
  install_fake_server();
  sql_stmt* c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  sql_stmt* s = sql_stmt_lookup("s", STMT_KIND_STATEMENT);
  EXPECT_EQ(sql_declare_prepared(c, "c", nullptr, 0), -481);
  // A statement record without a text counts as not prepared and gives the same code as no record
  // at all.
  EXPECT_EQ(sql_declare_prepared(c, "c", s, 0), -481);
  Text text{"select 1"};
  // With a text in place the statement passes, so the -404 below can only come from the missing
  // cursor record.
  sql_text_copy(text.get(), &s->text);
  EXPECT_EQ(sql_declare_prepared(nullptr, "c", s, 0), -404);
}

TEST(DeclarePrepared, LinksTheCursorToTheStatementAndSharesItsDescription) {
  install_fake_server();
  Text text{"select * from t"};
  sql_stmt* s = prepared_statement("s", text);
  // Both flags are set in advance to show that linking a cursor clears them on the statement.
  s->flags |= STMT_AUTOFREE_WANTED | STMT_CLOSED_ON_SERVER;
  sql_stmt* c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "c", s, DECLARE_SCROLL), 0);
  EXPECT_EQ(c->link, s);
  EXPECT_EQ(s->link, c);
  EXPECT_EQ(c->server_id, 5);
  EXPECT_EQ(c->type, 2);
  // Columns, names and fetch buffer are the same pointers in both records, so only one of the two
  // may free them. The text is a separate copy.
  EXPECT_EQ(c->columns, s->columns);
  EXPECT_EQ(c->fetch_buffer, s->fetch_buffer);
  EXPECT_EQ(c->names, s->names);
  EXPECT_STREQ(c->text[0], "select * from t");
  EXPECT_NE(c->text, s->text);
  // The cursor takes over STMT_PREPARED but not STMT_BY_PREPARE, which stays a mark of the
  // statement.
  EXPECT_EQ(c->flags, STMT_DECLARED | STMT_PREPARED | STMT_SCROLL);
  EXPECT_TRUE(s->flags & STMT_HAS_CURSOR);
  EXPECT_FALSE(s->flags & (STMT_AUTOFREE_WANTED | STMT_CLOSED_ON_SERVER));
}

TEST(DeclarePrepared, ASecondCursorKeepsItsOwnCopy) {
  install_fake_server();
  Text text{"select * from t"};
  sql_stmt* s = prepared_statement("s", text);
  sql_stmt* c1 = sql_stmt_lookup("c1", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c1, "c1", s, 0), 0);
  sql_stmt* c2 = sql_stmt_lookup("c2", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c2, "c2", s, 0), 0);
  // A statement has a single link, already taken by c1. The second cursor therefore stays unlinked
  // and starts with server id -1, not with the statement's 5.
  EXPECT_EQ(c2->link, nullptr);
  EXPECT_EQ(c2->server_id, -1);
  EXPECT_EQ(c2->flags, STMT_DECLARED | STMT_PREPARED);
  EXPECT_EQ(s->link, c1);
}

TEST(DeclarePrepared, ACursorWithAServerIdIsReleasedFirst) {
  sqltest::FakeServer& server = install_fake_server();
  Text text{"select 1"};
  sql_stmt* s = prepared_statement("s", text);
  sql_stmt* c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  // An id left from earlier use. It has to be released before the statement's id 5 overwrites it,
  // or nothing would name it any more.
  c->server_id = 9;
  ASSERT_EQ(sql_declare_prepared(c, "c", s, 0), 0);
  EXPECT_EQ(server.released, std::vector<std::string>{"c"});
  EXPECT_EQ(c->server_id, 5);
}

TEST(LinkedPair, DestroyingTheCursorLeavesTheStatementItsDescription) {
  install_fake_server();
  Text text{"select 1"};
  sql_stmt* s = prepared_statement("s", text);
  sql_stmt* c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "c", s, 0), 0);
  sql_stmt_destroy(c, sql_runtime_peek());
  EXPECT_EQ(s->link, nullptr);
  EXPECT_FALSE(s->flags & STMT_HAS_CURSOR);
  // The cursor held the same pointers, so its destruction must drop them without freeing them.
  ASSERT_NE(s->columns, nullptr);
  EXPECT_STREQ(s->names, "col");
  sql_stmt_destroy(s, sql_runtime_peek());  // frees the description once
}

TEST(LinkedPair, DestroyingTheStatementLeavesTheCursorItsDescription) {
  install_fake_server();
  Text text{"select 1"};
  sql_stmt* s = prepared_statement("s", text);
  sql_stmt* c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "c", s, 0), 0);
  sql_stmt_destroy(s, sql_runtime_peek());
  EXPECT_EQ(c->link, nullptr);
  // Without its statement the cursor no longer counts as declared, although its record lives on
  // and now owns the description.
  EXPECT_FALSE(c->flags & STMT_DECLARED);
  EXPECT_STREQ(c->names, "col");
  sql_stmt_reset(c);  // the cursor now frees it
  EXPECT_EQ(c->names, nullptr);
}

TEST(LinkedPair, FreeAllFreesASharedDescriptionOnce) {
  install_fake_server();
  Text text{"select 1"};
  sql_stmt* s = prepared_statement("s", text);
  sql_stmt* c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "c", s, 0), 0);
  // Both records are on the connection's list and point to the same blocks, so a walk that ignored
  // the link would free them twice. Afterwards s and c are dangling.
  sql_free_all(sql_runtime_peek());
  EXPECT_EQ(sql_runtime_peek()->current->statements, nullptr);
}

TEST(LinkedPair, ReleaseOfALinkedCursorSendsNothing) {
  sqltest::FakeServer& server = install_fake_server();
  Text text{"select 1"};
  sql_stmt* s = prepared_statement("s", text);
  sql_stmt* c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
  ASSERT_EQ(sql_declare_prepared(c, "c", s, 0), 0);
  sql_stmt_release(c, sql_runtime_peek());
  // The server id belongs to the statement, which is still in use, so releasing the cursor only
  // undoes the link.
  EXPECT_TRUE(server.released.empty());
  EXPECT_EQ(c->link, nullptr);
  EXPECT_NE(s->fetch_buffer, nullptr);
}

}  // namespace
