// A code set as the generator sees it: its registry name and number, its
// shortest and longest character, every character (byte sequence) with the
// Unicode value it stands for, and the way back from a Unicode value to
// the bytes that encode it.  Code sets are defined in src/codesets.txt.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace csxgen {

struct CsChar {
  std::string bytes;
  int32_t ucs = -1;  // -1: a byte of the code set with no Unicode value
};

struct Codeset {
  std::string name;     // registry name, as written in locale files
  unsigned number = 0;  // registry number
  int mb_min = 1, mb_max = 1;
  std::vector<std::string> provenance;                // lines for the files' headers
  std::vector<CsChar> chars;                          // ascending by bytes
  std::unordered_map<uint32_t, std::string> encoder;  // Unicode -> bytes
  // How the code set lays out JIS X 0208 and the half-width kana: "shift"
  // (Shift-JIS), "euc" (EUC-JP), or empty for a code set that is not JIS.
  std::string jis;

  // The bytes of a Unicode value; empty when the code set lacks it.
  std::string encode(uint32_t ucs) const;
  // Text (UTF-8 scalar values) in this code set; false when a value is missing.
  bool encode_text(const std::vector<uint32_t>& text, std::string& out) const;
};

// The JIS identity of a character of a JIS code set: "R" and the row and
// cell (1..94 each) of a JIS X 0208 character, "K" and the code (0xA1..0xDF)
// of a half-width kana; empty for any other character (ASCII, JIS X 0212,
// vendor rows beyond 94).
std::string jis_identity(const std::string& layout, const std::string& bytes);
// The bytes of a JIS identity in a layout; empty when it has none.
std::string jis_bytes(const std::string& layout, const std::string& identity);

// The cx_wchar value of a byte sequence: the bytes packed big-endian.
uint32_t wide_value(const std::string& bytes);

class Registry;

// Loads every code set named in src/codesets.txt.
std::map<std::string, std::shared_ptr<Codeset>> load_codesets(const std::string& src_dir,
                                                              const Registry& registry);

// The registry source: names and numbers in file order.
class Registry {
 public:
  void load(const std::string& src_dir);
  // 0xE000 when the name is not listed.
  unsigned number(const std::string& name) const;
  const std::vector<std::pair<std::string, unsigned>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, unsigned>> entries_;
};

}  // namespace csxgen
