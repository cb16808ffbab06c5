// Statement records: lookup by name and kind, text pieces, the life of a
// record in the connection's list, reserved words and named descriptors.
#include <gtest/gtest.h>

#include "net/asf_service.h"
#include "sql/sqli_stream.h"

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

// Names run from the head of the list. Neither the runtime nor its current connection is checked,
// so a lookup or a connect must come first.
std::vector<std::string> list_names() {
  std::vector<std::string> out;
  sql_runtime* rt = sql_runtime_peek();
  for (sql_stmt_cell* c = rt->current->statements; c; c = c->next) out.push_back(c->stmt.name);
  return out;
}

// The kind is kept in the list cell and not in the record, so the cell is found by the address of
// the record inside it. A record that is not in the list gives -1.
int kind_of(const sql_stmt* r) {
  for (sql_stmt_cell* c = sql_runtime_peek()->current->statements; c; c = c->next) {
    if (&c->stmt == r) return c->kind;
  }
  return -1;
}

TEST(Lookup, FoldsCaseWithoutDelimident) {
  tqtest::ScopedEnv env;
  env.unset("DELIMIDENT");
  install_fake_server();
  sql_stmt* a = sql_stmt_lookup("C1", STMT_KIND_CURSOR);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "c1");
  // A fresh record has no server id, shown by -1, and type 0, which is what sql_stmt_init later
  // takes as new.
  EXPECT_EQ(a->server_id, -1);
  EXPECT_EQ(a->type, 0);
  EXPECT_EQ(sql_stmt_lookup("c1", STMT_KIND_CURSOR), a);
  // Trailing blanks are no part of the name, so this finds the same record.
  EXPECT_EQ(sql_stmt_lookup("c1  ", STMT_KIND_CURSOR), a);
}

TEST(Lookup, DelimidentKeepsCase) {
  tqtest::ScopedEnv env("DELIMIDENT", "y");
  install_fake_server();
  sql_stmt* a = sql_stmt_lookup("C1", STMT_KIND_CURSOR);
  sql_stmt* b = sql_stmt_lookup("c1", STMT_KIND_CURSOR);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_STREQ(a->name, "C1");
}

TEST(Lookup, TheConnectionsDelimidentComesBeforeTheEnvironments) {
  tqtest::ScopedEnv env;
  env.unset("DELIMIDENT");
  install_fake_server();
  sql_runtime* rt = sqltest::connected_runtime();
  // With the environment variable unset, only this setting can keep the capital B.
  rt->current->delimident = "y";
  sql_stmt* a = sql_stmt_lookup("Big", STMT_KIND_STATEMENT);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "Big");
}

TEST(Lookup, VerbatimKeepsInnerBlanksAndDropsTrailingOnes) {
  tqtest::ScopedEnv env;
  env.unset("DELIMIDENT");
  install_fake_server();
  // The verbatim flag is added to the kind. It changes how the name is read but is not stored: the
  // cell holds the plain cursor kind.
  sql_stmt* a = sql_stmt_lookup("My Cur  ", STMT_KIND_VERBATIM + STMT_KIND_CURSOR);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "my cur");
  EXPECT_EQ(kind_of(a), STMT_KIND_CURSOR);
}

TEST(Lookup, VerbatimNamesLongerThan35AreRefused) {
  install_fake_server();
  std::string ok(35, 'v'), too_long(36, 'v');
  EXPECT_NE(sql_stmt_lookup(ok.c_str(), STMT_KIND_VERBATIM + 1), nullptr);
  EXPECT_EQ(sql_stmt_lookup(too_long.c_str(), STMT_KIND_VERBATIM + 1), nullptr);
  EXPECT_EQ(sqlca.sqlcode, -481);
  // The length that counts is the one without trailing blanks: 39 characters come down to 36,
  // still one over the limit.
  EXPECT_EQ(sql_stmt_lookup((too_long + "   ").c_str(), STMT_KIND_VERBATIM + 1), nullptr);
}

TEST(Lookup, NamesThatAreNoIdentifiersAreRefused) {
  install_fake_server();
  // A leading digit, nothing, only blanks, a hyphen, and 19 letters, which is too long here
  // although a verbatim name may have 35.
  for (const char* bad : {"1abc", "", "   ", "a-b", "abcdefghijklmnopqrs"}) {
    EXPECT_EQ(sql_stmt_lookup(bad, STMT_KIND_STATEMENT), nullptr) << bad;
    EXPECT_EQ(sqlca.sqlcode, -481) << bad;
  }
  EXPECT_EQ(sql_stmt_lookup(nullptr, STMT_KIND_STATEMENT), nullptr);
}

