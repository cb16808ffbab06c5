// The job lists each statement form builds, and the checks of the grammar
// actions: field references, value counts, signs, ranges, delimiters, name
// lengths and the data file's identity.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/tqbulk/ld_test_support.h"
#include "tools/tqbulk/ld_joblist.h"
#include "tools/tqbulk/ld_lexer.h"
#include "tools/tqbulk/ld_settings.h"

namespace tqbulk_test {
namespace {

using JobListTest = LoaderTest;

// One FILE statement, the INSERT parsed after it, and the dumps of the fields and inserts that the
// pair must leave in the parse state.
struct FormCase {
  const char* file;
  const char* insert;  // null: none
  // A delimited field shows as name#number[], a fixed one as name[from-to] with one range per
  // piece; text after '=' is the field's NULL string, which may be empty.
  const char* fields;
  // Each insert shows as owner.table, then the counts of columns and values written in the
  // statement, then its column=source pairs. In these cases s is 1 when a pair draws on a field
  // and 0 when all are constants.
  const char* inserts;
};

TEST_F(JobListTest, StatementForms) {
  // Without a column list the pairs go by position under the placeholder 9fromsyscol, and a column
  // with no field left gets '-'. Decimals are dumped as sign, exponent and base-100 digits: -1.5
  // is -e1[1,50], and 3000000000, too large for a 32-bit int, becomes +e5[30].
  const FormCase cases[] = {
      {"FILE data.unl DELIMITER '|' 3;", nullptr, "f01#1[] f02#2[] f03#3[]", ""},
      {"FILE fixed.dat (a 1-5, b 6-10 NULL = 'xxxxx', c 11:13-14);", nullptr,
       "a[1-5] b[6-10]=xxxxx c[11-11,13-14]", ""},
      {"FILE f (a 1, e 2 NULL = '');", nullptr, "a[1-1] e[2-2]=", ""},
      {"FILE f DELIMITER ',' 2;", "INSERT INTO t;", "f01#1[] f02#2[]",
       ".t 0/0 s1 (9fromsyscol=f01, 9fromsyscol=f02)"},
      {"FILE f DELIMITER ',' 3;", "INSERT INTO o.t (x, y);", "f01#1[] f02#2[] f03#3[]",
       "o.t 2/0 s1 (x=f01, y=f02)"},
      {"FILE f DELIMITER ',' 1;", "INSERT INTO t (x, y);", "f01#1[]", ".t 2/0 s1 (x=f01, y=-)"},
      {"FILE f (a 1-2, k 3);", "INSERT INTO t (x, y) VALUES (a, 'k');", "a[1-2] k[3-3]",
       ".t 2/2 s1 (x=a, y='k')"},
      {"FILE f DELIMITER '|' 2;", "INSERT INTO t VALUES (-5, f02);", "f01#1[] f02#2[]",
       ".t 0/2 s1 (9fromsyscol=int:-5, 9fromsyscol=f02)"},
      {"FILE f (a 1-2, b 3-4);", "INSERT INTO t VALUES (-5, b);", "a[1-2] b[3-4]",
       ".t 0/2 s1 (9fromsyscol=int:-5, 9fromsyscol=b)"},
      {"FILE f DELIMITER '|' 1;", "INSERT INTO 'Own'.t (a, b, c, d) VALUES (NULL, '', +7, -1.5);",
       "f01#1[]", "Own.t 4/4 s0 (a=NULL, b=' ', c=int:7, d=dec:-e1[1,50])"},
      {"FILE f DELIMITER '|' 1;", "INSERT INTO t (a) VALUES (3000000000);", "f01#1[]",
       ".t 1/1 s0 (a=dec:+e5[30])"},
  };
  for (const FormCase& c : cases) {
    // Parse state carries over from one statement to the next, which is how an INSERT finds the
    // fields of its FILE; without the reset one case would start from the state of another.
    ld_parse_state_reset();
    ASSERT_EQ(parse(c.file).result, 0) << c.file;
    if (c.insert) {
      ASSERT_EQ(parse(c.insert).result, 0) << c.insert;
    }
    EXPECT_EQ(dump_fields(), c.fields) << c.file;
    EXPECT_EQ(dump_inserts(), c.inserts) << (c.insert ? c.insert : c.file);
    EXPECT_NE(ld_pstate.data_file[0], 0);
  }
}

TEST_F(JobListTest, FileNamesKeepTheirCase) {
  ASSERT_EQ(parse("FILE Data.UNL DELIMITER '|' 1;").result, 0);
  EXPECT_STREQ(ld_pstate.data_file, "Data.UNL");
  // The blank splits the name into separate words, so the suffix is folded to lower case, and the
  // blank itself is not kept.
  ASSERT_EQ(parse("FILE Data .UNL DELIMITER '|' 1;").result, 0);
  EXPECT_STREQ(ld_pstate.data_file, "Data.unl");  // a word after '.' is an ordinary word
  ASSERT_EQ(parse("FILE 'dir/My File.txt' DELIMITER '|' 1;").result, 0);
  EXPECT_STREQ(ld_pstate.data_file, "dir/My File.txt");
  EXPECT_TRUE(ld_pstate.delimited);
  EXPECT_EQ(ld_pstate.delimiter, '|');
  EXPECT_EQ(ld_pstate.field_count, 1);
}

TEST_F(JobListTest, SeveralInsertsOfOneUnit) {
  ASSERT_EQ(parse("FILE f DELIMITER '|' 2;").result, 0);
  ASSERT_EQ(parse("INSERT INTO a (x) VALUES (f02);").result, 0);
  ASSERT_EQ(parse("INSERT INTO b;").result, 0);
  // Inserts are listed in the order parsed, each resolved on its own: the first takes only f02,
  // the second, with neither columns nor values, takes both fields in file order.
  EXPECT_EQ(dump_inserts(), ".a 1/1 s1 (x=f02); .b 0/0 s1 (9fromsyscol=f01, 9fromsyscol=f02)");
  EXPECT_TRUE(ld_pstate.inserts_pending);
}

TEST_F(JobListTest, AnsiDatabaseUpperCasesTheOwner) {
  // Must be set before the INSERTs are parsed. Only the unquoted owner is folded; the quoted one
  // and the table names keep their case.
  ld_config.ansi_database = 1;
  ASSERT_EQ(parse("FILE f DELIMITER '|' 1;").result, 0);
  ASSERT_EQ(parse("INSERT INTO own.t;").result, 0);
  ASSERT_EQ(parse("INSERT INTO 'own'.u;").result, 0);
  EXPECT_EQ(dump_inserts(), "OWN.t 0/0 s1 (9fromsyscol=f01); own.u 0/0 s1 (9fromsyscol=f01)");
}

// A null insert means that the FILE statement itself must end the program; otherwise the FILE must
// parse and the INSERT must end it.
struct FatalCase {
  const char* file;
  const char* insert;
  int message;
};

TEST_F(JobListTest, ChecksThatEndTheProgram) {
  // Value counts are tried both above and below the column count. Ranges fail when reversed,
  // starting at 0 or ending past 32767. A delimiter must be exactly one character and not a
  // backslash, and the field count must lie from 1 to 32767.
  const FatalCase cases[] = {
      {"FILE f DELIMITER '|' 1;", "INSERT INTO t VALUES (nosuch);", 16201},
      {"FILE f DELIMITER '|' 2;", "INSERT INTO t VALUES (f03);", 16201},
      {"FILE f DELIMITER '|' 1;", "INSERT INTO t (x) VALUES (1, 2);", 16202},
      {"FILE f DELIMITER '|' 1;", "INSERT INTO t (x) VALUES (1, NULL);", 16202},
      {"FILE f DELIMITER '|' 1;", "INSERT INTO t (x, y) VALUES (1);", 16202},
      {"FILE f (a 10-5);", nullptr, 16232},
      {"FILE f (a 0-5);", nullptr, 16232},
      {"FILE f (a 0);", nullptr, 16232},
      {"FILE f (a 1-32768);", nullptr, 16232},
      {"FILE f DELIMITER '||' 1;", nullptr, 16258},
      {"FILE f DELIMITER '' 1;", nullptr, 16258},
      {"FILE f DELIMITER '\\' 1;", nullptr, 16258},
      {"FILE f DELIMITER '|' 0;", nullptr, 16258},
      {"FILE f DELIMITER '|' 32768;", nullptr, 16258},
      {"FILE errors.log DELIMITER '|' 1;", nullptr, 16249},
      {"FILE commands.ctl DELIMITER '|' 1;", nullptr, 16249},
  };
  for (const FatalCase& c : cases) {
    ld_parse_state_reset();
    // The check below compares the whole list of messages, so one left from the case before would
    // fail it.
    ld_messages_clear();
    Outcome o;
    if (c.insert) {
      ASSERT_EQ(parse(c.file).result, 0) << c.file;
      o = parse(c.insert);
    } else {
      o = parse(c.file);
    }
    EXPECT_TRUE(o.exited) << (c.insert ? c.insert : c.file);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(message_numbers(), std::vector<int>{c.message}) << (c.insert ? c.insert : c.file);
    EXPECT_EQ(close_calls, 0);  // these exits do not close the database
  }
}

TEST_F(JobListTest, LargestRangeAndCountAreAccepted) {
  ASSERT_EQ(parse("FILE f (a 32767, b 1-32767);").result, 0);
  // A single position is stored as a range whose start and end are equal; 32767 is the last
  // position accepted, as 32768 is refused above.
  EXPECT_EQ(dump_fields(), "a[32767-32767] b[1-32767]");
  ld_parse_state_reset();
  ASSERT_EQ(parse("FILE f DELIMITER '|' 100;").result, 0);
  EXPECT_EQ(ld_pstate.field_count, 100);
}

TEST_F(JobListTest, SignBeforeAStringFailsTheStatement) {
  ASSERT_EQ(parse("FILE f DELIMITER '|' 1;").result, 0);
  Outcome o = parse("INSERT INTO t VALUES (-'x');");
  // Unlike the fatal checks, this failure returns to the caller with result 1, so another
  // statement can be parsed against the same FILE.
  EXPECT_FALSE(o.exited);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(message_numbers(), std::vector<int>{16203});
  // A sign is refused before a field reference too; it goes only with numeric constants such as +7
  // or -1.5.
  o = parse("INSERT INTO t VALUES (-f01);");
  EXPECT_EQ(o.result, 1);
}

TEST_F(JobListTest, InsertBeforeAnyFile) {
  // With no FILE parsed there are no fields to map, and this ends the program rather than just
  // failing the statement.
  Outcome o = parse("INSERT INTO t;");
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(message_numbers(), std::vector<int>{16234});
}

TEST_F(JobListTest, QuotedNamesTooLongForTheirFieldsFailTheStatement) {
  // Lets double quotes enclose names, so that both quoting styles reach the length checks.
  ld_config.delimident = 1;
  struct Case {
    const char* file;
    std::string insert;
  };
  // Each is one character too long: owners hold 18, tables 20 and field names 23, as the accepted
  // names at the end show. The 19-character name also serves as a column.
  std::string n19(19, 'n'), n21(21, 't'), n24(24, 'c');
  const Case cases[] = {
      {"FILE f DELIMITER '|' 1;", "INSERT INTO \"" + n19 + "\".t;"},
      {"FILE f DELIMITER '|' 1;", "INSERT INTO '" + n19 + "'.t;"},
      {"FILE f DELIMITER '|' 1;", "INSERT INTO \"" + n21 + "\";"},
      {"FILE f DELIMITER '|' 1;", "INSERT INTO t (\"" + n19 + "\");"},
      {nullptr, "FILE f (\"" + n24 + "\" 1);"},
      {nullptr, "FILE '" + std::string(144, 'd') + "' DELIMITER '|' 1;"},
      {nullptr, "FILE \"" + std::string(144, 'd') + "\" DELIMITER '|' 1;"},
  };
  for (const Case& c : cases) {
    ld_parse_state_reset();
    if (c.file) {
      ASSERT_EQ(parse(c.file).result, 0);
    }
    Outcome o = parse(c.insert);
    EXPECT_FALSE(o.exited) << c.insert;
    EXPECT_EQ(o.result, 1) << c.insert;
    // Result 1 alone could come from another error; the code shows that the length was the cause.
    EXPECT_EQ(ld_lexstate.error.code, LD_ERR_NAME_TOO_LONG) << c.insert;
  }
  // The longest names that fit are kept whole.
  ld_parse_state_reset();
  ASSERT_EQ(
      parse("FILE '" + std::string(143, 'd') + "' (\"" + std::string(23, 'F') + "\" 1);").result,
      0);
  // Comparing whole strings would reveal a name cut short at the end of its field.
  EXPECT_EQ(std::string(ld_pstate.data_file), std::string(143, 'd'));
  EXPECT_EQ(std::string(ld_pstate.fields->name), std::string(23, 'F'));
  ASSERT_EQ(parse("INSERT INTO \"" + std::string(18, 'O') + "\".\"" + std::string(20, 'T') + "\";")
                .result,
            0);
  EXPECT_EQ(std::string(ld_pstate.inserts->owner), std::string(18, 'O'));
  EXPECT_EQ(std::string(ld_pstate.inserts->table), std::string(20, 'T'));
}

TEST_F(JobListTest, DataFileIsComparedByIdentity) {
  std::string cwd_file = dir + "/data.unl";
  std::ofstream(cwd_file) << "1|\n";
  std::string log = dir + "/errors.log";
  // The log has to exist, since it is recognised as a file and not by the spelling of its path.
  std::ofstream(log) << "";
  snprintf(ld_config.error_log, sizeof ld_config.error_log, "%s", log.c_str());
  // Another spelling of the error log's path names the same file.
  std::string other = "'" + dir + "/./errors.log'";
  Outcome o = parse("FILE " + other + " DELIMITER '|' 1;");
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(message_numbers(), std::vector<int>{16249});
  // A different existing file is accepted.
  ld_messages_clear();
  // The statement before ended in an exit, so messages and parse state are both cleared before the
  // accepted case.
  ld_parse_state_reset();
  o = parse("FILE '" + cwd_file + "' DELIMITER '|' 1;");
  EXPECT_FALSE(o.exited);
  EXPECT_EQ(o.result, 0);
}

TEST_F(JobListTest, FieldNumbersHaveAtLeastTwoDigits) {
  struct Case {
    int n;
    const char* text;
  };
  // Padding counts digits and not the sign, so -5 gives "-05"; numbers of two or more digits are
  // left as they are.
  const Case cases[] = {{0, "00"},    {1, "01"},   {9, "09"},       {10, "10"},
                        {123, "123"}, {-5, "-05"}, {32767, "32767"}};
  for (const Case& c : cases) {
    char out[16];
    ld_format_field_number(c.n, out);
    EXPECT_STREQ(out, c.text) << c.n;
  }
  // The reversal works in place, so it needs a writable array and not a literal; with an odd
  // length the middle character stays put.
  char s[] = "abc";
  ld_reverse_string(s);
  EXPECT_STREQ(s, "cba");
}

}  // namespace
}  // namespace tqbulk_test
