// Tests of the test-support library itself.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tests/support/install_tree.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

using tqtest::ScopedEnv;
using tqtest::TempDir;
using tqtest::TempInstallTree;

TEST(TempDir, IsCreatedEmptyAndRemovedWithItsContents) {
  // Lives outside the inner scope, so the path can still be checked once the directory object is
  // gone.
  std::filesystem::path kept;
  {
    TempDir d;
    kept = d.path();
    ASSERT_TRUE(std::filesystem::is_directory(kept));
    EXPECT_TRUE(std::filesystem::is_empty(kept));
    auto f = d.write("sub/dir/file.txt", "abc\n");
    EXPECT_EQ(TempDir::read(f), "abc\n");
    std::filesystem::create_directory(d / "ro");
    // A subdirectory that its owner can neither write nor enter, to show that the removal also
    // copes with restricted permissions.
    std::filesystem::permissions(d / "ro", std::filesystem::perms::owner_read);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempDir, TwoDirectoriesNeverShareAPath) {
  TempDir a, b;
  EXPECT_NE(a.path(), b.path());
}

TEST(ScopedEnv, SetAndUnsetAreRestoredInReverseOrder) {
  ::setenv("TQ_HARNESS_A", "original", 1);
  ::unsetenv("TQ_HARNESS_B");
  {
    ScopedEnv env;
    // One variable is set twice on purpose. Undoing the changes newest first ends at "original";
    // oldest first would end at a later value. The other starts out unset, so it must be removed
    // again, not set to something empty.
    env.set("TQ_HARNESS_A", "first").set("TQ_HARNESS_A", "second").set("TQ_HARNESS_B", "x");
    EXPECT_STREQ(::getenv("TQ_HARNESS_A"), "second");
    EXPECT_STREQ(::getenv("TQ_HARNESS_B"), "x");
    env.unset("TQ_HARNESS_A");
    EXPECT_EQ(::getenv("TQ_HARNESS_A"), nullptr);
  }
  EXPECT_STREQ(::getenv("TQ_HARNESS_A"), "original");
  EXPECT_EQ(::getenv("TQ_HARNESS_B"), nullptr);
  ::unsetenv("TQ_HARNESS_A");
}

TEST(TempInstallTree, CopiesTheBuiltTreeAndNamesItInQuelmaradir) {
  // A std::string must not be built from a null pointer, so an unset variable is read as an empty
  // text before and after.
  std::string before = ::getenv("QUELMARADIR") ? ::getenv("QUELMARADIR") : "";
  {
    TempInstallTree tree;
    EXPECT_STREQ(::getenv("QUELMARADIR"), tree.str().c_str());
    EXPECT_TRUE(std::filesystem::exists(tree / "etc/quelmara.rc"));
    // Overwrites the file in the copy. Had the tree been linked instead of copied, the change
    // would show in the built tree.
    tree.write("etc/quelmara.rc", "DBDATE MDY4/\n");
    // The built tree itself is untouched.
    EXPECT_NE(TempDir::read(TempInstallTree::built_tree() / "etc/quelmara.rc"), "DBDATE MDY4/\n");
  }
  std::string after = ::getenv("QUELMARADIR") ? ::getenv("QUELMARADIR") : "";
  EXPECT_EQ(before, after);
}

TEST(TestEnvironment, EveryTestGetsTheInstallationTreeAndAPrivateRegistry) {
  const char* dir = ::getenv("QUELMARADIR");
  const char* reg = ::getenv("QUELMARA_REGISTRY");
  const char* bin = ::getenv("TQ_DIST_BIN");
  // These stop the test before a null pointer reaches a std::string below. The values come from
  // outside the test; the expected paths are fixed at build time.
  ASSERT_NE(dir, nullptr);
  ASSERT_NE(reg, nullptr);
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(std::string(dir), TQ_DIST_DIR);
  EXPECT_EQ(std::string(bin), std::string(TQ_DIST_DIR) + "/bin");
  EXPECT_EQ(std::string(reg), std::string(TQ_BINARY_DIR) + "/test-registry");
}
