/*
 * Fills the temporary directory first and sets QUELMARADIR last, so a failed copy throws before
 * the variable changes.
 */
#include "tests/support/install_tree.h"

#include <stdexcept>

namespace tqtest {

std::filesystem::path TempInstallTree::built_tree() { return TQ_DIST_DIR; }

TempInstallTree::TempInstallTree() : dir_("tqdist") {
  // Symbolic links are copied as links, not as their targets.
  std::filesystem::copy(
      built_tree(), dir_.path(),
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  env_.set("QUELMARADIR", dir_.str());
}

}  // namespace tqtest
