// Tests of where the association layer finds the module configuration and
// of loading it once and freeing it.
#include "net/csm.h"

#include "net/asf_service.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CsmConfigUse, ExplicitFileNameWinsEvenWithoutInstallDirectory) {
  tqtest::ScopedEnv env;
  // The file need not exist, because only its name is worked out here.
  env.unset("QUELMARADIR").set("QUELMARACONCSMCFG", "/some/where/csm.cfg");
  char name[256];
  ASSERT_EQ(csm_config_file_name(name, sizeof name), 0);
  EXPECT_STREQ(name, "/some/where/csm.cfg");
}

TEST(CsmConfigUse, InstallDirectoryGivesTheDefaultName) {
  tqtest::ScopedEnv env;
  env.unset("QUELMARACONCSMCFG").set("QUELMARADIR", "/opt/qm");
  char name[256];
  ASSERT_EQ(csm_config_file_name(name, sizeof name), 0);
  EXPECT_STREQ(name, "/opt/qm/etc/concsm.cfg");
  char small[8];
  // The name has 22 characters plus its terminator, so 8 bytes cannot hold it; the call fails
  // rather than give a shortened path.
  EXPECT_EQ(csm_config_file_name(small, sizeof small), -1);
}

TEST(CsmConfigUse, UnsetInstallDirectoryFallsToItsBuiltInDefault) {
  tqtest::ScopedEnv env;
  env.unset("QUELMARACONCSMCFG").unset("QUELMARADIR");
  char name[256];
  ASSERT_EQ(csm_config_file_name(name, sizeof name), 0);
  EXPECT_STREQ(name, "/usr/quelmara/etc/concsm.cfg");
}

TEST(CsmConfigUse, LoadsOnceAndUnloads) {
  tqtest::TempDir dir{"csmcfg"};
  std::string file = dir.write("concsm.cfg", "m(\"/lib/m.so\", \"g\")\n").string();
  tqtest::ScopedEnv env("QUELMARACONCSMCFG", file);
  asf_service_block sb{};
  ASSERT_EQ(csm_config_ensure(&sb), 0) << sb.text;
  csm_config* first = csm_config_current();
  EXPECT_TRUE(csm_config_loaded());
  ASSERT_EQ(csm_config_ensure(&sb), 0);
  // The same object as before shows that the second call did not load the file again.
  EXPECT_EQ(csm_config_current(), first);
  EXPECT_EQ(csm_config_unload(&sb), 0);
  EXPECT_FALSE(csm_config_loaded());
  // Unloading with nothing loaded also succeeds, so a cleanup may call it without checking first.
  EXPECT_EQ(csm_config_unload(&sb), 0);
}

TEST(CsmConfigUse, FailureIsCopiedIntoTheServiceBlock) {
  tqtest::TempDir dir{"csmcfg"};
  // The directory is new and nothing has been written to it yet, so this file is missing.
  tqtest::ScopedEnv env("QUELMARACONCSMCFG", (dir.path() / "absent.cfg").string());
  asf_service_block sb{};
  EXPECT_EQ(csm_config_ensure(&sb), -1);
  EXPECT_EQ(sb.status, -14574);
  EXPECT_NE(std::string(sb.text).find("absent.cfg"), std::string::npos) << sb.text;
  EXPECT_FALSE(csm_config_loaded());
  std::string bad = dir.write("bad.cfg", "x y z\n").string();
  env.set("QUELMARACONCSMCFG", bad);
  // The failed load left nothing behind, so this call looks up the name again and reads the new
  // file. A malformed line gives a different code from a missing file.
  EXPECT_EQ(csm_config_ensure(&sb), -1);
  EXPECT_EQ(sb.status, -14583);
}

}  // namespace

TEST(CsmConfigUse, NoPlaceForAConfigurationIsReported) {
  tqtest::ScopedEnv env;
  env.unset("QUELMARACONCSMCFG").set("QUELMARADIR", "");
  char name[256];
  // 1 means that no place for the file is known, as opposed to -1 for a buffer that is too small.
  // If a default directory applies, the case cannot arise and the test is skipped.
  if (csm_config_file_name(name, sizeof name) != 1) GTEST_SKIP() << "a default directory applies";
  asf_service_block sb{};
  EXPECT_EQ(csm_config_ensure(&sb), -1);
  EXPECT_EQ(sb.status, CSM_E_NO_CONFIG);
  // The text names the variable that would have to be set.
  EXPECT_STREQ(sb.text, "QUELMARADIR");
}