TEST(Lookup, CursorAndStatementOfOneNameAreTwoRecords) {
  install_fake_server();
  sql_stmt* c = sql_stmt_lookup("x", STMT_KIND_CURSOR);
  sql_stmt* s = sql_stmt_lookup("x", STMT_KIND_STATEMENT);
  EXPECT_NE(c, s);
  // Either kind finds whichever of the two comes first: the one found last.
  EXPECT_EQ(sql_stmt_lookup("x", STMT_KIND_EITHER), s);
  // Finding the cursor moves it to the head, so the next lookup of either kind returns it instead
  // of the statement.
  EXPECT_EQ(sql_stmt_lookup("x", STMT_KIND_CURSOR), c);
  EXPECT_EQ(sql_stmt_lookup("x", STMT_KIND_EITHER), c);
}

TEST(Lookup, ARecordMadeByEitherKindHasThatKind) {
  install_fake_server();
  sql_stmt* e = sql_stmt_lookup("e", STMT_KIND_EITHER);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(kind_of(e), STMT_KIND_EITHER);
  // A record stored with the either kind does not answer to a lookup for a cursor, even under the
  // same name.
  EXPECT_NE(sql_stmt_lookup("e", STMT_KIND_CURSOR), e);
}

TEST(Lookup, TheRecordFoundMovesToTheHead) {
  install_fake_server();
  sql_stmt_lookup("a", 1);
  sql_stmt_lookup("b", 1);
  sql_stmt_lookup("c", 1);
  // New records go in at the head, so the last one made is listed first.
  EXPECT_EQ(list_names(), (std::vector<std::string>{"c", "b", "a"}));
  // Only the record found moves: c, b, a becomes a, c, b, with c and b still in their old order.
  sql_stmt_lookup("a", 1);
  EXPECT_EQ(list_names(), (std::vector<std::string>{"a", "c", "b"}));
}

TEST(Lookup, TheFirstLookupOpensTheImplicitConnectionOnce) {
  sqltest::FakeServer& server = install_fake_server();
  sql_stmt_lookup("a", 1);
  sql_stmt_lookup("b", 1);
  EXPECT_EQ(server.opens, 1);
}

namespace {
// Fails the start of the association. The code left in the status field is the one the lookup
// later reports in sqlca.sqlcode.
int refuse_start(sqli_service* sb, int, int, int, int) {
  sb->status = ASF_E_NOT_SUPPORTED;
  return -1;
}
}  // namespace

TEST(Lookup, WithoutAConnectionTheLookupFails) {
  // An association layer that cannot start: the implicit connection
  // cannot be made.
  static const sqli_transport refusing = {nullptr, nullptr, nullptr, refuse_start, nullptr,
                                          nullptr, nullptr, nullptr, nullptr};
  sqli_transport_set(&refusing);
  EXPECT_EQ(sql_stmt_lookup("a", 1), nullptr);
  EXPECT_EQ(sqlca.sqlcode, ASF_E_NOT_SUPPORTED);
  // Takes the refusing transport out, so that it does not stay set for later tests.
  sqli_transport_set(nullptr);
}

TEST(Lookup, NoMemoryLeavesNothingInTheList) {
  install_fake_server();
  // This lookup opens the connection, so the failures below fall on the making of the second
  // record.
  sql_stmt_lookup("a", 1);
  // Failing the first or the second allocation must each leave the list as it was, with no
  // half-made record linked in.
  for (int n : {1, 2}) {
    sql_alloc_fail_at(n);
    EXPECT_EQ(sql_stmt_lookup("b", 1), nullptr);
    sql_alloc_fail_at(0);
    EXPECT_EQ(sqlca.sqlcode, -406);
    EXPECT_EQ(list_names(), std::vector<std::string>{"a"});
  }
}

