// What a module configuration may make the tool load: the configuration
// file is opened without following links or blocking on a FIFO, and a
// library loads only by an absolute name from a file nobody else can change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "net/csm.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(CsmTrust, ConfigurationThatIsAFifoOrALinkIsRefusedAtOnce) {
  tqtest::TempDir dir("csmtrust");
  alarm(20);  // a blocking open would end the test here
  std::string fifo = (dir / "concsm.cfg").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  csm_config* cfg = nullptr;
  csm_status st{};
  EXPECT_EQ(csm_config_read(&cfg, fifo.c_str(), &st), -1);
  EXPECT_EQ(st.error, -14574);
  auto real = dir.write("real.cfg", "m(\"/lib/m.so\")\n");
  chmod(real.c_str(), 0644);
  std::string link = (dir / "link.cfg").string();
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  EXPECT_EQ(csm_config_read(&cfg, link.c_str(), &st), -1);
  EXPECT_EQ(cfg, nullptr);
  alarm(0);
}

TEST(CsmTrust, LibrariesLoadOnlyByAbsoluteNameFromFilesOnlyTheirOwnerCanChange) {
  tqtest::TempDir dir("csmtrust");
  std::filesystem::path copy = dir / "module.so";
  std::filesystem::copy_file(CSM_TEST_MODULE, copy);
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  csm_init_fn init = nullptr;
  ASSERT_EQ(csm_load_library(copy.c_str(), &init), 0);
  EXPECT_NE(init, nullptr);

  // A bare name would go through the loader's search path.
  std::string saved = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(csm_load_library("module.so", &init), -14503);
  EXPECT_EQ(csm_load_library("./module.so", &init), -14503);
  std::filesystem::current_path(saved);

  for (mode_t mode : {0775, 0757, 0777}) {
    ASSERT_EQ(chmod(copy.c_str(), mode), 0);
    EXPECT_EQ(csm_load_library(copy.c_str(), &init), -14503) << std::oct << mode;
    EXPECT_EQ(init, nullptr);
  }
  EXPECT_EQ(csm_load_library((dir / "missing.so").c_str(), &init), -14503);
}

}  // namespace
