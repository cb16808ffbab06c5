// Helpers of the data tests: see csx_test_util.h.
#include "data/csx/tests/csx_test_util.h"

#include <algorithm>
#include <filesystem>

namespace csxtest {

// Gives the data tests their directories, taken from build-time macros, and small helpers that
// list files, parse them and read map values.
std::string dist_csx() { return std::string(TQ_DIST_DIR) + "/csx"; }
std::string fixtures_root() { return std::string(TQ_BINARY_DIR) + "/fixtures/csx"; }
std::string source_dir() { return std::string(TQ_SOURCE_DIR) + "/data/csx/src"; }

std::vector<std::string> files_below(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      out.push_back(std::filesystem::relative(e.path(), dir).generic_string());
  // Directory iteration has no fixed order, so sorting keeps test runs and their output the same
  // everywhere.
  std::sort(out.begin(), out.end());
  return out;
}

csxcheck::Lco load_lco(const std::string& path) {
  return csxcheck::parse_lco(csxcheck::read_file(path));
}
csxcheck::Cvo load_cvo(const std::string& path) {
  return csxcheck::parse_cvo(csxcheck::read_file(path));
}

unsigned value16(const csxcheck::Map& m, const std::string& bytes) {
  size_t len = 0;
  const std::string& v = m.lookup(bytes, &len);
  // Without the casts, a byte above 7F could be negative where char is signed and spoil the
  // result.
  return (static_cast<unsigned char>(v[0]) << 8) | static_cast<unsigned char>(v[1]);
}

}  // namespace csxtest
