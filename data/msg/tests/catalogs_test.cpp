// Checks of the installed catalogs against their sources: every catalog is
// installed in the default locale's message directory, holds exactly the
// numbers its source declares, each one reachable by the library's block
// search, and the message table the tools load at start is complete.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/msg/tests/iem_reader.h"

namespace {

namespace fs = std::filesystem;

// Holds each .msg source against the .iem catalog of the same stem in the installed directory. The
// source side is scanned straight from the text by declared_numbers and the binary side goes
// through read_iem and lookup_by_blocks, so neither side uses the compiler's own code.
// home_catalog repeats the range map and tells in which catalog a number must stand. The tests
// only read, so the catalogs have to be installed before they run, and TQ_SOURCE_DIR and
// TQ_DIST_DIR must be defined when this is compiled.
const fs::path kSources = fs::path(TQ_SOURCE_DIR) / "data/msg/catalogs";
const fs::path kInstalled = fs::path(TQ_DIST_DIR) / "msg/en_us/0333";

// A file that cannot be opened gives an empty string, not an error; read_iem then refuses the
// empty image as a short header, and lookup_by_blocks answers -1229.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Numbers a source declares: every line that starts with a sign or a digit.
std::vector<int32_t> declared_numbers(const fs::path& source) {
  std::vector<int32_t> numbers;
  std::istringstream in(read_file(source));
  std::string line;
  while (std::getline(in, line)) {
    // Comments, blank lines and indented continuation strings fail this test, so an entry counts
    // once however many lines its text takes.
    if (line.empty() || !(line[0] == '-' || (line[0] >= '0' && line[0] <= '9'))) continue;
    // stol stops at the first character that is not part of the number: "-206 (s) ..." gives -206.
    numbers.push_back(static_cast<int32_t>(std::stol(line)));
  }
  return numbers;
}

std::vector<fs::path> sources() {
  std::vector<fs::path> list;
  for (const auto& e : fs::directory_iterator(kSources)) {
    if (e.path().extension() == ".msg") list.push_back(e.path());
  }
  // Directory iteration has no defined order; sorting makes runs and their failure output
  // repeatable.
  std::sort(list.begin(), list.end());
  return list;
}

std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::string s = read_file(p);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The map from number ranges to catalog files, as this system uses it.
std::string home_catalog(int32_t number) {
  static const struct {
    long low, high;
    const char* file;
  } rows[] = {{1, 79, "os.iem"},
              {100, 199, "isam.iem"},
              {200, 999, "sql.iem"},
              {1200, 1299, "values.iem"},
              {1800, 1999, "sqli.iem"},
              {5801, 5824, "sql.iem"},
              {5850, 5999, "sql.iem"},
              {9600, 9999, "sql.iem"},
              {14500, 14700, "css.iem"},
              {16200, 16299, "tqbulk.iem"},
              {19000, 19199, "tooltext.iem"},
              {19800, 19999, "sql.iem"},
              {21000, 21199, "dozovi.iem"},
              {21200, 21299, "tooltext.iem"},
              {23100, 23199, "cals.iem"},
              {25500, 25599, "netsrv.iem"},
              {25600, 25699, "nerm.iem"},
              {27000, 29999, "net.iem"},
              {32765, 32766, "os.iem"},
              {33500, 33599, "util.iem"},
              {42300, 42349, "tooltext.iem"}};
  // Ranges are stated as magnitudes, so a number and its negative share a catalog: -33501 is
  // looked up as 33501 and lands in util.iem.
  const long n = std::labs(static_cast<long>(number));
  // The rows do not overlap, so their order does not affect the result.
  for (const auto& r : rows) {
    if (r.low <= n && n <= r.high) return r.file;
  }
  // Numbers in no row, such as 0 or 80, belong to the default catalog.
  return "os.iem";
}

// This list is narrower than the map above: dozovi.iem and nerm.iem have rows there but are not
// required here.
TEST(InstalledCatalogs, EveryCatalogOfTheSystemIsInstalled) {
  for (const char* name :
       {"os.iem", "isam.iem", "sql.iem", "values.iem", "sqli.iem", "css.iem", "tqbulk.iem",
        "tooltext.iem", "cals.iem", "netsrv.iem", "net.iem", "util.iem"}) {
    EXPECT_TRUE(fs::exists(kInstalled / name)) << name;
    EXPECT_TRUE(fs::exists(kSources / (fs::path(name).stem().string() + ".msg"))) << name;
  }
}

TEST(InstalledCatalogs, EachHoldsExactlyTheDeclaredNumbers) {
  const auto list = sources();
  // With no sources the loop below would check nothing and the test would pass.
  ASSERT_FALSE(list.empty());
  for (const fs::path& src : list) {
    const std::string name = src.stem().string() + ".iem";
    SCOPED_TRACE(name);
    const fs::path installed = kInstalled / name;
    const std::vector<uint8_t> bytes = read_bytes(installed);
    tqmsgtest::IemCatalog cat;
    std::string error;
    ASSERT_TRUE(tqmsgtest::read_iem(bytes.data(), bytes.size(), cat, error)) << error;

    const std::vector<int32_t> declared = declared_numbers(src);
    std::set<int32_t> want(declared.begin(), declared.end());
    // The set drops repeats, so a smaller set means a repeated declaration.
    EXPECT_EQ(want.size(), declared.size()) << "a number is declared twice";
    std::set<int32_t> have;
    for (const auto& e : cat.entries) have.insert(e.number);
    // Comparing whole sets catches both a declared number that is missing and an installed one
    // that no source declares.
    EXPECT_EQ(have, want);

    bool needs_long_index = false;
    for (int32_t n : declared) {
      EXPECT_EQ(home_catalog(n), name) << n;
      // One number outside 16 bits, such as 42300 in tooltext.iem, forces the 32-bit index on the
      // whole catalog; otherwise the 16-bit kind is expected.
      if (n < -32768 || n > 32767) needs_long_index = true;
      std::string text;
      EXPECT_EQ(tqmsgtest::lookup_by_blocks(bytes.data(), bytes.size(), n, text), 0) << n;
    }
    EXPECT_EQ(cat.kind, needs_long_index ? 'i' : 'h');
  }
}

TEST(InstalledCatalogs, ToolMessageTableIsComplete) {
  std::vector<int32_t> table;
  for (int32_t n = 19000; n <= 19199; n++) table.push_back(n);
  for (int32_t n = 21200; n <= 21299; n++) table.push_back(n);
  for (int32_t n = 42300; n <= 42304; n++) table.push_back(n);
  table.push_back(42306);
  // 200 + 100 + 5 + 1 numbers; 42305 is deliberately absent from the list above, which jumps from
  // 42304 to 42306.
  ASSERT_EQ(table.size(), 306u);

  const std::vector<uint8_t> bytes = read_bytes(kInstalled / "tooltext.iem");
  tqmsgtest::IemCatalog cat;
  std::string error;
  ASSERT_TRUE(tqmsgtest::read_iem(bytes.data(), bytes.size(), cat, error)) << error;
  for (int32_t n : table) {
    std::string text;
    EXPECT_EQ(tqmsgtest::lookup_by_blocks(bytes.data(), bytes.size(), n, text), 0) << n;
  }
}

// The conversion letters of a printf format, "%%" skipped.
std::string conversions(const std::string& text) {
  std::string letters;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      i++;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && std::strchr("-+ #0123456789.*l", text[j]) != nullptr) j++;
    // A '%' with no letter after it yields '?', which matches neither "" nor "s" and so fails the
    // checks below.
    letters += j < text.size() ? text[j] : '?';
    // Leaves i on the conversion letter; the loop's own increment then steps past it.
    i = j;
  }
  return letters;
}

