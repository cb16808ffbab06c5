// tq_msgc: compiles one catalog source into its binary catalog.
//
//   tq_msgc SOURCE OUTPUT
//
// The catalog's file name is the output's (e.g. .../sql.iem), which decides
// the number ranges the source may use.  Every problem is reported with its
// source line; any problem fails the run and leaves no output file behind.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "data/msg/compiler/iem_write.h"
#include "data/msg/compiler/msg_check.h"
#include "data/msg/compiler/msg_source.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tq_msgc SOURCE OUTPUT\n");
    return 2;
  }
  const std::string source_path = argv[1];
  const fs::path output = argv[2];
  std::ifstream in(source_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tq_msgc: cannot read %s\n", source_path.c_str());
    return 1;
  }
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  tqmsg::MsgSource src = tqmsg::parse_msg_source(content, source_path);
  const std::string catalog = output.filename().string();
  for (const std::string& e : tqmsg::check_entries(src.entries, catalog, source_path)) {
    src.errors.push_back(e);
  }
  if (!src.errors.empty()) {
    for (const std::string& e : src.errors) std::fprintf(stderr, "%s\n", e.c_str());
    std::fprintf(stderr, "tq_msgc: %zu error(s); %s not written\n", src.errors.size(),
                 catalog.c_str());
    std::error_code ec;
    fs::remove(output, ec);
    return 1;
  }

  std::vector<uint8_t> image;
  std::string error;
  if (!tqmsg::build_iem(src.entries, tqmsg::choose_index_kind(src.entries), image, error)) {
    std::fprintf(stderr, "%s: %s\n", source_path.c_str(), error.c_str());
    return 1;
  }

  std::error_code ec;
  if (output.has_parent_path()) fs::create_directories(output.parent_path(), ec);
  const fs::path temp = output.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "tq_msgc: cannot write %s\n", temp.c_str());
      fs::remove(temp, ec);
      return 1;
    }
  }
  fs::rename(temp, output, ec);
  if (ec) {
    std::fprintf(stderr, "tq_msgc: cannot rename %s: %s\n", temp.c_str(), ec.message().c_str());
    fs::remove(temp, ec);
    return 1;
  }
  return 0;
}
