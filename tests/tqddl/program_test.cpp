// The installed tqddl program without a server: its start-up, usage and
// version option, and its exported names.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include "tests/support/run_tool.h"
#include "tests/support/scoped_env.h"

namespace {

// Starts the installed program as a separate process and checks its exit status and output, or
// lists its exported symbols with nm. The fixture names a server that the tests do not start,
// since start-up needs some name in QUELMARASERVER before it gets to the options.
class TqddlProgram : public ::testing::Test {
 protected:
  tqtest::ScopedEnv env_{"QUELMARASERVER", "tqnosuchsrv"};
};

// A plain TEST, because the fixture would set the variable this case needs unset.
TEST(TqddlStartUp, WithoutAServerNameSecurityStartFails) {
  tqtest::ScopedEnv env;
  env.unset("QUELMARASERVER");
  tqtest::ToolRun r = tqtest::run_dist_tool("tqddl", {"-d", "db"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Could not initialize security subsystem.\n");
}

TEST_F(TqddlProgram, NoArgumentsGiveTheBannerAndUsage) {
  tqtest::ToolRun r = tqtest::run_dist_tool("tqddl", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("\nTQDDL Schema Printer", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Usage:"), std::string::npos);
}

TEST_F(TqddlProgram, VersionOption) {
  for (const char* v : {"-V", "-v"}) {
    tqtest::ToolRun r = tqtest::run_dist_tool("tqddl", {v});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "QUELMARA-SQL Version 7.30.TC3  \n");
  }
}

TEST_F(TqddlProgram, BadOptionsGiveTheUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-x"}, {"-d"}, {"-hd", "a", "-hd", "b", "-d", "db"}, {"-q"}}) {
    tqtest::ToolRun r = tqtest::run_dist_tool("tqddl", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Usage:"), std::string::npos) << r.out;
  }
}

TEST_F(TqddlProgram, ExportsTheLocaleAndRegistryApis) {
  std::string cmd = std::string("nm -D --defined-only ") + TQ_DIST_DIR + "/bin/tqddl > " +
                    testing::TempDir() + "/tqddl.nm";
  // A result of 0 means that the shell ran nm with success, so a missing program file fails here
  // rather than as an empty list.
  ASSERT_EQ(system(cmd.c_str()), 0);
  FILE* f = fopen((testing::TempDir() + "/tqddl.nm").c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string all;
  char line[512];
  while (fgets(line, sizeof line, f)) all += line;
  fclose(f);
  // nm ends a line with the symbol's name. The space before and the newline after make this match
  // the whole name; tqddl_main is searched without the newline, so a longer name starting with it
  // would match too.
  EXPECT_NE(all.find(" cx_mbsterm\n"), std::string::npos);
  EXPECT_NE(all.find(" QmraRegGetEnv\n"), std::string::npos);
  EXPECT_NE(all.find(" tqddl_main"), std::string::npos);
}

}  // namespace