TEST(TextPieces, TrailingBlanksOfTheLastPieceAreCut) {
  char p1[] = "select * ", p2[] = "from t   ";
  char* pieces[] = {p1, p2, nullptr};
  char** copy = nullptr;
  // The blank ending the first piece separates it from the next and must stay; only "from t   " is
  // cut, to "from t".
  ASSERT_EQ(sql_text_copy(pieces, &copy), 0);
  EXPECT_STREQ(copy[0], "select * ");
  EXPECT_STREQ(copy[1], "from t");
  EXPECT_EQ(copy[2], nullptr);
  sql_text_free(copy);
  char blanks[] = "   ";
  char* one[] = {blanks, nullptr};
  // A piece of blanks only becomes an empty string; it is not dropped.
  ASSERT_EQ(sql_text_copy(one, &copy), 0);
  EXPECT_STREQ(copy[0], "");
  sql_text_free(copy);
}

TEST(TextPieces, EqualWhenEveryPieceIsAndBothEndTogether) {
  char a[] = "select", b[] = " 1", c[] = "select 1";
  char* ab[] = {a, b, nullptr};
  char* ab2[] = {a, b, nullptr};
  char* a_only[] = {a, nullptr};
  char* whole[] = {c, nullptr};
  EXPECT_TRUE(sql_text_equal(ab, ab2));
  EXPECT_FALSE(sql_text_equal(ab, a_only));
  EXPECT_FALSE(sql_text_equal(a_only, ab));
  // The joined texts are the same, but pieces are compared one by one: "select" differs from
  // "select 1".
  EXPECT_FALSE(sql_text_equal(ab, whole));
  EXPECT_FALSE(sql_text_equal(ab, nullptr));
  // A null list equals nothing, not even another null list.
  EXPECT_FALSE(sql_text_equal(nullptr, nullptr));
}

TEST(TextPieces, NoMemoryKeepsNothing) {
  char a[] = "a", b[] = "b";
  char* pieces[] = {a, b, nullptr};
  for (int n : {1, 2, 3}) {
    // A non-null start value shows that the failing copy itself sets the pointer to null. It is
    // never dereferenced.
    char** copy = reinterpret_cast<char**>(1);
    sql_alloc_fail_at(n);
    EXPECT_EQ(sql_text_copy(pieces, &copy), -1);
    sql_alloc_fail_at(0);
    EXPECT_EQ(copy, nullptr);
  }
}

TEST(Records, InitialiseOnlyANewRecordAndKeepItsName) {
  install_fake_server();
  sql_stmt* r = sql_stmt_lookup("s", 1);
  // The lookup left type 0, so this call takes effect and sets type to -1, which makes the second
  // call do nothing.
  sql_stmt_init(r);
  EXPECT_EQ(r->type, -1);
  EXPECT_EQ(r->server_id, -1);
  EXPECT_STREQ(r->name, "s");
  r->server_id = 7;
  sql_stmt_init(r);  // type -1: untouched
  EXPECT_EQ(r->server_id, 7);
}

TEST(Records, DestroyRemovesTheRecordFromTheList) {
  install_fake_server();
  sql_stmt_lookup("a", 1);
  sql_stmt* b = sql_stmt_lookup("b", 1);
  b->columns = static_cast<sql_column_desc*>(sql_calloc(2, sizeof(sql_column_desc)));
  b->fetch_buffer = static_cast<char*>(sql_malloc(64));
  // The pointer b must not be used after this; only the list is read.
  sql_stmt_destroy(b, sql_runtime_peek());
  EXPECT_EQ(list_names(), std::vector<std::string>{"a"});
}

TEST(Records, ReleaseAsksTheServerOnlyForAnIdItOwns) {
  sqltest::FakeServer& server = install_fake_server();
  sql_runtime* rt = sqltest::connected_runtime();
  sql_stmt* r = sql_stmt_lookup("r", 1);
  // The server id is still -1, so no request goes out.
  sql_stmt_release(r, rt);
  EXPECT_TRUE(server.released.empty());
  r->server_id = 3;
  r->flags = STMT_PREPARED | STMT_BY_PREPARE;
  sql_stmt_release(r, rt);
  EXPECT_EQ(server.released, std::vector<std::string>{"r"});
  // Release, unlike destroy, leaves the record in use, with its id and flags back to none.
  EXPECT_EQ(r->server_id, -1);
  EXPECT_EQ(r->flags, 0);
}

