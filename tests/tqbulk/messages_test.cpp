// The loader's messages as the command-file code reports them: each number
// is recorded with as many arguments as its catalog text takes, and the
// default printer writes them between newlines.
#include <gtest/gtest.h>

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

TEST(LoaderMessagesOutput, DefaultPrinterWritesBetweenNewlines) {
  ld_set_hooks(nullptr);
  testing::internal::CaptureStdout();
  ld_message(16209, 1, "cmd.ctl", nullptr, nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\nmessage 16209: cmd.ctl\n");
}

TEST(LoaderMessagesOutput, DefaultExitEndsTheProcess) {
  ld_set_hooks(nullptr);
  EXPECT_EXIT(ld_fatal(16234, 0, nullptr, nullptr), testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace tqbulk_test
