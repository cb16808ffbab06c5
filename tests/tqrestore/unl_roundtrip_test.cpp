// Round trips: rows written in the export's unload format (a writer kept
// here, byte for byte by the format's rules) read back to the same values,
// with and without hex escapes, with LF and with CR LF record ends, in a
// single-byte and a two-byte code set.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "tests/tqrestore/reader_fixture.h"
#include "tests/support/twobyte_imp_chars.h"

using namespace imptest;

namespace {

const char* const kHex = "0123456789ABCDEF";

// Character length in the code set of the test (1 in the single-byte one).
int clen(const std::string& s, size_t i, bool twobyte) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (!twobyte || b < 0x80) return 1;
  return 2;
}

bool printable(unsigned char b) { return b >= 0x20 && b < 0x7f; }

// A CHAR or VARCHAR value as the writer puts it out.
std::string write_char(const std::string& v, bool varchar, bool hex, bool twobyte) {
  if (v.empty()) return varchar ? "\\ " : " ";
  std::string out;
  for (size_t i = 0; i < v.size();) {
    unsigned char b = static_cast<unsigned char>(v[i]);
    if (b == '|' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
      i++;
    } else if (b == '\n' && !hex) {
      out += "\\\n";
      i++;
    } else if (b >= 0x80 && twobyte) {
      out += v.substr(i, 2);
      i += 2;
    } else if (hex && !printable(b)) {
      out += '\\';
      out += kHex[b >> 4];
      out += kHex[b & 15];
      i++;
    } else {
      out += static_cast<char>(b);
      i++;
    }
  }
  return out;
}

std::string write_text(const std::string& v, bool twobyte) {
  std::string out;
  for (size_t i = 0; i < v.size();) {
    int n = clen(v, i, twobyte);
    char b = v[i];
    if (b == '|' || b == '\\' || b == '\n') out += '\\';
    out += v.substr(i, static_cast<size_t>(n));
    i += static_cast<size_t>(n);
  }
  return out;
}

std::string write_byte(const std::string& v) {
  std::string out;
  for (unsigned char b : v) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

struct Value {
  bool null;
  std::string v;
};

std::string random_value(std::mt19937& rng, Kind k, bool hex, bool twobyte) {
  static const std::string plain = "ab|\\\n ;x";
  int n = static_cast<int>(rng() % 12);
  std::string s;
  for (int i = 0; i < n; i++) {
    if (k == BYTE) {
      s += static_cast<char>(rng() % 256);
      continue;
    }
    unsigned r = rng() % 10;
    if (twobyte && r == 0) {
      s += '\xa4';
      s += "|\\\xa2"[rng() % 3];  // trail bytes that look like delimiter and escape
    } else if (hex && r == 1 && k != TEXT) {
      s += static_cast<char>(1 + rng() % 31);  // control bytes go out as hex
    } else {
      s += plain[rng() % plain.size()];
    }
  }
  if (k == CHAR) {
    while (!s.empty() && s.back() == ' ') s.pop_back();  // CHAR text loses its trailing blanks
    if (s.empty()) s = "c";
  }
  return s;
}

struct Mode {
  bool hex;
  bool crlf;
  bool twobyte;
};
// Test names and listings show the case's name, not its bytes.
void PrintTo(const Mode& c, std::ostream* os) {
  *os << (c.hex ? "hex" : "plain") << (c.crlf ? " crlf" : " lf")
      << (c.twobyte ? " two-byte" : " one-byte");
}

class RoundTrip : public ReaderTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(RoundTrip, RowsReadBackAsWritten) {
  Mode m = GetParam();
  if (m.twobyte) imp_set_char_ops(tq_test_twobyte_chars());
  unl_rd.hex_escapes = m.hex;
  std::mt19937 rng(12345 + m.hex * 2 + m.crlf * 4 + m.twobyte * 8);
  const std::vector<Kind> kinds = {CHAR, VARCHAR, BYTE, TEXT, VARCHAR};
  const int rows = 200;
  std::vector<std::vector<Value>> want;
  std::string data;
  for (int r = 0; r < rows; r++) {
    std::vector<Value> row;
    for (Kind k : kinds) {
      bool null = rng() % 7 == 0;
      Value v{null, null ? "" : random_value(rng, k, m.hex, m.twobyte)};
      if (k != VARCHAR && !null && v.v.empty()) v.null = true;  // an empty BYTE or TEXT is NULL
      if (!v.null) {
        if (k == CHAR || k == VARCHAR) data += write_char(v.v, k == VARCHAR, m.hex, m.twobyte);
        if (k == TEXT) data += write_text(v.v, m.twobyte);
        if (k == BYTE) data += write_byte(v.v);
      }
      data += '|';
      row.push_back(v);
    }
    data += '\n';
    want.push_back(row);
  }
  if (m.crlf) {  // a disk file written in text mode on the original platform
    std::string crlf;
    for (char c : data) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    data = crlf;
  }
  std::vector<RowResult> got = read_rows(data, kinds, rows);
  for (int r = 0; r < rows; r++) {
    ASSERT_EQ(got[r].rc, 0) << "row " << r;
    EXPECT_TRUE(got[r].newline) << "row " << r;
    for (size_t i = 0; i < kinds.size(); i++) {
      const Value& w = want[r][i];
      EXPECT_EQ(got[r].fields[i].ind, w.null ? -1 : 0) << "row " << r << " field " << i;
      if (!w.null) {
        EXPECT_EQ(got[r].fields[i].value, w.v) << "row " << r << " field " << i;
      }
    }
  }
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(sql_errors.empty());
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));  // every temp file was removed
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundTrip,
                         ::testing::Values(Mode{false, false, false}, Mode{true, false, false},
                                           Mode{false, true, false}, Mode{true, true, false},
                                           Mode{false, false, true}, Mode{true, true, true}),
                         [](const auto& info) {
                           const Mode& m = info.param;
                           return std::string(m.hex ? "hex" : "plain") +
                                  (m.crlf ? "_crlf" : "_lf") +
                                  (m.twobyte ? "_twobyte" : "_onebyte");
                         });

TEST_F(ReaderTest, WriterExampleBytesReadBack) {
  // The format's own example: 7, NULL and a|b.
  RowResult r = read_one(std::string("7||a\\|b|\n"), {CHAR, CHAR, VARCHAR});
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.fields[0].value, "7");
  EXPECT_EQ(r.fields[1].ind, -1);
  EXPECT_EQ(r.fields[2].value, "a|b");
}

}  // namespace