TEST(Records, FreeAllEmptiesTheList) {
  install_fake_server();
  sql_runtime* rt = sqltest::connected_runtime();
  char t[] = "select 1";
  char* text[] = {t, nullptr};
  for (const char* n : {"a", "b", "c"}) {
    sql_stmt* r = sql_stmt_lookup(n, 0);
    // Each record gets its own copy of the text, so freeing them all leaves the local array alone.
    sql_text_copy(text, &r->text);
    r->fetch_buffer = static_cast<char*>(sql_malloc(16));
  }
  sql_free_all(rt);
  EXPECT_EQ(rt->current->statements, nullptr);
}

TEST(Records, CloseAllClosesOpenCursorsOnly) {
  sqltest::FakeServer& server = install_fake_server();
  sql_runtime* rt = sqltest::connected_runtime();
  sql_stmt_lookup("open1", 0)->flags = STMT_DECLARED | STMT_OPEN;
  sql_stmt_lookup("shut", 0)->flags = STMT_DECLARED;
  // This record has the open flag but is of kind 1, so the flag alone must not get it closed.
  sql_stmt_lookup("stmt", 1)->flags = STMT_OPEN;
  sql_close_all_cursors(rt);
  EXPECT_EQ(server.closed, std::vector<std::string>{"open1"});
  EXPECT_FALSE(sql_stmt_lookup("open1", 0)->flags & STMT_OPEN);
}

TEST(DeferredPrepare, OneAndZeroSetAndClearOthersChangeNothing) {
  install_fake_server();
  sql_runtime* rt = sql_runtime_state();
  EXPECT_EQ(sql_set_deferred_prepare(1), 0);
  EXPECT_TRUE(rt->options & RT_OPT_DEFERRED_PREPARE);
  EXPECT_EQ(rt->diag->count, 1);
  // The option was set above, so it must still be set after a value that is neither 0 nor 1.
  sql_set_deferred_prepare(7);
  EXPECT_TRUE(rt->options & RT_OPT_DEFERRED_PREPARE);
  sql_set_deferred_prepare(0);
  EXPECT_FALSE(rt->options & RT_OPT_DEFERRED_PREPARE);
}

TEST(ReservedWords, NinetyNineWordsInAnyCase) {
  EXPECT_EQ(sql_reserved_word_count(), 99);
  for (const char* w : {"select", "SELECT", "all", "work", "Whenever", "sqlerror"}) {
    EXPECT_EQ(sql_is_reserved_word(w), 0) << w;
  }
  // Whole words must match: "selects" goes on past a reserved word and "a" is only the start of
  // one.
  for (const char* w : {"selects", "a", "", "zzz", "tabcur"}) {
    EXPECT_EQ(sql_is_reserved_word(w), -1) << w;
  }
}

TEST(NamedDescriptors, TheHashFoldsHighNibbles) {
  // "ab": h = 97, then 97 * 16 + 98 = 1650.
  EXPECT_EQ(sql_descriptor_hash("ab", 100000), 1650u);
  // "abc": 1650 * 16 + 99 = 26499 >= 4096: 26499 ^ (0x6000 >> 8) ^ 0x6000.
  EXPECT_EQ(sql_descriptor_hash("abc", 100000), static_cast<unsigned>(26499 ^ 0x60 ^ 0x6000));
  // The remainder is taken last, after the folding: the folded value is 2019, and 2019 % 7 = 3.
  EXPECT_EQ(sql_descriptor_hash("abc", 7), static_cast<unsigned>((26499 ^ 0x60 ^ 0x6000) % 7));
}

TEST(NamedDescriptors, AnEmptyTableFindsNothingAndAFilledOneFinds) {
  sql_runtime* rt = sql_runtime_state();
  EXPECT_EQ(sql_find_descriptor("d1"), nullptr);
  sqlda d{};
  char name[] = "d1";
  sql_desc_node node{nullptr, {name, &d}};
  sql_desc_node* heads[5] = {};
  // The slot must be computed with the table's own size. "d1" gives 100 * 16 + 49 = 1649, slot 4
  // of 5, while "d2" gives 1650, slot 0, which is empty.
  heads[sql_descriptor_hash("d1", 5)] = &node;
  sql_desc_table table{5, heads};
  rt->descriptors = &table;
  EXPECT_EQ(sql_find_descriptor("d1"), &d);
  EXPECT_EQ(sql_find_descriptor("d2"), nullptr);
  // The table, the node and the descriptor are locals, so the runtime must let go of them before
  // the test returns.
  rt->descriptors = nullptr;
}

}  // namespace
