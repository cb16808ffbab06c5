// The schema file's header comments read back as the export writes them,
// hostile headers refused before anything reaches SQL, and the texts the
// import builds: extent sizes and the INSERT of a table.
#include "tools/tqrestore/imp_headers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/tqrestore/imp_statement.h"

namespace {

// An opening brace makes the text a comment unless known words follow it. Without a brace it is
// SQL, apart from the empty text, which ends the file, and the tape data marker. A lone "{" must
// not be read past its end.
TEST(ImportHeaders, StatementsAreClassifiedByTheirFirstCharacters) {
  struct Case {
    const char* text;
    int cls;
  } const cases[] = {
      {"", IMP_CLASS_END},
      {"{ *** END OF SCHEMA *** }", IMP_CLASS_END},
      {"{ *** END OF EXPORT *** }\n", IMP_CLASS_END},
      {"*** TABLE DATA FOLLOWS ***", IMP_CLASS_TAPE_DATA},
      {"create table t (a int);", IMP_CLASS_SQL},
      {"{ DATABASE db  delimiter | }", IMP_CLASS_DATABASE},
      {"{ TABLE \"o\".t row size = 4 number of columns = 1 index size = 0 }", IMP_CLASS_TABLE},
      {"{ unload file name = t____00101.unl number of rows = 3 }", IMP_CLASS_UNLOAD},
      {"{ EXTERNAL optical }", IMP_CLASS_OPTICAL},
      {"{ a comment }", IMP_CLASS_COMMENT},
      {"{", IMP_CLASS_COMMENT},
  };
  for (const Case& c : cases) EXPECT_EQ(imp_classify(c.text), c.cls) << c.text;
  // A null pointer counts as the end, the same as an empty text.
  EXPECT_EQ(imp_classify(nullptr), IMP_CLASS_END);
}

// The delimiter is the single character after the word, and the database name may carry a server
// after "@". A trailing newline is accepted, but other text after the closing brace is not.
TEST(ImportHeaders, DatabaseHeaderGivesTheDelimiter) {
  char d = 0;
  ASSERT_EQ(imp_parse_database_header("{ DATABASE stores  delimiter | }\n", &d), 0);
  EXPECT_EQ(d, '|');
  ASSERT_EQ(imp_parse_database_header("{ DATABASE stores@srv  delimiter ; }", &d), 0);
  EXPECT_EQ(d, ';');
  // Refused are a missing delimiter, an empty database name, trailing text, another kind of
  // header, and a backslash. The backslash is the escape character of unload files, so it could
  // not be told apart from a delimiter.
  for (const char* bad : {"{ DATABASE stores }", "{ DATABASE  delimiter | }",
                          "{ DATABASE stores  delimiter | } trailing", "{ TABLE x }",
                          "{ DATABASE stores  delimiter \\ }"}) {
    EXPECT_EQ(imp_parse_database_header(bad, &d), -1) << bad;
  }
}

TEST(ImportHeaders, TableHeadersOfEveryFormTheExportWrites) {
  struct Case {
    const char* text;
    const char* name;
    const char* owner;
    const char* table;
    int row_size, columns, index_size;
  } const cases[] = {
      {"{ TABLE \"bob\".items row size = 42 number of columns = 3 index size = 12 }\n",
       "\"bob\".items", "bob", "items", 42, 3, 12},
      // An older export without the index size.
      {"{ TABLE \"bob\".items row size = 42 number of columns = 3 }", "\"bob\".items", "bob",
       "items", 42, 3, 0},
      // A delimited name with blanks and a quote in it.
      {"{ TABLE \"bob\".\"my \"\"odd\"\" table\" row size = 8 number of columns = 2 index size = 0 "
       "}",
       "\"bob\".\"my \"\"odd\"\" table\"", "bob", "my \"odd\" table", 8, 2, 0},
      // An owner holding a quote, doubled as the export writes it.
      {"{ TABLE \"o\"\"k\".t row size = 1 number of columns = 1 index size = 0 }", "\"o\"\"k\".t",
       "o\"k", "t", 1, 1, 0},
      // The table layout broke a long header after a blank.
      {"{ TABLE \"bob\".items row size = 42\n    number of columns = 3 index size = 12 }",
       "\"bob\".items", "bob", "items", 42, 3, 12},
  };
  // name keeps the quoted spelling for use in SQL, while owner and table hold the bare names with
  // doubled quotes halved: "o""k" is read as o"k. A header without an index size gives 0.
  for (const Case& c : cases) {
    // A new header per case keeps values from the case before from hiding a field that the parser
    // did not set.
    imp_table_header h;
    ASSERT_EQ(imp_parse_table_header(c.text, &h), 0) << c.text;
    EXPECT_STREQ(h.name, c.name);
    EXPECT_STREQ(h.owner, c.owner);
    EXPECT_STREQ(h.table, c.table);
    EXPECT_EQ(h.row_size, c.row_size);
    EXPECT_EQ(h.columns, c.columns);
    EXPECT_EQ(h.index_size, c.index_size);
  }
}

// A header is outside input: a name that is not "owner".name could carry
// SQL into the lock, unlock and insert statements built from it.
TEST(ImportHeaders, TableHeadersThatCouldCarrySqlAreRefused) {
  // After "owner". there must be one complete name and then directly the row size. That rules out
  // a semicolon, extra words, an unclosed quote and a missing name. The column count is required
  // and must be at least 1, a negative row size is refused, and nothing may follow the closing
  // brace.
  const char* const bad[] = {
      "{ TABLE items row size = 4 number of columns = 1 index size = 0 }",
      "{ TABLE \"bob\".t; drop table x row size = 4 number of columns = 1 index size = 0 }",
      "{ TABLE \"bob\".t in share mode; delete from x row size = 4 number of columns = 1 }",
      "{ TABLE \"bob\".\"t\" x row size = 4 number of columns = 1 index size = 0 }",
      "{ TABLE \"bob\".\"unclosed row size = 4 number of columns = 1 index size = 0 }",
      "{ TABLE \"bob\". row size = 4 number of columns = 1 index size = 0 }",
      "{ TABLE \"bob\".t row size = 4 }",
      "{ TABLE \"bob\".t row size = 4 number of columns = 0 index size = 0 }",
      "{ TABLE \"bob\".t row size = -4 number of columns = 1 index size = 0 }",
      "{ TABLE \"bob\".t row size = 4 number of columns = 1 index size = 0 } and more",
  };
  for (const char* text : bad) {
    imp_table_header h;
    EXPECT_EQ(imp_parse_table_header(text, &h), -1) << text;
  }
  // An owner of 40 characters must be refused, not cut to fit, since a cut name could belong to
  // someone else.
  std::string long_owner = "{ TABLE \"" + std::string(40, 'o') +
                           "\".t row size = 4 number of columns = 1 index size = 0 }";
  imp_table_header h;
  EXPECT_EQ(imp_parse_table_header(long_owner.c_str(), &h), -1);
}

TEST(ImportHeaders, UnloadHeadersNameAPlainFileOnly) {
  // One byte more than the longest name, for the terminating null.
  char name[IMP_FILE_NAME_MAX + 1];
  int rows = -1;
  ASSERT_EQ(imp_parse_unload_header("{ unload file name = items00101.unl number of rows = 7 }",
                                    name, sizeof name, &rows),
            0);
  EXPECT_STREQ(name, "items00101.unl");
  EXPECT_EQ(rows, 7);
  ASSERT_EQ(imp_parse_unload_header("{ unload file name = my ta00102.unl number of rows = 0 }\n",
                                    name, sizeof name, &rows),
            0);
  EXPECT_STREQ(name, "my ta00102.unl") << "a delimited name's blanks stay";
  EXPECT_EQ(rows, 0);
  // The name may not hold a slash, backslash or colon, start with a dot or be empty, so it cannot
  // lead out of the import directory. The export turns these same characters into underscores, so
  // the names it writes pass. The row count must be present and be a number of at least 0.
  const char* const bad[] = {
      "{ unload file name = ../../etc/passwd number of rows = 1 }",
      "{ unload file name = /etc/passwd number of rows = 1 }",
      "{ unload file name = sub/t.unl number of rows = 1 }",
      "{ unload file name = sub\\t.unl number of rows = 1 }",
      "{ unload file name = c:t.unl number of rows = 1 }",
      "{ unload file name = .hidden number of rows = 1 }",
      "{ unload file name =  number of rows = 1 }",
      "{ unload file name = t.unl number of rows = -1 }",
      "{ unload file name = t.unl number of rows = many }",
      "{ unload file name = t.unl }",
  };
  for (const char* text : bad)
    EXPECT_EQ(imp_parse_unload_header(text, name, sizeof name, &rows), -1) << text;
}

// The expected sizes agree with (r + i) * n / 1024 rounded down, and a tenth of that for the next
// extent, both at least 16. For the first case, 124 * 10000 = 1240000, which gives 1210 and 121.
// In the clamped case the product is about 1.3e14, so it needs long long before it is cut to
// INT_MAX.
TEST(ImportHeaders, ExtentSizes) {
  struct Case {
    long long r, i, n;
    int extent, next;
  } const cases[] = {
      {100, 24, 10000, 1210, 121},  // the documented example
      {4, 0, 10, 16, 16},           // small tables get the floor
      {0, 0, 0, 16, 16},
      {32767, 32767, 2000000000LL, INT_MAX, INT_MAX / 10},  // clamped, no overflow
      {-5, 0, 10, 16, 16},
  };
  for (const Case& c : cases) {
    int e = 0, x = 0;
    imp_extent_sizes(c.r, c.i, c.n, &e, &x);
    EXPECT_EQ(e, c.extent) << c.r << " " << c.i << " " << c.n;
    EXPECT_EQ(x, c.next);
  }
}

// Loads a statement into the global imp_stmt, which the edit changes in place, and clears it again
// after the test.
class ExtentEdit : public ::testing::Test {
 protected:
  void set(const char* text) {
    // set is called once per case, so the statement left by the previous case has to be dropped
    // first.
    imp_statement_reset();
    // The capacity is exactly the text and its null, with no room to spare, so adding a clause has
    // to enlarge the buffer.
    imp_stmt.capacity = static_cast<int>(strlen(text)) + 1;
    imp_stmt.text = static_cast<char*>(malloc(static_cast<size_t>(imp_stmt.capacity)));
    // The capacity includes the null, so this copies the terminator as well.
    memcpy(imp_stmt.text, text, static_cast<size_t>(imp_stmt.capacity));
    imp_stmt.length = imp_stmt.capacity - 1;
  }
  void TearDown() override { imp_statement_reset(); }
};

// A clause already present keeps its own size; only a missing one is added, ahead of the lock mode
// or the closing semicolon. A missing extent size goes in front of an existing next size. The
// blanks around the added text are part of the comparison.
TEST_F(ExtentEdit, ClausesAreAddedWhereMissing) {
  struct Case {
    const char* in;
    const char* out;
  } const cases[] = {
      {"create table t (a int) extent size 32 next size 8 lock mode row;",
       "create table t (a int) extent size 32 next size 8 lock mode row;"},
      {"create table t (a int) lock mode page;",
       "create table t (a int)  extent size 16  next size 16 lock mode page;"},
      {"create table t (a int);", "create table t (a int) extent size 16  next size 16 ;"},
      {"create table t (a int) extent size 32 lock mode row;",
       "create table t (a int) extent size 32  next size 16 lock mode row;"},
      {"create table t (a int) next size 8;",
       "create table t (a int)  extent size 16 next size 8;"},
      // A column named "nextdbs" is not the next clause.
      {"create table t (nextdbs int) in nextdbs;",
       "create table t (nextdbs int) in nextdbs extent size 16  next size 16 ;"},
  };
  for (const Case& c : cases) {
    set(c.in);
    // 4 * 10 bytes is far below one kilobyte, so both computed sizes are the floor of 16. An added
    // next size is therefore 16 even beside "extent size 32".
    ASSERT_EQ(imp_add_extent_sizes(4, 0, 10), 0) << c.in;
    EXPECT_STREQ(imp_stmt.text, c.out) << c.in;
    // The stored length has to follow the edit, or later users of the statement would cut off its
    // end.
    EXPECT_EQ(imp_stmt.length, static_cast<int>(strlen(imp_stmt.text)));
  }
}

TEST(ImportHeaders, InsertText) {
  char buf[64];
  EXPECT_STREQ(imp_build_insert("\"o\".t", 1, buf, sizeof buf), "insert into \"o\".t values (? );");
  EXPECT_STREQ(imp_build_insert("\"o\".t", 3, buf, sizeof buf),
               "insert into \"o\".t values (?, ?, ? );");
  // With no columns there would be no placeholder to put between the parentheses, so null is
  // returned instead of a text.
  EXPECT_EQ(imp_build_insert("\"o\".t", 0, buf, sizeof buf), nullptr);
  // Thirty placeholders make a statement of 117 characters, well over the 64 of buf. The answer is
  // null rather than a truncated statement.
  EXPECT_EQ(imp_build_insert("\"o\".t", 30, buf, sizeof buf), nullptr) << "does not fit";
}

}  // namespace
