// The schema module's text builders by table: SQL type texts, defaults,
// unload file names, generated constraint names, privilege masks, state
// texts, quoting of literals and names, database names, and the
// procedure text rewrite.
#include <gtest/gtest.h>

#include "base/types/datetime.h"
#include "schema/dist_unpack.h"
#include "schema/schema_db.h"
#include "schema/schema_passes.h"
#include "schema/sql_names.h"
#include "tests/support/scoped_env.h"

namespace {

// The meaning of collength depends on the type code: a plain length, two packed bytes, or a
// datetime or interval qualifier.
struct type_case {
  int coltype, collength;
  const char* text;
};

// For decimal and money the high byte is the precision and the low byte the scale: 0x0a03 is
// (10,3), and a low byte of 0xff means that no scale is written. For varchar the order is turned
// round: 0x0a64 has the maximum 100 in the low byte and the minimum 10 in the high byte, and a
// minimum of 0 is left out. The bit 0x100 above the type code does not change the text.
TEST(TypeText, EveryTypeCode) {
  int dt = dt_qualifier_make(DT_YEAR, DT_FRACTION1 + 2, 0);
  int iv = dt_qualifier_make(DT_DAY, DT_SECOND, 5);
  const type_case cases[] = {
      {0, 10, "char(10)"},
      {1, 2, "smallint"},
      {2, 4, "integer"},
      {3, 8, "float"},
      {4, 4, "smallfloat"},
      {5, 0x0a03, "decimal(10,3)"},
      {5, 0x0cff, "decimal(12)"},
      {6, 4, "serial"},
      {7, 4, "date"},
      {8, 0x0c02, "money(12,2)"},
      {8, 0x10ff, "money(16)"},
      {10, dt, "datetime year to fraction(3)"},
      {14, iv, "interval day(5) to second"},
      {13, 0x0a64, "varchar(100,10)"},
      {13, 40, "varchar(40)"},
      {15, 8, "nchar(8)"},
      {16, 50, "nvarchar(50)"},
      {16, 0x0532, "nvarchar(50,5)"},
      {11, 56, "byte"},
      {12, 56, "text"},
      {0x100 | 2, 4, "integer"},
      {9, 0, "(BAD)"},
      {17, 0, "(BAD)"},
  };
  for (const type_case& c : cases) {
    std::string out;
    // Unknown codes such as 9 and 17 also return 0; only the text "(BAD)" tells them apart.
    EXPECT_EQ(type_text(c.coltype, c.collength, 0, out, 100, 1), 0);
    EXPECT_EQ(out, c.text) << c.coltype << " " << c.collength;
  }
}

// type is the letter for the kind of default. The rows that carry a stored value are those of kind
// L, the literals.
struct default_case {
  int coltype, collength;
  const char* type;
  const char* stored;
  const char* text;
};

// How a literal is written depends on the column type. Character values are quoted with inner
// quotes doubled, so two stored quotes become six. Numbers are stored twice and written once.
// Dates and datetimes drop the first word and keep what follows it: "36525 01/01/2000" gives
// '01/01/2000'. A byte column gets the marker and no value.
TEST(Blddef, EveryKindOfDefault) {
  int dt = dt_qualifier_make(DT_YEAR, DT_SECOND, 0);
  const default_case cases[] = {
      {0, 8, "U", "", " #default# user"},
      {0, 8, "N", "", " #default# null"},
      {7, 4, "T", "", " #default# today"},
      {0, 8, "S", "", " #default# sitename"},
      {0, 4, "L", "it's", " #default# 'it''s'"},
      {13, 40, "L", "Paris", " #default# 'Paris'"},
      {15, 4, "L", "''", " #default# ''''''"},
      {1, 2, "L", "-1 -1", " #default# -1"},
      {8, 0x0a02, "L", "100.00 100.00", " #default# 100.00"},
      // A stored number without white space is written whole.
      {2, 4, "L", "42", " #default# 42"},
      {2, 4, "L", "42 42     ", " #default# 42"},
      {7, 4, "L", "36525 01/01/2000", " #default#  '01/01/2000'"},
      {10, dt, "C", "", " #default# current year to second"},
      {10, dt, "L", "x 2000-01-01 00:00:00",
       " #default#  datetime (2000-01-01 00:00:00) year to second"},
      {11, 56, "L", "x", " #default# "},
  };
  for (const default_case& c : cases) {
    std::string out;
    EXPECT_EQ(blddef(c.coltype, c.collength, 0, c.type, c.stored, out), 0);
    EXPECT_EQ(out, c.text) << c.coltype << " " << c.stored;
  }
}

struct unload_case {
  const char* name;
  int tabid;
  const char* base;
};

// The digits are padded to at least five and never cut; the name gets what is left of the ten
// places, cut or filled with underscores. With tabid 1234567 "customer" keeps three letters, and
// with 2147483647 no letter fits. Slash, backslash, colon and a leading dot become underscores, so
// "../x" turns into "_._x_": the second dot is not leading and stays.
TEST(UnloadFileName, TenCharactersOfNameAndDigits) {
  const unload_case cases[] = {
      {"t", 101, "t____00101"},
      {"customer", 101, "custo00101"},
      {"customer", 1234567, "cus1234567"},
      {"abcde", 99999, "abcde99999"},
      {"abcdef", 100000, "abcd100000"},
      {"x", 2147483647, "2147483647"},
      {"", 100, "_____00100"},
      // Delimited names that would lead outside the export directory.
      {"../x", 101, "_._x_00101"},
      {"a/b\\c", 102, "a_b_c00102"},
      {"c:tab", 103, "c_tab00103"},
      {".hid", 104, "_hid_00104"},
  };
  for (const unload_case& c : cases) {
    // The name is appended, so the directory part already in the string must survive.
    std::string out = "prefix/";
    unload_file_name(c.name, c.tabid, out);
    EXPECT_EQ(out, std::string("prefix/") + c.base) << c.name << " " << c.tabid;
  }
}

// The second argument is how much of the text may be used and the last is the width to fill. Three
// characters are padded to five, and six are cut to four.
TEST(TextFitColumns, FillsAndStopsAtTheLength) {
  std::string out;
  text_fit_columns("abcdef", 3, out, '_', 5);
  EXPECT_EQ(out, "abc__");
  out.clear();
  text_fit_columns("abcdef", 6, out, '_', 4);
  EXPECT_EQ(out, "abcd");
}

// Here 0 means generated and 1 means given by a user. Primary keys share the letter u with unique
// constraints, so "p101_7" is not a generated name. The whole name must match: one character after
// the constraint number is enough to make it a user's name.
TEST(GeneratedConstraintName, LetterTabidConstrid) {
  EXPECT_EQ(is_generated_constraint_name("c101_7", 7, 'C', 101), 0);
  EXPECT_EQ(is_generated_constraint_name("n101_7", 7, 'N', 101), 0);
  EXPECT_EQ(is_generated_constraint_name("u101_7", 7, 'P', 101), 0);
  EXPECT_EQ(is_generated_constraint_name("u101_7", 7, 'U', 101), 0);
  EXPECT_EQ(is_generated_constraint_name("r101_7", 7, 'R', 101), 0);
  EXPECT_EQ(is_generated_constraint_name("p101_7", 7, 'P', 101), 1);
  EXPECT_EQ(is_generated_constraint_name("u101_7x", 7, 'U', 101), 1);
  EXPECT_EQ(is_generated_constraint_name("cust_pk", 7, 'P', 101), 1);
}

// result is 0 when nothing is left after masking, 1 when a privilege is left and 2 when one of
// them is an upper-case letter, which carries the grant option.
struct mask_case {
  const char* auth;
  const char* mask;
  int level;
  int result;
  const char* masked;
};

// Where the mask has a dash, the privilege at that place is blanked: "su-idxar" under "SU*ID---"
// becomes "su-id---", and "-------r" loses its only letter and gives 0. A star in the third place
// counts as a privilege at level 0 but not at level 1. The last row shows that a six-character
// string works with a mask of the same length.
TEST(MaskPrivileges, GrantedAndGrantOption) {
  const mask_case cases[] = {
      {"su-idxar", "SU*IDXAR", 0, 1, "su-idxar"}, {"Su-idxar", "SU*IDXAR", 0, 2, "Su-idxar"},
      {"s*------", "SU*IDXAR", 0, 1, "s*------"}, {"-*------", "SU*IDXAR", 0, 1, "-*------"},
      {"-*------", "SU*IDXAR", 1, 0, "-*------"}, {"su-idxar", "SU*ID---", 0, 1, "su-id---"},
      {"-------r", "SU*ID---", 0, 0, "--------"}, {"Su-idxar", "S-------", 1, 2, "S-------"},
      {"-uid--", "-UID--", 0, 1, "-uid--"},
  };
  for (const mask_case& c : cases) {
    // The function writes its result over its argument, so it gets a copy.
    std::string auth = c.auth;
    EXPECT_EQ(mask_privileges(auth, c.mask, c.level), c.result) << c.auth << " " << c.mask;
    EXPECT_EQ(auth, c.masked) << c.auth << " " << c.mask;
  }
  // Either case of the letter finds the name. The star has no single name, so callers must be
  // ready for a null pointer.
  EXPECT_STREQ(privilege_name('X'), "index");
  EXPECT_STREQ(privilege_name('r'), "references");
  EXPECT_EQ(privilege_name('*'), nullptr);
}

// The texts carry a blank on both sides and replace what the string held before. E is refused like
// an unknown letter, so a caller must treat -1 as a state without a text.
TEST(ObjectStateText, KnownLettersOnly) {
  std::string t;
  EXPECT_EQ(object_state_text('D', t), 0);
  EXPECT_EQ(t, " disabled ");
  EXPECT_EQ(object_state_text('F', t), 0);
  EXPECT_EQ(t, " filtering ");
  EXPECT_EQ(object_state_text('G', t), 0);
  EXPECT_EQ(t, " filtering with error ");
  EXPECT_EQ(object_state_text('E', t), -1);
  EXPECT_EQ(object_state_text('x', t), -1);
}

// sql_lit doubles the quotes but leaves the enclosing pair to the caller, while sql_owner adds its
// own. sql_name leaves a plain name bare and refuses an odd one unless DELIMIDENT is set, since
// only then can a quoted name be used.
TEST(SqlNames, LiteralsOwnersAndNames) {
  EXPECT_EQ(sql_lit("plain"), "plain");
  EXPECT_EQ(sql_lit("o'x''"), "o''x''''");
  EXPECT_EQ(sql_owner("dbo"), "\"dbo\"");
  EXPECT_EQ(sql_owner("a\"b"), "\"a\"\"b\"");
  std::string out;
  {
    tqtest::ScopedEnv env;
    env.unset("DELIMIDENT");
    EXPECT_EQ(sql_name("customer", &out), 0);
    EXPECT_EQ(out, "customer");
    testing::internal::CaptureStdout();
    EXPECT_EQ(sql_name("Odd Name", &out), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("DELIMIDENT"), std::string::npos);
  }
  {
    tqtest::ScopedEnv env("DELIMIDENT", "y");
    EXPECT_EQ(sql_name("Odd \"Name", &out), 0);
    EXPECT_EQ(out, "\"Odd \"\"Name\"");
  }
  testing::internal::CaptureStdout();
  // A closing brace would end a brace comment early and turn the rest of the name into SQL.
  EXPECT_EQ(sql_comment_safe("\"dbo\".a}b"), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(sql_comment_safe("\"dbo\".ab"), 0);
}

// A name starts with a letter or an underscore. One @ may follow with a server name, which may
// hold dots and hyphens but not start with a hyphen. Quotes, blanks and semicolons are refused, so
// an accepted name cannot end the statement it is put into.
TEST(DatabaseName, NameAtServerGrammar) {
  for (const char* good : {"fixture", "_db1", "db@srv", "db@my-server.example", "A_b"})
    EXPECT_EQ(database_name_valid(good), 1) << good;
  for (const char* bad :
       {"", "1db", "db'", "db@", "@srv", "db@srv@x", "db;drop", "d b", "db@s'v", "db@-x"})
    EXPECT_EQ(database_name_valid(bad), 0) << bad;
  // The longest accepted name has 128 characters; both sides of the limit are tried.
  EXPECT_EQ(database_name_valid(std::string(129, 'a').c_str()), 0);
  EXPECT_EQ(database_name_valid(std::string(128, 'a').c_str()), 1);
}

struct proc_case {
  const char* stored;
  const char* written;
};

// The name in the text is replaced by the one passed in, so q becomes "o".p, and the blank before
// the parenthesis goes. Comments around the old name move in front of the new one; the line break
// after "-- x" must go with them, or the name would become part of the comment. A semicolon
// already at the end is not doubled, and a comment after the end is dropped. The document and
// listing clauses follow "end procedure" and are kept.
TEST(ProcedureText, OwnerQualifiedNameAndFinalSemicolon) {
  const proc_case cases[] = {
      {"create procedure p (a int)\n  return a;\nend procedure",
       "create procedure \"o\".p(a int)\n  return a;\nend procedure\n;"},
      {"CREATE DBA PROCEDURE p()\nend procedure;",
       "CREATE DBA PROCEDURE \"o\".p()\nend procedure;"},
      {"create procedure {note} q -- x\n (a int) end procedure; -- trailing",
       "create procedure {note} -- x\n\"o\".p(a int) end procedure;"},
      {"create procedure p() end procedure document 'a', 'b' with listing in '/tmp/l' -- c",
       "create procedure \"o\".p() end procedure document 'a', 'b' with listing in '/tmp/l';"},
      {"create procedure p() let a = 1;", "create procedure \"o\".p() let a = 1;"},
  };
  for (const proc_case& c : cases) {
    std::string head;
    ASSERT_EQ(rewrite_procedure_head(c.stored, "o", "p", head), 0) << c.stored;
    EXPECT_EQ(finish_procedure_text(head), c.written) << c.stored;
  }
  // The heads fail for different reasons: no text, another kind of object, the word procedure
  // missing, no parenthesis after the name, and a comment that never closes.
  for (const char* bad : {"", "create table t (a int)", "create dba p()", "create procedure p",
                          "{ unclosed create procedure p()"}) {
    std::string head;
    testing::internal::CaptureStdout();
    EXPECT_EQ(rewrite_procedure_head(bad, "o", "p", head), -1) << bad;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("**"), std::string::npos);
  }
}

}  // namespace

