// Loading code sets and the registry source: see codeset.h.
#include "data/csx/gen/codeset.h"

#include <algorithm>
#include <cctype>

#include "data/csx/gen/source_text.h"

namespace csxgen {

// Builds Codeset objects from a registry and a list of definitions, and converts between Unicode
// values, code-set bytes and JIS identities. Registry::load must run before load_codesets, which
// takes each code set's number from the registry and rejects a name it lacks. The kind on a
// definition line picks the loader; the loaders set the byte-length limits and pass their
// characters through add, which fills chars and the encoder. Encoding reads the encoder alone, so
// a character that is only in chars can be decoded but not produced.
std::string Codeset::encode(uint32_t ucs) const {
  auto it = encoder.find(ucs);
  return it == encoder.end() ? std::string() : it->second;
}

// On false, out still holds the bytes converted before the missing value, so callers must test the
// result first. An empty text succeeds with empty output.
bool Codeset::encode_text(const std::vector<uint32_t>& text, std::string& out) const {
  out.clear();
  for (uint32_t c : text) {
    std::string b = encode(c);
    if (b.empty()) return false;
    out += b;
  }
  return true;
}

std::string jis_identity(const std::string& layout, const std::string& bytes) {
  auto b = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
  if (layout == "shift") {
    if (bytes.size() == 1 && b(0) >= 0xA1 && b(0) <= 0xDF) return std::string("K") + bytes;
    if (bytes.size() != 2) return std::string();
    unsigned s1 = b(0), s2 = b(1);
    // Lead bytes stop at 0xEF because that one covers rows 93 and 94; 0xF0 would already give row
    // 95.
    if (!((s1 >= 0x81 && s1 <= 0x9F) || (s1 >= 0xE0 && s1 <= 0xEF))) return std::string();
    if (s2 < 0x40 || s2 > 0xFC || s2 == 0x7F) return std::string();
    // Each lead byte covers two rows, and the trail byte tells which: below 0x9F the odd row, from
    // 0x9F the even one. Bytes 88 9F give (0x88 - 0x81) * 2 + 1 = 15, then row 16, cell 1.
    unsigned row = (s1 <= 0x9F ? s1 - 0x81 : s1 - 0xC1) * 2 + 1;
    unsigned cell;
    if (s2 >= 0x9F) {
      row++;
      cell = s2 - 0x9E;
    } else {
      // Trail byte 0x7F is unused, so the offset grows by one after it: 0x7E is cell 63 and 0x80
      // is cell 64.
      cell = s2 - (s2 >= 0x80 ? 0x40 : 0x3F);
    }
    return std::string{'R', static_cast<char>(row), static_cast<char>(cell)};
  }
  if (layout == "euc") {
    // Must precede the two-byte test below, which would reject the lead byte 0x8E as smaller than
    // 0xA1.
    if (bytes.size() == 2 && b(0) == 0x8E && b(1) >= 0xA1 && b(1) <= 0xDF)
      return std::string("K") + bytes.substr(1);
    if (bytes.size() != 2 || b(0) < 0xA1 || b(0) > 0xFE || b(1) < 0xA1 || b(1) > 0xFE)
      return std::string();
    return std::string{'R', static_cast<char>(b(0) - 0xA0), static_cast<char>(b(1) - 0xA0)};
  }
  return std::string();
}

std::string jis_bytes(const std::string& layout, const std::string& id) {
  if (id.empty()) return std::string();
  // A kana identity has only two bytes, so it has to be handled before id[2] is read.
  if (id[0] == 'K')
    return layout == "shift" ? id.substr(1)
           : layout == "euc" ? "\x8E" + id.substr(1)
                             : std::string();
  unsigned row = static_cast<unsigned char>(id[1]), cell = static_cast<unsigned char>(id[2]);
  if (layout == "euc")
    return std::string{static_cast<char>(row + 0xA0), static_cast<char>(cell + 0xA0)};
  if (layout != "shift") return std::string();
  // The inverse of the arithmetic in jis_identity. Row 16, cell 1 gives 17 / 2 + 0x80 = 0x88 and 1
  // + 0x9E = 0x9F; from row 63 on, the lead bytes continue at 0xE0.
  unsigned s1 = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
  unsigned s2 = row % 2 ? cell + (cell <= 63 ? 0x3F : 0x40) : cell + 0x9E;
  return std::string{static_cast<char>(s1), static_cast<char>(s2)};
}

// Sequences of up to four bytes fit. The length is not kept: 00 41 and 41 both give 0x41.
uint32_t wide_value(const std::string& bytes) {
  uint32_t v = 0;
  for (unsigned char b : bytes) v = (v << 8) | b;
  return v;
}

static std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void Registry::load(const std::string& dir) {
  for (const auto& line : read_source(dir + "/registry.txt")) {
    if (line.tokens.size() != 2) line.fail("expected: name number");
    if (line.tokens[0].size() > 21) line.fail("name longer than 21 characters");
    unsigned long n = parse_number(line, line.tokens[1]);
    // 0xE000 is what number() returns for an unlisted name, so an entry with that number could not
    // be told from a missing one.
    if (n > 0xFFFF || n == 0xE000) line.fail("number out of range");
    entries_.emplace_back(line.tokens[0], static_cast<unsigned>(n));
  }
}

// Compares without regard to case; when names differ only in case, the first in file order wins.
unsigned Registry::number(const std::string& name) const {
  std::string n = lower(name);
  for (const auto& [k, v] : entries_)
    if (lower(k) == n) return v;
  return 0xE000;
}

namespace {

void add(Codeset& cs, std::string bytes, int32_t ucs, bool encodes) {
  // emplace keeps the first sequence added for a Unicode value, so the order of calls decides
  // which of several duplicates is used for encoding. The copy into the encoder must come before
  // bytes is moved away below.
  if (encodes && ucs >= 0) cs.encoder.emplace(static_cast<uint32_t>(ucs), bytes);
  cs.chars.push_back({std::move(bytes), ucs});
}

std::string hex_bytes(const SourceLine& line, const std::string& t) {
  if (t.empty() || t.size() % 2 || t.size() > 8) line.fail("bad byte sequence " + t);
  std::string out;
  for (size_t i = 0; i < t.size(); i += 2)
    out += static_cast<char>(parse_number(line, t.substr(i, 2), 16));
  return out;
}

// A table of byte sequences and Unicode values (see csx_import).
void load_table(Codeset& cs, const std::string& path, bool single) {
  // The map both detects repeated sequences and sorts them by unsigned byte value, which gives
  // chars its ascending order.
  std::map<std::string, std::pair<int32_t, bool>> rows;
  for (const auto& line : read_source(path)) {
    if (line.tokens.size() < 2 || line.tokens[1].rfind("U+", 0) != 0)
      line.fail("expected: bytes U+XXXX [<]");
    std::string b = hex_bytes(line, line.tokens[0]);
    int32_t u = static_cast<int32_t>(parse_number(line, line.tokens[1].substr(2), 16));
    // A third token "<" marks a one-way row: the bytes have this Unicode value, but the value is
    // not encoded back to them.
    bool encodes = line.tokens.size() < 3 || line.tokens[2] != "<";
    if (!rows.emplace(b, std::make_pair(u, encodes)).second) line.fail("sequence listed twice");
  }
  if (single) {
    // Every byte is a character of a single-byte code set; bytes without a
    // Unicode value have no class and no conversion.
    for (int b = 0; b < 256; ++b) {
      std::string s(1, static_cast<char>(b));
      auto it = rows.find(s);
      if (it == rows.end()) add(cs, s, -1, false);
      else add(cs, s, it->second.first, it->second.second);
    }
    cs.mb_min = cs.mb_max = 1;
    return;
  }
  // The limits start reversed so that the first row sets both; 4 is the longest sequence hex_bytes
  // accepts.
  cs.mb_min = 4;
  cs.mb_max = 0;
  for (auto& [b, v] : rows) {
    cs.mb_min = std::min<int>(cs.mb_min, static_cast<int>(b.size()));
    cs.mb_max = std::max<int>(cs.mb_max, static_cast<int>(b.size()));
    add(cs, b, v.first, v.second);
  }
}

void load_utf8(Codeset& cs) {
  cs.mb_min = 1;
  cs.mb_max = 4;
  cs.chars.reserve(0x110000);
  for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values and have no UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    add(cs, utf8_encode(c), static_cast<int32_t>(c), true);
  }
  // utf8_encode's order is the byte order already.
}

// A fixed two-byte code set of the given Unicode ranges (big-endian units).
void load_ucs2(Codeset& cs, const SourceLine& line) {
  cs.mb_min = cs.mb_max = 2;
  std::vector<uint32_t> values;
  // The first three tokens are name, kind and source, so the ranges start at the fourth.
  for (size_t i = 3; i < line.tokens.size(); ++i) {
    const std::string& r = line.tokens[i];
    size_t dash = r.find('-');
    if (dash == std::string::npos) line.fail("expected ranges XXXX-YYYY");
    unsigned long a = parse_number(line, r.substr(0, dash), 16),
                  z = parse_number(line, r.substr(dash + 1), 16);
    if (a > z || z > 0xFFFF) line.fail("bad range " + r);
    for (unsigned long c = a; c <= z; ++c)
      if (c < 0xD800 || c > 0xDFFF) values.push_back(static_cast<uint32_t>(c));
  }
  // Ranges may overlap or come in any order. Sorting and removing repeats lists each value once,
  // and since the units are big-endian, numeric order is also byte order.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  for (uint32_t c : values) {
    std::string b{static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
    add(cs, b, static_cast<int32_t>(c), true);
  }
}

}  // namespace

