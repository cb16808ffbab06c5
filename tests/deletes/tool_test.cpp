// deletes run as a user runs it, over a temporary registry store that the
// test fills with services: removal, unknown and malformed names, missing
// rights, services already marked, and registration through qmreg.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/security.h"
#include "tests/platform/service_keys.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_registry.h"

namespace {

using RunResult = tqtest::ToolRun;

// The tool is a program of its own and sees a test's services through the registry store alone, so
// a TempRegistry must exist before this is called.
RunResult run_tool(const std::string& tool, const std::vector<std::string>& args) {
  return tqtest::run_dist_tool(tool, args);
}

RunResult deletes(const std::vector<std::string>& args) { return run_tool("deletes", args); }

TEST(DeletesTool, RemovesTheNamedServiceAndNothingElse) {
  tqtest::TempRegistry reg;
  tqtest::add_service("QmDemo", "", /*with_parameters=*/true);
  tqtest::add_service("Other");
  // Service names ignore case: the key was made as QmDemo. The second service shows that the
  // removal stays with the one name.
  RunResult r = deletes({"qmdemo"});
  EXPECT_EQ(r.status, 0);
  // Success is silent on both streams; the status alone reports it.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(tqtest::service_key_exists("QmDemo"));
  EXPECT_TRUE(tqtest::service_key_exists("Other"));
  // Gone: a second run finds no such service.
  RunResult again = deletes({"QmDemo"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out,
            "OpenService() failed: 1060: The specified service does not exist as an installed "
            "service.\n");
}

TEST(DeletesTool, UsageWithoutOneName) {
  tqtest::TempRegistry reg;
  tqtest::add_service("a");
  // With two names the first is a real service, so the check at the end shows that the tool does
  // not act on "a" before it counts its arguments.
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
    RunResult r = deletes(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "USAGE: deletes <service name>\n");
  }
  EXPECT_TRUE(tqtest::service_key_exists("a"));
}

TEST(DeletesTool, NamesThatAreNoService) {
  tqtest::TempRegistry reg;
  tqtest::add_service("real");
  // A well-formed name without a service gives 1060, while a name that could not be one gives 123:
  // one with a backslash, an empty one and one of 300 characters. The "..\real" case names an
  // existing service by a path, and it must survive.
  struct Case {
    std::string name;
    std::string out;
  } cases[] = {
      {"nosuch",
       "OpenService() failed: 1060: The specified service does not exist as an installed "
       "service.\n"},
      {"..\\real",
       "OpenService() failed: 123: The file name, directory name, or volume label syntax is "
       "incorrect.\n"},
      {"",
       "OpenService() failed: 123: The file name, directory name, or volume label syntax is "
       "incorrect.\n"},
      {std::string(300, 'x'),
       "OpenService() failed: 123: The file name, directory name, or volume label syntax is "
       "incorrect.\n"},
  };
  for (const Case& c : cases) {
    RunResult r = deletes({c.name});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
  }
  EXPECT_TRUE(tqtest::service_key_exists("real"));
}

TEST(DeletesTool, WithoutFullAccessToTheManager) {
  tqtest::TempRegistry reg;
  tqtest::add_service("guarded");
  // S-1-5-18 is the local system account. With it as the only administrator, the run is stopped at
  // its first step, before the service is looked up.
  tqtest::set_manager_administrators({"S-1-5-18"});
  RunResult r = deletes({"guarded"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "OpenSCManager() failed: 5: Access is denied.\n");
  EXPECT_TRUE(tqtest::service_key_exists("guarded"));
}

TEST(DeletesTool, AServiceThatKeepsItsAdministratorsOnly) {
  tqtest::TempRegistry reg;
  tqtest::add_service("guarded");
  // Here the manager still opens and the service itself refuses. The code is 5 in both cases, so
  // the call named in the message tells the two apart.
  tqtest::set_service_administrators("guarded", {"S-1-5-18"});
  RunResult r = deletes({"guarded"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "OpenService() failed: 5: Access is denied.\n");
  EXPECT_TRUE(tqtest::service_key_exists("guarded"));
}

TEST(DeletesTool, AServiceAlreadyMarkedByARunningProcess) {
  tqtest::TempRegistry reg;
  tqtest::add_service("busy");
  // The mark names this test process, which stays alive while the tool runs. The start time goes
  // with the pid because a pid can be used again by a later process.
  tqtest::mark_service("busy", (uint32_t)getpid(), tqtest::own_start_time());
  RunResult r = deletes({"busy"});
  EXPECT_EQ(r.status, 1);
  // Opening a marked service still works; the refusal comes from the delete call.
  EXPECT_EQ(r.out,
            "DeleteService() failed: 1072: The specified service has been marked for "
            "deletion.\n");
  EXPECT_TRUE(tqtest::service_key_exists("busy"));
}

TEST(DeletesTool, RemovesAServiceRegisteredWithQmreg) {
  tqtest::TempRegistry reg;
  std::string key = "HKLM\\System\\CurrentControlSet\\Services\\qm_listener";
  // The service is built from plain registry values, without the helper the other tests use, so
  // this checks that deletes accepts what qmreg writes.
  ASSERT_EQ(run_tool("qmreg", {"add", key, "/v", "Type", "/t", "REG_DWORD", "/d", "16"}).status, 0);
  ASSERT_EQ(run_tool("qmreg", {"add", key, "/v", "ImagePath", "/t", "REG_EXPAND_SZ", "/d",
                               "c:\\quelmara\\bin\\listener.exe"})
                .status,
            0);
  // Gives the service a key below its own, so the removal has to take a whole tree and not just
  // one key.
  ASSERT_EQ(run_tool("qmreg", {"add", key + "\\Parameters", "/v", "Port", "/d", "1526"}).status, 0);
  // The name is given in capitals, though the key was made in small letters.
  RunResult r = deletes({"QM_LISTENER"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(tqtest::service_key_exists("qm_listener"));
}

}  // namespace
