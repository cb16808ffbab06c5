// Gives a temporary installation tree the locale and code-set data of the
// built tree (a link to its csx directory), so that the client locale can
// be set up under it.
#pragma once

#include <filesystem>
#include <system_error>

namespace tqtest {

inline void link_locale_data(const std::filesystem::path& tree) {
  std::filesystem::path data = std::filesystem::path(TQ_DIST_DIR) / "csx";
  std::error_code ec;
  if (std::filesystem::exists(data, ec) && !std::filesystem::exists(tree / "csx", ec)) {
    std::filesystem::create_directories(tree, ec);
    std::filesystem::create_directory_symlink(data, tree / "csx", ec);
  }
}

}  // namespace tqtest
