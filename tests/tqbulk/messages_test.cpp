// The loader's messages as the command-file code reports them: each number
// is recorded with as many arguments as its catalog text takes, and the
// default printer writes them between newlines.
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/tqbulk/ld_test_support.h"

namespace tqbulk_test {
namespace {

// Argument counts of the loader's catalog texts: "NUMBER (d s ...) TEXT".
std::map<int, int> catalog_signatures() {
  std::map<int, int> out;
  std::ifstream in(std::string(TQ_SOURCE_DIR) + "/data/msg/catalogs/tqbulk.msg");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    int number = 0;
    if (!(words >> number)) continue;
    size_t open = line.find('('), close = line.find(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream args(line.substr(open + 1, close - open - 1));
    std::string a;
    int n = 0;
    while (args >> a) n++;
    out[number] = n;
  }
  return out;
}

TEST(LoaderMessages, ArgumentsMatchTheCatalogTexts) {
  std::map<int, int> sig = catalog_signatures();
  ASSERT_FALSE(sig.empty());
  // Every message the reader, lexer and parser report, with its argument count.
  const std::pair<int, int> used[] = {
      {16200, 0}, {16201, 0}, {16202, 0}, {16203, 0}, {16205, 0}, {16207, 0}, {16209, 1},
      {16218, 0}, {16219, 2}, {16232, 0}, {16234, 0}, {16249, 0}, {16258, 0},
  };
  for (auto [number, argc] : used) {
    ASSERT_TRUE(sig.count(number)) << number;
    EXPECT_EQ(sig[number], argc) << number;
  }
}

using MessageTest = LoaderTest;

TEST_F(MessageTest, RecordsKeepNumberAndArguments) {
  ld_message(16209, 1, "cmd.ctl", nullptr, nullptr);
  ld_message_int(16219, 2, 3, 14);
  ASSERT_EQ(ld_messages_count(), 2);
  EXPECT_EQ(ld_messages_get(0)->number, 16209);
  EXPECT_STREQ(ld_messages_get(0)->args[0], "cmd.ctl");
  EXPECT_EQ(ld_messages_get(1)->argc, 2);
  EXPECT_STREQ(ld_messages_get(1)->args[1], "14");
  EXPECT_EQ(ld_messages_get(2), nullptr);
}

TEST_F(MessageTest, FatalEndsTheProgramWithOne) {
  try {
    ld_fatal(16234, 0, nullptr, nullptr);
    FAIL() << "returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(message_numbers(), std::vector<int>{16234});
}

TEST(LoaderMessagesOutput, DefaultPrinterFormatsTheCatalogText) {
  ld_set_hooks(nullptr);
  testing::internal::CaptureStdout();
  ld_message(16209, 1, "cmd.ctl", nullptr, nullptr);
  ld_message_int(16219, 2, 3, 14);
  ld_message(16218, 0, nullptr, nullptr, nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "\nCannot open the command file cmd.ctl.\n"
            "\nThe error is near line 3, column 14.\n"
            "\nSyntax error in the command file.\n");
}

TEST(LoaderMessagesOutput, ArgumentsThatDoNotFitTheTextAreNotFormatted) {
  // 16219 takes two integers: given a text, the printer never uses the
  // catalog text as a format.
  ld_msg_record msg;
  memset(&msg, 0, sizeof msg);
  msg.number = 16219;
  msg.argc = 1;
  msg.kinds[0] = 's';
  strcpy(msg.args[0], "%n%n%s");
  char out[256];
  ld_format_message(&msg, out, sizeof out);
  EXPECT_STREQ(out, "message 16219: %n%n%s");
  msg.number = 99999;  // no such text
  msg.argc = 0;
  ld_format_message(&msg, out, sizeof out);
  EXPECT_STREQ(out, "message 99999");
}

TEST(LoaderMessagesOutput, DefaultExitEndsTheProcess) {
  ld_set_hooks(nullptr);
  EXPECT_EXIT(ld_fatal(16234, 0, nullptr, nullptr), testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace tqbulk_test