namespace {

TEST(DistributionData, ChunksAndWidthsAreBounded) {
  std::string data;
  int last = 0;
  // Not 256 characters, or a character outside the alphabet.
  EXPECT_EQ(dist_decode_chunk(std::string(255, 'A'), &data, &last), -1);
  // The length is right this time, so the star alone causes the refusal.
  EXPECT_EQ(dist_decode_chunk(std::string(255, 'A') + "*", &data, &last), -1);
  // All 'A': a full chunk of 191 zero bytes with more to follow.
  EXPECT_EQ(dist_decode_chunk(std::string(256, 'A'), &data, &last), 0);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(data.size(), 191u);
  // A value wider than a chunk's data is refused before anything is read.
  dist_unpacked u;
  std::string big(4000, '\0');
  // Both widths exceed the 191 bytes of a chunk: 300 is given directly, and a varchar length of
  // 0xff allows 255.
  EXPECT_EQ(dist_unpack(big, 191, 0, 300, &u), -1);
  EXPECT_EQ(dist_unpack(big, 191, 13, 0xff, &u), -1);
  // At two digits a byte, decimal(10,3) needs four bytes for its 7 integer digits, two for its 3
  // decimals and one more, 7 in all. A varchar takes its maximum and one byte, so 100 gives 101,
  // and the minimum in the high byte does not count.
  EXPECT_EQ(dist_stored_width(5, 0x0a03), 7);
  EXPECT_EQ(dist_stored_width(0x100 | 13, 0x0a64), 101);
  EXPECT_EQ(dist_stored_width(2, 4), 4);
  EXPECT_EQ(index_part_width(0x100 | 8, 0x0c02), 7);
  EXPECT_EQ(index_part_width(16, 40), 41);
  EXPECT_EQ(index_part_width(0, 30), 30);
}

}  // namespace
