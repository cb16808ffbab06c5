// A scoped temporary directory: created empty under $TMPDIR (or /tmp) and
// removed with everything in it when the object goes out of scope.
#pragma once

#include <filesystem>
#include <string>

namespace tqtest {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "tqtest");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Path of a name inside the directory.
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Writes a file (creating parent directories) and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& content) const;
  // Reads a whole file; an unreadable file is a test failure.
  static std::string read(const std::filesystem::path& file);

 private:
  std::filesystem::path path_;
};

}  // namespace tqtest
