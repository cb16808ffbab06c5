// The association layer's dump switch QUELMARAASFDBG.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "net/asf_debug.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

class DebugSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts from values that differ from any result the tests expect, so a 0 or stderr found
    // later was put there by asf_debug_init.
    settings = {0xff, 0xff, nullptr};
    asf_debug_attach(&settings);
  }
  void TearDown() override {
    // The dump stream is closed while the record is still attached. Detaching then keeps the layer
    // from holding a pointer to a fixture that is about to be destroyed.
    asf_debug_close(&settings);
    asf_debug_attach(nullptr);
  }
  // The switch is read from the environment, so the value is set before the call. Capturing starts
  // before it as well, because errors are printed during the scan, and is ended on each path.
  int init_with(const char* value, std::string* err = nullptr) {
    if (value) env.set("QUELMARAASFDBG", value);
    else env.unset("QUELMARAASFDBG");
    testing::internal::CaptureStderr();
    int rc = asf_debug_init();
    std::string out = testing::internal::GetCapturedStderr();
    if (err) *err = out;
    return rc;
  }
  asf_debug_settings settings;
  tqtest::ScopedEnv env;
};

TEST_F(DebugSwitch, UnsetMeansNothingOnStandardError) {
  EXPECT_EQ(init_with(nullptr), 0);
  EXPECT_EQ(settings.categories, 0u);
  EXPECT_EQ(settings.options, 0u);
  EXPECT_EQ(settings.stream, stderr);
}

TEST_F(DebugSwitch, LettersSetTheirBits) {
  // Capitals choose categories and small letters choose options. "A" covers C, E, O and S: 0x2 +
  // 0x1 + 0x4 + 0x10 = 0x17, so adding E changes nothing. A colon with no name after it keeps
  // standard error.
  struct Case {
    const char* value;
    unsigned categories, options;
  } cases[] = {
      {"AE:", 0x17, 0}, {"C", 0x2, 0},     {"E", 0x1, 0}, {"O", 0x4, 0},  {"S", 0x10, 0},
      {"lt", 0, 0x6},   {"CEl", 0x3, 0x2}, {"", 0, 0},    {"t:", 0, 0x4},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(init_with(c.value), 0) << c.value;
    EXPECT_EQ(settings.categories, c.categories) << c.value;
    EXPECT_EQ(settings.options, c.options) << c.value;
    EXPECT_EQ(settings.stream, stderr) << c.value;
  }
}

// "A" is valid and comes first, yet its bits are not kept once "X" fails.
TEST_F(DebugSwitch, AnUnknownLetterIsReportedAndLeavesNoSettings) {
  std::string err;
  EXPECT_EQ(init_with("AX", &err), -1);
  EXPECT_EQ(err, "Error: invalid option or category - X \n");
  EXPECT_EQ(settings.categories, 0u);
  EXPECT_EQ(settings.options, 0u);
  EXPECT_EQ(settings.stream, stderr);
}

TEST_F(DebugSwitch, AFileNameAfterTheColonGetsTheHeader) {
  tqtest::TempDir dir;
  std::string file = dir.str() + "/asf.dump";
  std::string value = "Sl:" + file;
  ASSERT_EQ(init_with(value.c_str()), 0);
  EXPECT_EQ(settings.categories, 0x10u);
  EXPECT_EQ(settings.options, 0x2u);
  ASSERT_NE(settings.stream, stderr);
  // The dump stream is still open at this point, so the header must already have been flushed to
  // the file.
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  EXPECT_EQ(s.rfind("ASF Debug Dump  version 6.0\nDump created on: ", 0), 0u) << s;
  EXPECT_NE(s.find("\nQUELMARAASFDBG = " + value + "\n\n"), std::string::npos) << s;
}

TEST_F(DebugSwitch, AFileThatCannotBeMadeFailsTheScan) {
  tqtest::TempDir dir;
  std::string file = dir.str() + "/no/such/dir/dump";
  std::string err;
  EXPECT_EQ(init_with(("A:" + file).c_str(), &err), -1);
  EXPECT_EQ(err, "Error: can't open file - " + file + "\n");
  EXPECT_EQ(settings.categories, 0u);
  EXPECT_EQ(settings.stream, stderr);
}

TEST_F(DebugSwitch, AnExistingFileIsNotOverwritten) {
  tqtest::TempDir dir;
  std::string file = dir.str() + "/kept";
  { std::ofstream(file) << "precious"; }
  // The name is valid and the directory writable, so the call fails because the file exists.
  EXPECT_EQ(init_with(("E:" + file).c_str()), -1);
  std::ifstream in(file);
  std::string s;
  std::getline(in, s);
  EXPECT_EQ(s, "precious");
}

TEST_F(DebugSwitch, NoProcessRecordFails) {
  // Undoes the attach of SetUp, leaving the scan no record to fill.
  asf_debug_attach(nullptr);
  EXPECT_EQ(init_with("A"), -1);
}

}  // namespace