std::map<std::string, std::shared_ptr<Codeset>> load_codesets(const std::string& dir,
                                                              const Registry& reg) {
  std::map<std::string, std::shared_ptr<Codeset>> out;
  for (const auto& line : read_source(dir + "/codesets.txt")) {
    if (line.tokens.size() < 3) line.fail("expected: name kind source provenance");
    auto cs = std::make_shared<Codeset>();
    cs->name = line.tokens[0];
    cs->number = reg.number(cs->name);
    if (cs->number == 0xE000) line.fail("code set " + cs->name + " is not in the registry");
    const std::string& kind = line.tokens[1];
    if (kind == "single" || kind == "table") {
      load_table(*cs, dir + "/" + line.tokens[2], kind == "single");
      for (size_t i = 3; i < line.tokens.size(); ++i) {
        const std::string& t = line.tokens[i];
        if (t == "jis=shift" || t == "jis=euc") cs->jis = t.substr(4);
        else line.fail("unknown attribute " + t);
      }
      cs->provenance.push_back("characters of " + cs->name + " from data/csx/src/" +
                               line.tokens[2]);
      // The table's own origin line ("Imported by ...") travels along.
      std::string text = read_file(dir + "/" + line.tokens[2]);
      // The copied text starts after "# " and ends before the newline; on a last line without one,
      // the length is huge and substr stops at the end of the text.
      size_t at = text.find("# Imported by ");
      if (at != std::string::npos)
        cs->provenance.push_back(text.substr(at + 2, text.find('\n', at) - at - 2));
    } else if (kind == "utf8") {
      load_utf8(*cs);
      cs->provenance.push_back("characters of " + cs->name +
                               ": UTF-8 of every Unicode scalar value");
    } else if (kind == "ucs2") {
      load_ucs2(*cs, line);
      cs->provenance.push_back("characters of " + cs->name +
                               ": two-byte big-endian Unicode units of listed ranges");
    } else {
      line.fail("unknown code-set kind " + kind);
    }
    if (!out.emplace(cs->name, cs).second) line.fail("code set defined twice");
  }
  return out;
}

}  // namespace csxgen
