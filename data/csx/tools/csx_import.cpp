// csx_import: refreshes the character tables under data/csx/src from this
// machine's C library (its iconv converters and the C.UTF-8 ctype tables).
// It is run by hand (target csx_import), never by the build: the tables it
// writes are committed, so the build does not depend on the machine's
// locales or converters.  Output is deterministic for a given C library.
//
//   csx_import <src-dir>
//
// Writes unicode/ctype.txt (class ranges), unicode/case.txt (case pairs)
// and charsets/<name>.txt (byte sequences to Unicode scalar values).
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <gnu/libc-version.h>
#include <iconv.h>
#include <map>
#include <string>
#include <vector>

namespace {

// Set by main before the writers run, and printed in the header of each table so that a table
// names the C library it came from.
std::string g_glibc;

// Ends the program when the file cannot be opened, so callers use the result without a test.
// Tables finished before that point stay on disk.
FILE* open_out(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return f;
}

// Bit b of the result belongs to kClassNames[b], so the tests here and the names there must change
// together. In C.UTF-8 the letter A sets upper, alpha, graph, print and xdigit: 1 + 4 + 128 + 256
// + 512 = 901. The answers depend on the locale that main selects.
unsigned class_mask(wint_t c) {
  unsigned m = 0;
  if (iswupper(c)) m |= 1;
  if (iswlower(c)) m |= 2;
  if (iswalpha(c)) m |= 4;
  if (iswdigit(c)) m |= 8;
  if (iswspace(c)) m |= 16;
  if (iswcntrl(c)) m |= 32;
  if (iswpunct(c)) m |= 64;
  if (iswgraph(c)) m |= 128;
  if (iswprint(c)) m |= 256;
  if (iswxdigit(c)) m |= 512;
  if (iswblank(c)) m |= 1024;
  if (wcwidth(static_cast<wchar_t>(c)) == 2) m |= 2048;
  return m;
}

const char* const kClassNames[] = {"upper", "lower", "alpha", "digit",  "space", "cntrl",
                                   "punct", "graph", "print", "xdigit", "blank", "full_width"};

void write_ctype(const std::string& dir) {
  FILE* f = open_out(dir + "/unicode/ctype.txt");
  std::fprintf(f,
               "# Character classes of Unicode scalar values: first last class...\n"
               "# Imported by csx_import from the C.UTF-8 ctype tables of %s\n"
               "# (iswupper ... iswblank; full_width = wcwidth 2).  Values not listed\n"
               "# have no class.\n",
               g_glibc.c_str());
  // The mask uses 12 bits, so ~0u cannot come from class_mask and means that no run is open yet.
  // The first flush therefore writes nothing.
  unsigned start = 0, prev = 0, cur = ~0u;
  auto flush = [&](unsigned last) {
    if (cur == ~0u || cur == 0) return;
    std::fprintf(f, "%04X %04X", start, last);
    for (int b = 0; b < 12; ++b)
      if (cur & (1u << b)) std::fprintf(f, " %s", kClassNames[b]);
    std::fprintf(f, "\n");
  };
  for (unsigned c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    unsigned m = class_mask(c);
    // A run ends when the mask changes or when values were skipped. After D7FF the next value is
    // E000, so no range spans the surrogates even if both sides have the same classes.
    if (m != cur || c != prev + 1) {
      flush(prev);
      start = c;
      cur = m;
    }
    prev = c;
  }
  // The loop writes a run when the next one begins, which leaves the last run still open here.
  flush(prev);
  std::fclose(f);
}

void write_case(const std::string& dir) {
  FILE* f = open_out(dir + "/unicode/case.txt");
  std::fprintf(f,
               "# Simple case mappings of Unicode scalar values: value upper lower\n"
               "# ('-' = maps to itself).  Imported by csx_import from the C.UTF-8\n"
               "# towupper/towlower tables of %s.\n",
               g_glibc.c_str());
  for (unsigned c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    unsigned u = towupper(c), l = towlower(c);
    // Values without a mapping are left out to keep the table short. The letter A has only a lower
    // form and gives "0041 - 0061"; the letter a gives "0061 0041 -".
    if (u == c && l == c) continue;
    std::fprintf(f, "%04X ", c);
    if (u == c) std::fprintf(f, "-");
    else std::fprintf(f, "%04X", u);
    if (l == c) std::fprintf(f, " -\n");
    else std::fprintf(f, " %04X\n", l);
  }
  std::fclose(f);
}

// Decodes one byte sequence with iconv; returns the scalar value or -1.
long decode(iconv_t cd, const std::vector<unsigned char>& bytes) {
  // Puts the converter back in its initial state, since the same descriptor serves all sequences
  // and an earlier one may have failed midway.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[8], out[16];
  // The buffer holds 8 bytes and the length is not tested here; the longest candidate built below
  // has three.
  std::memcpy(in, bytes.data(), bytes.size());
  char* ip = in;
  char* op = out;
  size_t il = bytes.size(), ol = sizeof out;
  // An invalid or incomplete sequence makes iconv fail, and bytes left over mean the candidate was
  // not taken as a whole.
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return -1;
  // ol counts the room left, so 16 - ol is the number of bytes written. A sequence that yields two
  // values writes eight and is refused.
  if (sizeof out - ol != 4) return -1;  // one sequence, one scalar value
  const unsigned char* u = reinterpret_cast<unsigned char*>(out);
  return (long(u[0]) << 24) | (long(u[1]) << 16) | (long(u[2]) << 8) | long(u[3]);
}

// The reverse of decode, used for the round trip in write_charset. A value that cannot be encoded
// gives an empty vector, which equals no candidate, so its line gets the '<' mark.
std::vector<unsigned char> encode(iconv_t cd, unsigned long u) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  unsigned char in[4] = {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
                         static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
  char out[16];
  char* ip = reinterpret_cast<char*>(in);
  char* op = out;
  size_t il = 4, ol = sizeof out;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return {};
  return std::vector<unsigned char>(out, out + (sizeof out - ol));
}

// Candidate byte sequences of a code set, in ascending order.
using Seqs = std::vector<std::vector<unsigned char>>;

Seqs single_bytes() {
  Seqs s;
  for (int b = 0; b < 256; ++b) s.push_back({static_cast<unsigned char>(b)});
  return s;
}

// Bytes 81-9F and E0-FC start a pair and the others stand alone. That makes 60 lead bytes with 188
// trail bytes each, 11280 pairs. Many may be unassigned, as write_charset drops what does not
// decode.
Seqs sjis_seqs() {
  Seqs s;
  for (int b = 0; b < 256; ++b) {
    bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    if (!lead) {
      s.push_back({static_cast<unsigned char>(b)});
      continue;
    }
    for (int t = 0x40; t <= 0xFC; ++t)
      if (t != 0x7F) s.push_back({static_cast<unsigned char>(b), static_cast<unsigned char>(t)});
  }
  return s;
}

// The order of the loops keeps the list ascending: single bytes, then lead 8E, then 8F with two
// trail bytes, then pairs from A1. The last loop alone adds 94 * 94 = 8836 candidates.
Seqs eucjp_seqs() {
  Seqs s;
  for (int b = 0; b < 0x80; ++b) s.push_back({static_cast<unsigned char>(b)});
  for (int t = 0xA1; t <= 0xDF; ++t) s.push_back({0x8E, static_cast<unsigned char>(t)});
  for (int t1 = 0xA1; t1 <= 0xFE; ++t1)
    for (int t2 = 0xA1; t2 <= 0xFE; ++t2)
      s.push_back({0x8F, static_cast<unsigned char>(t1), static_cast<unsigned char>(t2)});
  for (int b = 0xA1; b <= 0xFE; ++b)
    for (int t = 0xA1; t <= 0xFE; ++t)
      s.push_back({static_cast<unsigned char>(b), static_cast<unsigned char>(t)});
  return s;
}

void write_charset(const std::string& dir, const char* file, const char* iconv_name,
                   const char* what, const Seqs& seqs) {
  // The first argument of iconv_open is the target. Naming the byte order keeps a byte order mark
  // out of the output, which would break the four-byte test in decode.
  iconv_t dec = iconv_open("UTF-32BE", iconv_name);
  iconv_t enc = iconv_open(iconv_name, "UTF-32BE");
  if (dec == reinterpret_cast<iconv_t>(-1) || enc == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "csx_import: no iconv converter for %s\n", iconv_name);
    std::exit(1);
  }
  FILE* f = open_out(dir + "/charsets/" + file);
  std::fprintf(f,
               "# %s: byte sequence (hex) and the Unicode scalar value it stands for.\n"
               "# Imported by csx_import from the %s converter of %s.\n"
               "# A trailing '<' marks a sequence that decodes to the value but is not\n"
               "# the one the value encodes to (a duplicate).  Sequences not listed are\n"
               "# not characters of the code set (single-byte sets: no Unicode value).\n",
               what, iconv_name, g_glibc.c_str());
  for (const auto& seq : seqs) {
    long u = decode(dec, seq);
    if (u < 0) continue;
    for (unsigned char b : seq) std::fprintf(f, "%02X", b);
    // Several sequences may decode to one value. The one the encoder gives back stays unmarked and
    // the others get '<', so a reader of the table can pick one encoding per value.
    std::fprintf(f, " U+%04lX%s\n", u,
                 encode(enc, static_cast<unsigned long>(u)) == seq ? "" : " <");
  }
  std::fclose(f);
  iconv_close(dec);
  iconv_close(enc);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: csx_import <src-dir>\n");
    return 2;
  }
  // Must come before write_ctype and write_case: a program starts in the "C" locale, and the isw
  // and tow functions answer for the current one.
  if (!std::setlocale(LC_ALL, "C.UTF-8")) {
    std::fprintf(stderr, "csx_import: the C.UTF-8 locale is not available\n");
    return 1;
  }
  g_glibc = std::string("GNU C Library ") + gnu_get_libc_version();
  std::string dir = argv[1];
  // Opening a file for writing does not create its directory, so both must exist before the first
  // writer runs. Directories already there are no error.
  std::filesystem::create_directories(dir + "/unicode");
  std::filesystem::create_directories(dir + "/charsets");
  write_ctype(dir);
  write_case(dir);
  write_charset(dir, "8859-1.txt", "ISO-8859-1", "ISO 8859-1 (Latin-1)", single_bytes());
  write_charset(dir, "cp1252.txt", "CP1252", "Windows code page 1252", single_bytes());
  write_charset(dir, "thai620.txt", "TIS-620", "TIS 620 Thai", single_bytes());
  write_charset(dir, "sjis.txt", "CP932", "Shift-JIS, Windows form (code page 932)", sjis_seqs());
  write_charset(dir, "ujis.txt", "EUC-JP", "EUC-JP (JIS X 0201, 0208, 0212)", eucjp_seqs());
  return 0;
}
