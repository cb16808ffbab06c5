// A temporary installation tree: a private copy of the build's dist tree
// that a test may change freely.  While the object lives, QUELMARADIR names
// the copy.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tqtest {

class TempInstallTree {
 public:
  TempInstallTree();
  const std::filesystem::path& path() const { return dir_.path(); }
  std::string str() const { return dir_.str(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  std::filesystem::path write(const std::string& name, const std::string& content) const {
    return dir_.write(name, content);
  }

  // The tree the build assembled, which this one copies.
  static std::filesystem::path built_tree();

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace tqtest
