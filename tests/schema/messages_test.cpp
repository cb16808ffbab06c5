// The tools' message table and its loading from the installed catalogs,
// the report of a missing message, and the SQL error report's text.
#include <gtest/gtest.h>

#include <string>

#include "base/msg.h"
#include "schema/grow_buffer.h"
#include "schema/sql_error.h"
#include "schema/util_messages.h"
#include "tests/schema/hook_recorder.h"

namespace {

// Walks the table up to the entry whose slot is null. The numbers rise strictly, which also rules
// out duplicates. The slots must still be null, so this case has to run before anything in the
// process loads the tables; the loading cases stand below it.
TEST(UtilMessageTable, HoldsThe306NumbersInOrder) {
  int count = 0;
  int previous = 0;
  for (const msg_table_entry* e = util_message_table; e->slot != nullptr; e++) {
    EXPECT_GT(e->number, previous);
    EXPECT_EQ(*e->slot, nullptr);
    EXPECT_NE(e->number, 42305);
    previous = e->number;
    count++;
  }
  // Three blocks make up the count: 19000 to 19199 gives 200, 21200 to 21299 gives 100, and 42300
  // to 42306 without 42305 gives 6. The gap is why index 305 holds 42306.
  EXPECT_EQ(count, UTIL_MESSAGE_COUNT);
  EXPECT_EQ(util_message_table[0].number, 19000);
  EXPECT_EQ(util_message_table[199].number, 19199);
  EXPECT_EQ(util_message_table[200].number, 21200);
  EXPECT_EQ(util_message_table[299].number, 21299);
  EXPECT_EQ(util_message_table[300].number, 42300);
  EXPECT_EQ(util_message_table[305].number, 42306);
  EXPECT_EQ(util_message_table[306].number, 0);
  EXPECT_EQ(util_text(42305), nullptr);
  // 19003 is in the table but not loaded yet, so it gives null just as the absent 42305 does; the
  // second function turns that into an empty string.
  EXPECT_EQ(util_text(19003), nullptr);
  EXPECT_STREQ(util_text_or_empty(19003), "");
}

TEST(UtilMessageTable, LoadsEveryTextFromTheInstalledCatalogs) {
  ASSERT_EQ(util_load_tables(), 0);
  for (const msg_table_entry* e = util_message_table; e->slot != nullptr; e++) {
    EXPECT_NE(*e->slot, nullptr) << e->number;
  }
  EXPECT_STREQ(util_text(19003), "Out of memory.");
  EXPECT_STREQ(util_text(19004), "Cannot open the output file %s.");
}

TEST(UtilMessageTable, LoadMessagesSetsTheRuntimeOptions) {
  load_messages();
  EXPECT_EQ(schema_test::hooks.runtime_options_calls, 1);
  EXPECT_NE(util_text(21217), nullptr);
}

// The text between the asterisks and the newline is that of message 19003, so the tables must be
// loaded first.
TEST(UtilMessageTable, GrowBufferFailurePrintsTheLoadedText) {
  ASSERT_EQ(util_load_tables(), 0);
  char* buffer = nullptr;
  int capacity = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(grow_buffer(&buffer, 10, &capacity, 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n**Out of memory.\n");
}

TEST(MissingMessage, BuiltInTextBeforeTheCatalogIsRead) {
  // Clearing the slot recreates the state before loading whatever ran earlier. It is put back
  // before the check, so later cases find it as it was.
  char* loaded = msg_builtin_texts[0];  // an earlier case may have loaded it
  msg_builtin_texts[0] = nullptr;
  testing::internal::CaptureStdout();
  util_report_missing(19250);
  msg_builtin_texts[0] = loaded;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown error message number '19250'\n");
}

TEST(MissingMessage, CatalogTextOnceLoaded) {
  ASSERT_EQ(msg_table_load_builtin(), 0);
  testing::internal::CaptureStdout();
  // 19250 lies between the blocks 19000 to 19199 and 21200 to 21299, so the table has no entry for
  // it.
  util_report_missing(19250);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Message number 19250 is not in the message files.");
}

// The death test runs its block in a child process, so the changed environment and the forgotten
// catalog do not reach other cases. The variable is set before the reset and the load so that the
// load looks in the missing directory. The empty pattern accepts whatever is written to stderr.
TEST(MissingMessage, LoadMessagesExitsWithOneWhenATextIsMissing) {
  EXPECT_EXIT(
      {
        setenv("QUELMARADIR", "/nonexistent-install", 1);
        msg_reset();  // forget a catalog an earlier case opened
        load_messages();
      },
      testing::ExitedWithCode(1), "");
}

TEST(SqlErrorReport, CodeAndTextWithTheParameter) {
  testing::internal::CaptureStdout();
  sql_error_report(-206, "nosuchtable", 0);
  std::string out = testing::internal::GetCapturedStdout();
  // A search backwards from position 0 can match at the start alone, so this tests for a prefix.
  // The wording of the catalog text is left open; the parameter just has to appear in it.
  EXPECT_EQ(out.rfind("-206 - ", 0), 0u) << out;
  EXPECT_NE(out.find("nosuchtable"), std::string::npos) << out;
}

TEST(SqlErrorReport, SecondaryCodeFollows) {
  testing::internal::CaptureStdout();
  sql_error_report(-206, "t", -111);
  std::string out = testing::internal::GetCapturedStdout();
  // The leading newline in the pattern requires the secondary code to start a line of its own.
  EXPECT_NE(out.find("\n-111 - "), std::string::npos) << out;
}

TEST(SqlErrorReport, ANumberWithoutTextGivesTheCodeAlone) {
  testing::internal::CaptureStdout();
  sql_error_report(-99999, "x", 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "-99999 - ");
}

}  // namespace