TEST(InstalledCatalogs, ErrorTextsTakeAtMostTheErrorParameter) {
  // Error texts are printed with sqlerrm as the only argument; secondary
  // codes (indexed access, OS) with none.  Only the tool catalogs and the
  // lookup's own two fallback texts take other arguments.
  for (const fs::path& src : sources()) {
    const std::string name = src.stem().string() + ".iem";
    if (name == "tooltext.iem" || name == "tqbulk.iem") continue;
    tqmsgtest::IemCatalog cat;
    std::string error;
    ASSERT_TRUE(tqmsgtest::read_iem_file((kInstalled / name).string(), cat, error)) << error;
    const bool secondary = name == "isam.iem" || name == "os.iem";
    for (const auto& e : cat.entries) {
      if (e.number == 32765 || e.number == 32766) continue;
      const std::string c = conversions(e.text);
      if (secondary) {
        EXPECT_EQ(c, "") << name << " " << e.number;
      } else {
        // One letter stands for one conversion, so a text with two %s gives "ss" and fails.
        EXPECT_TRUE(c.empty() || c == "s") << name << " " << e.number << ": " << c;
      }
    }
  }
}

TEST(InstalledCatalogs, LibraryBuiltInTableIsPresent) {
  struct {
    const char* file;
    int32_t number;
  } want[] = {{"os.iem", 32765},
              {"os.iem", 32766},
              {"values.iem", 1202},
              {"values.iem", 1203},
              {"values.iem", 1204}};
  for (const auto& w : want) {
    const std::vector<uint8_t> bytes = read_bytes(kInstalled / w.file);
    std::string text;
    EXPECT_EQ(tqmsgtest::lookup_by_blocks(bytes.data(), bytes.size(), w.number, text), 0)
        << w.number;
  }
}

}  // namespace
