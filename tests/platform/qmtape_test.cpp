// qmtape driven as a user drives it: a drive created with its settings,
// changed, media loaded, listed and erased.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/tape_config.h"
#include "tests/support/run_tool.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using QmtapeRun = tqtest::ToolRun;

QmtapeRun qmtape(const std::vector<std::string>& args) {
  return tqtest::run_dist_tool("qmtape", args);
}

TEST(Qmtape, CreatesChangesLoadsListsAndErases) {
  tqtest::TempDir root("qmtape");
  // The test makes neither sub nor tapes, so create has to build the whole path.
  tqtest::ScopedEnv env("QUELMARA_TAPE_DIR", (root / "sub/tapes").string());
  QmtapeRun r = qmtape({"create", "3", "max_block_size=65536", "capacity=1024000", "media=4"});
  ASSERT_EQ(r.status, 0) << r.err;
  pf_tape_config cfg;
  {
    // The settings are checked through the library's own parser, which shows that the tool writes
    // a file the library can read.
    std::string text = tqtest::TempDir::read(root / "sub/tapes/3/drive.cfg");
    ASSERT_EQ(pf_tape_config_parse(text.data(), text.size(), &cfg), 0);
  }
  EXPECT_EQ(cfg.max_block_size, 65536u);
  EXPECT_EQ(cfg.capacity, 1024000);
  EXPECT_EQ(cfg.media, 4);
  EXPECT_EQ(qmtape({"create", "3"}).status, 1) << "an existing drive is not created again";

  ASSERT_EQ(qmtape({"set", "3", "write_protect=yes", "autoload=no"}).status, 0);
  ASSERT_EQ(qmtape({"load", "3", "2"}).status, 0);
  // The drive has media=4, so medium 5 does not exist.
  EXPECT_EQ(qmtape({"load", "3", "5"}).status, 1);
  EXPECT_EQ(qmtape({"set", "3", "colour=red"}).status, 1);
  // Medium 2 is loaded at this point, so shrinking the drive to one medium is refused.
  EXPECT_EQ(qmtape({"set", "3", "media=1"}).status, 1) << "medium 2 would be outside";

  {
    std::ofstream f((root / "sub/tapes/3/medium.002").string(), std::ios::binary);
    // The text up to the newline is what show must print for this medium; the two bytes after it
    // stand for binary content.
    f << "DB 1 | 65536 1024000\n\x01\x02";
  }
  r = qmtape({"show", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("write_protect = yes"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("* medium.002"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("DB 1 | 65536 1024000"), std::string::npos) << r.out;
  // Nothing was written to medium 1, yet it is listed, as empty and blank.
  EXPECT_NE(r.out.find("medium.001             0 bytes  (blank)"), std::string::npos) << r.out;

  ASSERT_EQ(qmtape({"erase", "3", "2"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(root / "sub/tapes/3/medium.002"));
  ASSERT_EQ(qmtape({"unload", "3"}).status, 0);
  // Unloading is recorded in the settings file as medium 0, so 0 means that no medium is loaded.
  std::string text = tqtest::TempDir::read(root / "sub/tapes/3/drive.cfg");
  EXPECT_NE(text.find("medium = 0"), std::string::npos);

  EXPECT_EQ(qmtape({"show", "4"}).status, 1) << "no such drive";
  // Status 2 marks a command line that makes no sense, such as a unit that is not a number; status
  // 1 marks a proper request that failed.
  EXPECT_EQ(qmtape({"show", "x"}).status, 2);
  EXPECT_EQ(qmtape({}).status, 2);
}

TEST(Qmtape, RefusedSettingsLeaveNoDriveBehind) {
  tqtest::TempDir root("qmtape");
  tqtest::ScopedEnv env("QUELMARA_TAPE_DIR", (root / "tapes").string());
  // In turn: an unknown setting, a setting without a value, the same setting twice, and a negative
  // capacity.
  const std::vector<std::vector<std::string>> refused = {
      {"create", "5", "colour=red"},
      {"create", "5", "max_block_size"},
      {"create", "5", "media=1", "media=2"},
      {"create", "5", "capacity=-3"},
  };
  for (const auto& args : refused) {
    QmtapeRun r = qmtape(args);
    EXPECT_EQ(r.status, 1) << args.back();
    // A drive directory left by a refused create would make the unit look taken, and the last
    // create below would then fail.
    EXPECT_FALSE(std::filesystem::exists(root / "tapes/5")) << args.back();
    EXPECT_EQ(qmtape({"show", "5"}).status, 1) << "no drive after " << args.back();
  }
  ASSERT_EQ(qmtape({"create", "5", "media=2"}).status, 0) << "the unit is still free";
}

}  // namespace
