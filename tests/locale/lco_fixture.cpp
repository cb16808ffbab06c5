// Fixture locale files (see lco_fixture.h).
#include "tests/locale/lco_fixture.h"

#include <cstdio>

namespace cxtest {

namespace {

// Writes locale files as text. Each section has a function that returns its lines, and
// LcoText::text joins them behind a header, each under its marker. The locale functions fill an
// LcoText, so a test can replace one member before calling text() and get a file that differs in
// that section alone. Character maps are built by MapText from byte sequences and the four-digit
// hex tokens made here, while CaseBuilder adds the list of pairs that the case map's tokens point
// to.
std::string v4(unsigned v) { return hex(v, 4); }

struct CaseBuilder {
  // Pairs {upper, lower}; the case map points each member at its pair.
  std::vector<std::pair<unsigned, unsigned>> pairs;
  std::map<Bytes, std::string> index;
  // The index is taken after the push, so pairs count from 1 and none shares the map's "0000". The
  // first pair, 'A' and 'a', puts 0001 under both characters, so either one leads to its partner.
  void add(const Bytes& up, unsigned upv, const Bytes& low, unsigned lowv) {
    pairs.push_back({upv, lowv});
    std::string idx = v4(static_cast<unsigned>(pairs.size()));
    index[up] = idx;
    index[low] = idx;
  }
  // The suffix carries the optional growth factor, such as " 1.5". It belongs on the last pair's
  // line, which is why that line gets its newline only at the end; with no pairs it follows the
  // count.
  std::string text(int mb_max, int mb_min, const std::string& suffix) const {
    MapText m(mb_max, mb_min, "0000");
    for (const auto& [b, v] : index) m.add(b, v);
    std::string out = m.text() + std::to_string(pairs.size());
    if (pairs.empty()) return out + suffix + "\n";
    out += "\n";
    for (size_t i = 0; i < pairs.size(); i++) {
      out += " " + hex(pairs[i].first, 8) + " " + hex(pairs[i].second, 8);
      if (i + 1 < pairs.size()) out += "\n";
    }
    return out + suffix + "\n";
  }
};

Bytes b1(unsigned b) { return {static_cast<unsigned char>(b)}; }

// Returns the class bits of one byte; the first matching test wins, so the order matters. 'A'
// gives 1 + 4 + 128 + 256 + 512 = 901, and 'G', outside the hex digits, gives 389.
unsigned latin1_class(unsigned b) {
  if (b == 0x20) return 16 | 1024 | 256;
  if (b == 0x09) return 16 | 1024 | 32;
  // Has to stand before the next test, which would also match these bytes and drop bit 16.
  if (b == 0x0a || b == 0x0b || b == 0x0c || b == 0x0d) return 16 | 32;
  if (b < 0x20 || b == 0x7f) return 32;
  if (b >= 0x80 && b < 0xa0) return 32;
  if (b == 0xa0) return 16 | 1024 | 256;
  if (b >= '0' && b <= '9') return 8 | 512 | 128 | 256;
  if (b >= 'A' && b <= 'Z') return 1 | 4 | 128 | 256 | (b <= 'F' ? 512 : 0);
  if (b >= 'a' && b <= 'z') return 2 | 4 | 128 | 256 | (b <= 'f' ? 512 : 0);
  // 0xd7 and 0xf7 lie among the letters but are the multiplication and division signs, so both
  // fall through to the last line.
  if (b >= 0xc0 && b <= 0xde && b != 0xd7) return 1 | 4 | 128 | 256;
  if (b >= 0xdf && b != 0xf7) return 2 | 4 | 128 | 256;
  return 64 | 128 | 256;
}

}  // namespace

std::string header(const std::string& codeset, int extra_lines) {
  // The count includes the three fixed lines themselves, so 3 means nothing to skip and 5 means
  // two extra lines. The code set name comes after the counted lines.
  std::string h = "FILE_TYPE=locale_object\nCOMPILER_VERSION=11\nHEADER_LINES=" +
                  std::to_string(3 + extra_lines) + "\n";
  for (int i = 0; i < extra_lines; i++) h += "SOURCE_LINE_" + std::to_string(i) + "=x\n";
  return h + codeset + "\n";
}

// Nothing is inserted between the parts, so header_extra and each section must end with a newline
// or the next marker will not start a line.
std::string LcoText::text() const {
  return header(codeset) + header_extra + "### LC_CTYPE\n" + ctype + "### LC_COLLATE\n" + collate +
         "### LC_NUMERIC\n" + numeric + "### LC_MONETARY\n" + monetary + "### LC_TIME\n" + time +
         "### LC_MESSAGES\n" + messages;
}

// The grouping is written as its length and then its values, so {3, 3} becomes "2 3 3".
std::string numeric_section(const std::vector<int>& grouping) {
  std::string g = std::to_string(grouping.size());
  for (int v : grouping) g += " " + std::to_string(v);
  return str_token(".") + "\n" + str_token(",") + "\n" + g + "\n" + str_token("+") + "\n" +
         str_token("-") + "\n";
}

std::string monetary_section(bool empty) {
  // Seven zeros, each an empty string or an empty grouping, match the first seven lines of the
  // full form; the eight numbers follow.
  if (empty) return "0\n0\n0\n0\n0\n0\n0\n0 0 0 0 0 0 0 0\n";
  return str_token("USD ") + "\n" + str_token("$") + "\n" + str_token(".") + "\n" + str_token(",") +
         "\n2 3 3\n" + str_token("") + "\n" + str_token("-") + "\n" + "2 2 1 0 1 0 1 1\n";
}

std::string messages_section() {
  return str_token("^[yY]") + "\n" + str_token("^[nN]") + "\n" + str_token("yes") + "\n" +
         str_token("no") + "\n";
}

std::string time_section(const std::string& calendar, const std::vector<std::string>& eras,
                         const std::vector<std::string>& alt_digits, int months) {
  static const char* abday[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* day[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                              "Thursday", "Friday", "Saturday"};
  // The thirteenth name allows a calendar of 13 months, and the modulo below keeps larger counts
  // inside the array.
  static const char* mon[] = {"January",  "February", "March",  "April",     "May",
                              "June",     "July",     "August", "September", "October",
                              "November", "December", "Extra"};
  std::string t = calendar + "\n";
  for (auto* d : abday) t += str_token(d) + "\n";
  for (auto* d : day) t += str_token(d) + "\n";
  // The month count is written twice, before the short names and before the full ones, and the
  // loader refuses a file in which the two differ.
  t += std::to_string(months) + "\n";
  for (int i = 0; i < months; i++) t += str_token(std::string(mon[i % 13]).substr(0, 3)) + "\n";
  t += std::to_string(months) + "\n";
  for (int i = 0; i < months; i++) t += str_token(mon[i % 13]) + "\n";
  for (const char* f : {"%a %b %e %H:%M:%S %Y", "%m/%d/%y", "%H:%M:%S", "AM", "PM", "%I:%M:%S %p"})
    t += str_token(f) + "\n";
  t += std::to_string(eras.size()) + "\n";
  for (const auto& e : eras) t += str_token(e) + "\n";
  for (const char* f : {"%EC%Ey", "%H:%M", "%EC%Ey %H:%M"}) t += str_token(f) + "\n";
  t += std::to_string(alt_digits.size()) + "\n";
  for (const auto& d : alt_digits) t += str_token(d) + "\n";
  return t;
}

std::string latin1_ctype(const std::string& factor_suffix) {
  MapText cls(1, 1, "0000");
  for (unsigned b = 0; b < 256; b++) cls.add(b1(b), v4(latin1_class(b)));
  CaseBuilder cases;
  // 26 pairs here and 30 below make 56. The loader tests search for that count as a line, so
  // changing the pairs means changing them too.
  for (unsigned c = 'A'; c <= 'Z'; c++) cases.add(b1(c), c, b1(c + 32), c + 32);
  for (unsigned c = 0xc0; c <= 0xde; c++)
    if (c != 0xd7) cases.add(b1(c), c, b1(c + 32), c + 32);
  // The "0" line is the number of extra classes, which stands between the class map and the case
  // map.
  return cls.text() + "0\n" + cases.text(1, 1, factor_suffix);
}

// Elements are the byte values; 256 is the contraction "ch", 257 "ll".
std::string latin1_collate() {
  std::map<unsigned, Weights> w;
  // Letters stand four apart at level 1 to leave room for contractions: 'c' is 108 and 'd' is 112,
  // so "ch" can take 109 and sort between them.
  auto letter_l1 = [](unsigned lower) { return 100 + (lower - 'a') * 4; };
  for (unsigned b = 1; b < 256; b++) {
    if (b >= 0x80 && b < 0xa0) continue;  // not in the collation map
    unsigned cls = latin1_class(b);
    // Upper and lower case share the first two levels and differ only in the third, 5 against 6,
    // so case decides last.
    if (b >= 'a' && b <= 'z') w[b] = {letter_l1(b), 5, 0x8000 | 5};
    else if (b >= 'A' && b <= 'Z') w[b] = {letter_l1(b + 32), 5, 0x8000 | 6};
    else if (b >= '0' && b <= '9') w[b] = {40 + (b - '0'), 5, 5};
    else if (b == ' ') w[b] = {3, 5, 5};
    else if (b == '-' || b == '\'') w[b] = {1, 1, 0x8000 | 4};  // ignorable at two levels
    else if (cls & 64) w[b] = {20 + (b % 16), 5, 5};
    else w[b] = {2, 5, 5};
  }
  // Accented letters: base letter at level 1, accent at level 2 (backward).
  struct Acc {
    unsigned ch, base, accent;
  } acc[] = {{0xe0, 'a', 6}, {0xe1, 'a', 7}, {0xe2, 'a', 8}, {0xe4, 'a', 9},
             {0xe8, 'e', 6}, {0xe9, 'e', 7}, {0xea, 'e', 8}, {0xf6, 'o', 9},
             {0xfc, 'u', 9}, {0xc0, 'a', 6}, {0xc9, 'e', 7}, {0xff, 'y', 9}};
  // Replaces the weights set in the loop above. 0xe9 becomes {116, 7, 0x8005}: equal to 'e' at
  // level 1, apart from it at level 2.
  for (const auto& a : acc)
    w[a.ch] = {letter_l1(a.base), a.accent, 0x8000 | (a.ch >= 0xe0 ? 5u : 6u)};
  // Expansions: 0 = "ae" (for 0xe6), 1 = "ss" (for 0xdf).
  w[0xe6] = {0x4000, 0x4000, 0x4000};
  // Without 0x8000, the bit 0x4000 marks a reference to an expansion, and the low bits are its
  // index: 0x4001 is expansion 1.
  w[0xdf] = {0x4001, 0x4001, 0x4001};
  MapText map(1, 1, "0000");
  for (const auto& [b, unused] : w) map.add(b1(b), v4(b));
  const unsigned highest = 257;
  // The map above was built from w, so elements 256 and 257 get weights but no byte leads to them;
  // only the contraction lines do.
  std::map<unsigned, Weights> all = w;
  all[256] = {letter_l1('c') + 1, 5, 0x8000 | 5};
  all[257] = {letter_l1('l') + 1, 5, 0x8000 | 5};
  // References to expansions are left out and flag bits are stripped, so the result is a real
  // weight: 200, from 'z' at level 1.
  unsigned largest = 0;
  for (const auto& [e, ws] : all)
    for (unsigned x : ws.w)
      if (!(x & 0x4000) || (x & 0x8000)) largest = std::max(largest, (x & 0x8000) ? x & 0x3fff : x);
  std::string t = "as_specified\n" + map.text();
  // After the highest element come 3 levels, 3 contractions, 2 expansions and the largest weight.
  // These counts are fixed text and must be kept in step with the lines below.
  t += "0 " + std::to_string(highest) + " 3 3 2 " + std::to_string(largest) + "\n";
  t += "000100020001";  // level 2 backward
  // Contractions in file order: (c h), (c h x) — the first always wins — and (l l).
  t += " 20100 00000063 00000068";
  t += " 30100 00000063 00000068 00000078";
  t += " 20101 0000006c 0000006c";
  t += " 2 00000061 00000065";
  t += " 2 00000073 00000073";
  t += "\n";
  // A line's position is its element number, so unused elements such as 0 and 0x80 to 0x9f need a
  // line as well.
  for (unsigned e = 0; e <= highest; e++) {
    Weights ws = all.count(e) ? all[e] : Weights{0, 0, 0};
    if (!all.count(e)) ws = {2, 5, 5};  // unused elements
    for (unsigned x : ws.w) t += " " + v4(x);
    t += "\n";
  }
  return t;
}

LcoText latin1_locale() {
  LcoText l;
  l.codeset = "8859-1";
  l.ctype = latin1_ctype();
  l.collate = latin1_collate();
  l.numeric = numeric_section();
  l.monetary = monetary_section();
  l.time = time_section();
  l.messages = messages_section();
  return l;
}

LcoText twobyte_locale() {
  LcoText l;
  l.codeset = "unicode";
  MapText cls(2, 2, "0000");
  auto two = [](unsigned hi, unsigned lo) {
    return Bytes{static_cast<unsigned char>(hi), static_cast<unsigned char>(lo)};
  };
  cls.add(two(0, 0), v4(32));
  cls.add(two(0, 0x0a), v4(16 | 32));
  for (unsigned c = 0x20; c <= 0x7e; c++) cls.add(two(0, c), v4(latin1_class(c)));
  const unsigned fw = 2048;  // extra class bit 0
  for (unsigned c = 0xa1; c <= 0xfe; c++) {
    unsigned m = fw | 128 | 256 | 4;
    if (c >= 0xc1 && c <= 0xda) m |= 1;
    if (c >= 0xe1 && c <= 0xfa) m |= 2;
    if (c == 0xa1) m = fw | 16 | 1024 | 256;  // a full-width blank
    cls.add(two(0xa1, c), v4(m));
  }
  CaseBuilder cases;
  for (unsigned c = 'A'; c <= 'Z'; c++) cases.add(two(0, c), c, two(0, c + 32), c + 32);
  for (unsigned c = 0xc1; c <= 0xda; c++)
    cases.add(two(0xa1, c), 0xa100 + c, two(0xa1, c + 32), 0xa100 + c + 32);
  // One extra class, bit 0, is named between the maps, and the growth factor 2.0 ends the last
  // pair's line.
  l.ctype = cls.text() + "1\n0 full_width\n" + cases.text(2, 2, " 2.0");
  // Collation: two levels, forward; elements numbered in code order.
  MapText map(2, 2, "0000");
  std::vector<unsigned> codes;
  for (unsigned c = 0x20; c <= 0x7e; c++) codes.push_back(c);
  for (unsigned c = 0xa1; c <= 0xfe; c++) codes.push_back(0xa100 + c);
  std::string weights;
  unsigned e = 0;
  for (unsigned code : codes) {
    map.add(two(code >> 8, code & 0xff), v4(e));
    unsigned low = code & 0xff;
    // Case is folded at level 1 and told apart at level 2: 'a' and 'A' both get 75, then 3 and 4.
    // Full-width characters start at 200 + 0xa1 = 361, after all of ASCII, and end at 454, below
    // the 500 declared as largest.
    unsigned l1 = code < 0x100 ? 10 + (low >= 'a' && low <= 'z' ? low - 32 : low)
                               : 200 + (low >= 0xe1 && low <= 0xfa ? low - 32 : low);
    unsigned l2 = (low >= 'a' && low <= 'z') || (low >= 0xe1 && low <= 0xfa) ? 3 : 4;
    weights += " " + v4(l1) + " " + v4(l2) + "\n";
    e++;
  }
  l.collate = "as_specified\n" + map.text() + "0 " + std::to_string(e - 1) + " 2 0 0 500\n" +
              "00010001\n" + weights;
  // Strings are a byte count and the bytes in hex, so "2 002e" is one two-byte character; "2 3 3"
  // is the grouping.
  l.numeric = "2 002e\n2 002c\n2 3 3\n2 002b\n2 002d\n";
  l.monetary = "0\n2 0024\n2 002e\n2 002c\n0\n0\n2 002d\n2 2 1 0 1 0 1 1\n";
  l.time = "gregorian\n";
  for (const char* d : {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"}) {
    std::string s;
    // The zero byte is added as a std::string of length 1, since a "\0" literal would be taken as
    // empty.
    for (const char* p = d; *p; p++) s += std::string(1, '\0') + *p;
    l.time += str_token(s) + "\n";
  }
  for (int i = 0; i < 7; i++) l.time += str_token(std::string("\xa1\xc1\xa1\xe2", 4)) + "\n";
  // The explicit lengths are needed because these literals begin with a zero byte, where a plain
  // conversion would stop.
  l.time += "1\n" + str_token(std::string("\0J", 2)) + "\n1\n" +
            str_token(std::string("\0J\0a", 4)) + "\n";
  for (int i = 0; i < 6; i++) l.time += str_token(std::string("\0%\0H", 4)) + "\n";
  // No eras, three empty era formats and no alternative digits.
  l.time += "0\n0\n0\n0\n0\n";
  l.messages = "2 0079\n2 006e\n2 0079\n2 006e\n";
  return l;
}

LcoText thai_locale() {
  LcoText l;
  l.codeset = "thai620";
  MapText cls(1, 1, "0000");
  for (unsigned b = 0; b < 0x80; b++) cls.add(b1(b), v4(latin1_class(b)));
  for (unsigned b = 0xa1; b <= 0xfb; b++) cls.add(b1(b), v4(4 | 128 | 256));
  cls.add(b1(0xa0), v4(16 | 1024 | 256));
  l.ctype = cls.text() + "0\n" + MapText(1, 1, "0000").text() + "0\n";
  // The built-in collation takes only its name; no map or weights follow.
  l.collate = "thai_smo\n";
  l.numeric = numeric_section();
  l.monetary = monetary_section();
  l.time = time_section();
  l.messages = messages_section();
  return l;
}

std::string fixture_registry() {
  // 8859-1 and Latin1 share a number so that two names can mean one code set, while cp1252 is a
  // known set that differs.
  return "# code sets of the test fixtures\n"
         "8859-1 819\n"
         "Latin1 819\n"
         "unicode 57349\n"
         "thai620 57373\n"
         "cp1252 1252\n";
}

}  // namespace cxtest
