// The independent format checker: see csx_checker.h.
#include "data/csx/tests/csx_checker.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace csxcheck {

namespace {

// Parses locale, map, conversion and registry texts strictly and evaluates the results. A Cursor
// walks the text of the first three, and faults in the format are thrown as CheckError with a
// code. read_map() is the common core: it rebuilds a byte trie, with a value reader chosen by the
// caller to decode its entries. parse_lco() and parse_cvo() read their parts in file order and
// check indexes against tables, which the later lookups, conversions and comparisons rely on.
[[noreturn]] void fail(int code, const std::string& what) { throw CheckError(code, what); }

// A read position over text it does not own, so the string must outlive the cursor. Bytes are
// returned as unsigned values and the end as -1, which keeps byte FF distinct from the end and
// valid for the cctype functions.
class Cursor {
 public:
  explicit Cursor(const std::string& t) : t_(t) {}
  int peek() const { return pos_ < t_.size() ? static_cast<unsigned char>(t_[pos_]) : -1; }
  int get() { return pos_ < t_.size() ? static_cast<unsigned char>(t_[pos_++]) : -1; }
  bool at_end() const { return pos_ >= t_.size(); }
  size_t pos() const { return pos_; }
  std::string where() const { return " at byte " + std::to_string(pos_); }

  void skip_space() {
    while (peek() >= 0 && std::isspace(peek())) ++pos_;
  }
  // A decimal number with an optional sign, as the library's cx_read_int
  // takes it (its first byte whatever it is); anything else is a fault.
  long read_int() {
    skip_space();
    std::string tok;
    int c = get();
    if (c < 0) fail(-1, "end of file where a number was expected" + where());
    // The first byte is consumed before it is judged. Reading stops at the first byte that is not
    // a digit, so "0full_width" gives 0 and leaves the cursor on the f.
    tok += static_cast<char>(c);
    while (std::isdigit(peek())) tok += static_cast<char>(get());
    if (!(std::isdigit(static_cast<unsigned char>(tok[0])) ||
          ((tok[0] == '-' || tok[0] == '+') && tok.size() > 1)))
      fail(-1, "not a number: " + tok + where());
    return std::atol(tok.c_str());
  }
  // Takes a run of characters that can occur in a number and lets atof convert its leading part;
  // an empty run is a fault.
  double read_double() {
    skip_space();
    std::string tok;
    while (peek() >= 0 && (std::isdigit(peek()) || std::strchr("+-.Ee", peek())))
      tok += static_cast<char>(get());
    if (tok.empty()) fail(-1, "not a number" + where());
    return std::atof(tok.c_str());
  }
  // Exactly n hexadecimal digits, no space skipped.
  unsigned read_hex(int n) {
    // Eight digits fill the 32 bits of v; with more, the leading ones would be shifted out.
    unsigned v = 0;
    for (int i = 0; i < n; ++i) {
      int c = get();
      if (c < 0) fail(-1, "end of file inside hexadecimal digits" + where());
      if (!std::isxdigit(c))
        fail(-1, std::string("not a hexadecimal digit: '") + static_cast<char>(c) + "'" + where());
      v = v * 16 + static_cast<unsigned>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return v;
  }
  // A line without its newline; false at end of file.
  bool read_line(std::string& line) {
    if (at_end()) return false;
    // The end of the text before a line starts is an ordinary false, but a line that starts and
    // has no newline is a fault.
    size_t nl = t_.find('\n', pos_);
    if (nl == std::string::npos) fail(-1, "last line has no newline" + where());
    line = t_.substr(pos_, nl - pos_);
    pos_ = nl + 1;
    return true;
  }
  // Bytes up to white space, nothing skipped first.
  std::string read_word() {
    std::string w;
    while (peek() >= 0 && !std::isspace(peek())) w += static_cast<char>(get());
    return w;
  }

 private:
  const std::string& t_;
  size_t pos_ = 0;
};

using ValueReader = std::string (*)(Cursor&);

// Packs the four digits into two bytes, high byte first: 0123 becomes 01 23. Users of the value
// join them again as v[0] << 8 | v[1].
std::string hex4_value(Cursor& c) {
  unsigned v = c.read_hex(4);
  return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

// The low three bits of the flag count the bytes that follow: flag 82 reads two more pairs and
// gives a value of three bytes. Cvo::convert() uses the same bits to cut them out again.
std::string entry_value(Cursor& c) {
  unsigned flag = c.read_hex(2);
  std::string v(1, static_cast<char>(flag));
  for (unsigned i = 0; i < (flag & 7); ++i) v += static_cast<char>(c.read_hex(2));
  return v;
}

// Rows into a 256-entry table; the count-0 row ends them (no space skipped).
template <typename Store>
void read_rows(Cursor& c, Store store, std::string (*entry)(Cursor&)) {
  for (;;) {
    // The declarators are evaluated left to right, so the fields are read in file order. In
    // 4100101A04 they are start 65, count 1 and repeat 26.
    unsigned start = c.read_hex(2), count = c.read_hex(3), repeat = c.read_hex(3);
    if (count == 0) return;
    // The whole repeated block must fit: start 65 with 1 * 26 entries ends at 91. With count at
    // most 256 and repeat at most 4095 the product cannot overflow.
    if (count > 256 || start + count * repeat > 256) fail(-1, "row outside its table" + c.where());
    std::vector<std::string> e;
    for (unsigned i = 0; i < count; ++i) e.push_back(entry(c));
    // Only a data row is followed by a skip. After the count-0 row the cursor stays put, so the
    // next table may start at once.
    c.skip_space();
    for (unsigned k = 0; k < repeat; ++k)
      for (unsigned i = 0; i < count; ++i) store(start + count * k + i, e[i]);
  }
}

std::string class_entry(Cursor& c) { return std::string(1, static_cast<char>(c.read_hex(2))); }

ValueReader g_reader = nullptr;  // the value reader of the map being read

// Reaches the current map's reader through g_reader, which read_map() must set before rows are
// read. The variable is shared, so two maps cannot be read at the same time.
std::string value_entry(Cursor& c) { return g_reader(c); }

void read_tree_values(Cursor& c, Map& m, int n, int depth);

void read_pooled_node(Cursor& c, Map& m, const std::vector<std::array<uint8_t, 256>>& tables, int n,
                      int depth) {
  // The root has depth 1, so depth 5 would mean a fifth byte.
  if (depth > 4) fail(21, "map deeper than four bytes" + c.where());
  long hc = c.read_int(), hv = c.read_int();
  c.skip_space();
  // Both indexes are present on each node line, even when a flag is 0; an index is range-checked
  // only if its flag is set, which lets a node without a page carry -1.
  long ci = c.read_int(), pi = c.read_int();
  Map::Node& node = m.nodes[static_cast<size_t>(n)];
  if (hc) {
    if (ci < 0 || ci >= static_cast<long>(tables.size()))
      fail(-1, "class table index out of range" + c.where());
    node.cls = tables[static_cast<size_t>(ci)];
  }
  if (hv) {
    if (pi < 0 || pi >= static_cast<long>(m.pages.size()))
      fail(-1, "page index out of range" + c.where());
    node.page = static_cast<int>(pi);
  }
  // A copy, because emplace_back() below may move m.nodes and leave the reference node dangling.
  std::array<uint8_t, 256> cls = node.cls;
  for (int b = 0; b < 256; ++b)
    if (cls[static_cast<size_t>(b)] == 1) {
      int child = static_cast<int>(m.nodes.size());
      m.nodes.emplace_back();
      m.nodes[static_cast<size_t>(n)].child[static_cast<size_t>(b)] = child;
      // A child's whole subtree follows before its next sibling, so the recursion must consume it
      // here for the later nodes to line up.
      read_pooled_node(c, m, tables, child, depth + 1);
    }
}

// Reads the lengths, the flags and the default value, then the trie in the layout the flags
// select. limit is the longest character the caller accepts.
Map read_map(Cursor& c, int limit, ValueReader reader) {
  Map m;
  m.mb_max = static_cast<int>(c.read_int());
  m.mb_min = static_cast<int>(c.read_int());
  m.flags = static_cast<int>(c.read_int());
  if (m.mb_max > limit)
    fail(21, "map characters longer than " + std::to_string(limit) + " bytes" + c.where());
  if (m.mb_min < 1 || m.mb_min > m.mb_max) fail(-1, "bad mb min" + c.where());
  // Set before the first value row, since value_entry() has no other way to reach the reader.
  g_reader = reader;
  c.skip_space();
  m.def = reader(c);
  c.skip_space();
  m.nodes.emplace_back();
  // Bit 2 selects the layout: MapBuilder writes 1 for the tree form and 3 for the pooled form.
  if (!(m.flags & 2)) {
    read_tree_values(c, m, 0, 1);
    return m;
  }
  long nt = c.read_int(), np = c.read_int();
  c.skip_space();
  // At least one class table is needed, while zero pages are valid when every value is the
  // default. The upper bounds are tested before memory is reserved.
  if (nt < 1 || np < 0 || nt > 100000 || np > 100000) fail(-1, "bad pool sizes" + c.where());
  std::vector<std::array<uint8_t, 256>> tables(static_cast<size_t>(nt));
  for (auto& t : tables) {
    t.fill(0);
    read_rows(
        c, [&](unsigned i, const std::string& e) { t[i] = static_cast<uint8_t>(e[0]); },
        class_entry);
  }
  for (long p = 0; p < np; ++p) {
    // Rows leave out default entries, so the page has to start filled with the default.
    m.pages.emplace_back(256, m.def);
    auto& page = m.pages.back();
    read_rows(
        c, [&](unsigned i, const std::string& e) { page[i] = e; }, value_entry);
  }
  // The nodes come last because they refer to tables and pages by index.
  read_pooled_node(c, m, tables, 0, 1);
  return m;
}

void read_tree_values(Cursor& c, Map& m, int n, int depth) {
  if (depth > 4) fail(21, "map deeper than four bytes" + c.where());
  long hc = c.read_int(), hv = c.read_int();
  c.skip_space();
  if (hc)
    read_rows(
        c,
        [&](unsigned i, const std::string& e) {
          // Indexes m.nodes on each store instead of holding a reference, as the vector grows
          // during the recursion.
          m.nodes[static_cast<size_t>(n)].cls[i] = static_cast<uint8_t>(e[0]);
        },
        class_entry);
  if (hv) {
    m.pages.emplace_back(256, m.def);
    // Each node with values gets a page of its own here, so the page number is simply the last
    // position.
    int page = static_cast<int>(m.pages.size()) - 1;
    m.nodes[static_cast<size_t>(n)].page = page;
    read_rows(
        c, [&](unsigned i, const std::string& e) { m.pages[static_cast<size_t>(page)][i] = e; },
        value_entry);
  }
  // The class is looked up afresh for each byte, because reading the previous child may have moved
  // the nodes.
  for (int b = 0; b < 256; ++b)
    if (m.nodes[static_cast<size_t>(n)].cls[static_cast<size_t>(b)] == 1) {
      int child = static_cast<int>(m.nodes.size());
      m.nodes.emplace_back();
      m.nodes[static_cast<size_t>(n)].child[static_cast<size_t>(b)] = child;
      read_tree_values(c, m, child, depth + 1);
    }
}

std::string read_string(Cursor& c) {
  long n = c.read_int();
  if (n < 0 || n > 100000) fail(-1, "bad string length" + c.where());
  std::string s;
  if (n > 0) {
    // read_hex() skips nothing, so exactly one space must separate length and digits: "2 4142"
    // gives AB. A length of 0 needs neither the space nor digits.
    if (c.get() != ' ') fail(8, "string length not followed by a space" + c.where());
    for (long i = 0; i < n; ++i) s += static_cast<char>(c.read_hex(2));
  }
  c.skip_space();
  return s;
}

std::vector<int> read_numlist(Cursor& c) {
  long n = c.read_int();
  // Tested before anything is stored, so a list of 16 is rejected on its count alone with code 4.
  if (n > 15) fail(4, "number list longer than 15" + c.where());
  if (n < 0) fail(-1, "negative list count" + c.where());
  std::vector<int> v;
  for (long i = 0; i < n; ++i) v.push_back(static_cast<int>(c.read_int()));
  return v;
}

std::vector<std::string> read_strings(Cursor& c, long n) {
  // A count of 0 is valid and gives an empty list, as for a locale without eras.
  if (n < 0 || n > 1000) fail(-1, "bad count" + c.where());
  std::vector<std::string> v;
  for (long i = 0; i < n; ++i) v.push_back(read_string(c));
  return v;
}

void expect_marker(Cursor& c, const std::string& marker) {
  // Number reads leave their newline behind, so it is skipped before the marker. Afterwards the
  // cursor stands at the start of the section's first line.
  c.skip_space();
  std::string line;
  if (!c.read_line(line)) fail(11, "missing " + marker);
  if (line != marker) fail(11, "expected " + marker + ", found \"" + line + "\"" + c.where());
}

// Accepts sign, number, start date, end date and three texts, separated by colons, as in
// "+:2:1990/01/01:+*:A:B:C". The helpers share the position i and each moves it past what it
// accepted; other shapes fail with code 49.
void check_era(const std::string& e) {
  size_t i = 0;
  auto expect = [&](char ch) {
    if (i >= e.size() || e[i] != ch) fail(49, "malformed era string " + e);
    ++i;
  };
  auto number = [&]() {
    // A minus is optional but at least one digit must follow, so "-" alone is malformed.
    if (i < e.size() && e[i] == '-') ++i;
    size_t s = i;
    while (i < e.size() && std::isdigit(static_cast<unsigned char>(e[i]))) ++i;
    if (i == s) fail(49, "malformed era string " + e);
  };
  auto date = [&]() {
    number();
    expect('/');
    number();
    expect('/');
    number();
  };
  if (i >= e.size() || (e[i] != '+' && e[i] != '-')) fail(49, "malformed era string " + e);
  ++i;
  expect(':');
  number();
  expect(':');
  date();
  expect(':');
  // The end may be open, written +* or -*, in place of a full date.
  if (e.compare(i, 2, "+*") == 0 || e.compare(i, 2, "-*") == 0) i += 2;
  else date();
  expect(':');
  // Only the two colons between the three texts are required; the texts themselves may be empty.
  size_t colon1 = e.find(':', i);
  if (colon1 == std::string::npos) fail(49, "era string without its second text: " + e);
  size_t colon2 = e.find(':', colon1 + 1);
  if (colon2 == std::string::npos) fail(49, "era string without its third text: " + e);
}

// Reads three fixed lines and then the rest of the header. Callers supply the error codes, since
// the two file types report the same fault differently. A null header means the remaining lines
// are only passed over.
void read_header(Cursor& c, const std::string& type, const std::string& version, int type_err,
                 int version_err, std::vector<std::string>* header) {
  std::string line;
  if (!c.read_line(line) || line != type) fail(type_err, "first line is not " + type);
  if (!c.read_line(line) || line != version) fail(version_err, "second line is not " + version);
  if (!c.read_line(line) || line.find('=') == std::string::npos)
    fail(type_err, "no header line count");
  // The count includes the three lines already read, so 5 leaves two. Text that is no number
  // becomes 0 and fails the test for at least 3.
  long n = std::atol(line.substr(line.find('=') + 1).c_str());
  if (n < 3) fail(type_err, "header line count below 3");
  for (long i = 3; i < n; ++i) {
    if (!c.read_line(line)) fail(type_err, "fewer header lines than counted");
    // The length limit of 126 bytes applies only when the caller collects the lines.
    if (header && line.size() >= 127) fail(-1, "header line too long");
    if (header) header->push_back(line);
  }
}

}  // namespace

// Walks the trie from the root and stops at the first complete character, ignoring what follows.
// The result refers into the map, so it is valid only while the map exists and is unchanged.
const std::string& Map::lookup(const std::string& bytes, size_t* len) const {
  size_t n = 0;
  for (size_t i = 0;; ++i) {
    if (i >= bytes.size()) {
      *len = i;
      // len is stored before each throw, so a caller that catches the error still learns how many
      // bytes were examined. Empty input ends here with length 0.
      fail(7, "bytes end inside a character");
    }
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    const Node& node = nodes[n];
    if (node.cls[b] == 4) {
      *len = i + 1;
      // A negative page means that the node has only default values.
      return node.page < 0 ? def : pages[static_cast<size_t>(node.page)][b];
    }
    if (node.cls[b] != 1) {
      *len = i + 1;
      fail(1, "not a character");
    }
    n = static_cast<size_t>(node.child[b]);
  }
}

// Lists each character with its value in ascending byte order, including those that have the
// default value. parse_lco() uses it to check every index that a map holds.
std::vector<std::pair<std::string, std::string>> Map::characters() const {
  std::vector<std::pair<std::string, std::string>> out;
  // A named struct lets the walk call itself; prefix carries the bytes on the path from the root.
  struct Walk {
    const Map& m;
    std::vector<std::pair<std::string, std::string>>& out;
    void operator()(size_t n, const std::string& prefix) const {
      const Node& node = m.nodes[n];
      for (int b = 0; b < 256; ++b) {
        std::string s = prefix + static_cast<char>(b);
        if (node.cls[static_cast<size_t>(b)] == 4)
          out.emplace_back(
              s, node.page < 0 ? m.def
                               : m.pages[static_cast<size_t>(node.page)][static_cast<size_t>(b)]);
        else if (node.cls[static_cast<size_t>(b)] == 1)
          (*this)(static_cast<size_t>(node.child[static_cast<size_t>(b)]), s);
      }
    }
  };
  Walk{*this, out}(0, "");
  return out;
}

// Reads the sections in their fixed order, since one section's end is recognised only by the next
// marker. Indexes are checked once the tables they point into are complete.
Lco parse_lco(const std::string& text) {
  Cursor c(text);
  Lco l;
  read_header(c, "FILE_TYPE=locale_object", "COMPILER_VERSION=11", 11, 51, &l.header);
  c.skip_space();
  if (!c.read_line(l.codeset) || l.codeset.empty() || l.codeset.size() > 19)
    fail(11, "bad code-set line");

  expect_marker(c, "### LC_CTYPE");
  l.classes = read_map(c, 4, hex4_value);
  long k = c.read_int();
  for (long i = 0; i < k; ++i) {
    int bit = static_cast<int>(c.read_int());
    std::string name = c.read_word();  // no space skipped, as the library reads it
    if (name.empty() || name.size() > 70) fail(-1, "bad extra class name" + c.where());
    l.extra_classes.emplace_back(bit, name);
  }
  l.cases = read_map(c, 4, hex4_value);
  long p = c.read_int();
  if (p < 0) fail(-1, "negative case pair count");
  for (long i = 0; i < p; ++i) {
    c.skip_space();
    uint32_t up = c.read_hex(8);
    c.skip_space();
    uint32_t lo = c.read_hex(8);
    l.case_pairs.emplace_back(up, lo);
  }
  // read_hex() stops right after the last pair, or read_int() after a pair count of 0, so this is
  // the remainder of that same line. The growth factor stands there; a blank remainder means 4.0.
  std::string rest;
  if (!c.read_line(rest)) fail(11, "end of file after the case pairs");
  l.case_growth =
      rest.find_first_not_of(" \t") == std::string::npos ? 4.0 : std::atof(rest.c_str());
  for (const auto& [bytes, v] : l.cases.characters()) {
    // Index 0 means no case pair and pairs count from 1, so an index equal to the number of pairs
    // is still valid.
    unsigned idx = (static_cast<uint8_t>(v[0]) << 8) | static_cast<uint8_t>(v[1]);
    if (idx > l.case_pairs.size()) fail(-1, "case index beyond the pairs");
  }

  expect_marker(c, "### LC_COLLATE");
  if (!c.read_line(l.collate_kind)) fail(11, "no collation kind");
  if (l.collate_kind == "as_specified") {
    l.collate_map = read_map(c, 4, hex4_value);
    l.by_code = static_cast<int>(c.read_int());
    l.highest = static_cast<int>(c.read_int());
    l.levels = static_cast<int>(c.read_int());
    long nc = c.read_int(), ne = c.read_int();
    l.largest = static_cast<int>(c.read_int());
    if (l.levels < 1 || l.levels > 8 || l.highest < 0 || nc < 0 || ne < 0)
      fail(-1, "bad collation numbers");
    c.skip_space();
    // One entry per level; weight_stream() reads a text backward where the value is 2.
    for (int i = 0; i < l.levels; ++i) l.directions.push_back(static_cast<int>(c.read_hex(4)));
    for (long i = 0; i < nc; ++i) {
      c.skip_space();
      // The length digit and the four element digits stand together without a space; the
      // characters follow, eight digits each.
      unsigned n = c.read_hex(1);
      int el = static_cast<int>(c.read_hex(4));
      std::vector<uint32_t> chars;
      for (unsigned j = 0; j < n; ++j) {
        c.skip_space();
        chars.push_back(c.read_hex(8));
      }
      l.contractions.emplace_back(chars, el);
    }
    for (long i = 0; i < ne; ++i) {
      c.skip_space();
      unsigned n = c.read_hex(1);
      std::vector<uint32_t> chars;
      for (unsigned j = 0; j < n; ++j) {
        c.skip_space();
        chars.push_back(c.read_hex(8));
      }
      l.expansions.push_back(chars);
    }
    // highest is itself a valid element, so there are highest + 1 rows of weights.
    for (int e = 0; e <= l.highest; ++e) {
      std::vector<unsigned> w;
      for (int lv = 0; lv < l.levels; ++lv) {
        c.skip_space();
        w.push_back(c.read_hex(4));
        unsigned v = w.back();
        if (v == 0) fail(-1, "a weight of 0");
        // Without bit 8000, bit 4000 turns the low 14 bits into an expansion index: 4003 means
        // expansion 3 and needs at least four of them.
        if (!(v & 0x8000) && (v & 0x4000) && (v & 0x3FFF) >= static_cast<unsigned>(ne))
          fail(-1, "expansion index out of range");
        // Otherwise the low 14 bits are a weight, so 8005 stands for weight 5 and must not exceed
        // the largest.
        if (((v & 0x8000) || !(v & 0x4000)) && static_cast<int>(v & 0x3FFF) > l.largest)
          fail(-1, "weight above the largest");
      }
      l.weights.push_back(w);
    }
    c.skip_space();
    for (const auto& [bytes, v] : l.collate_map.characters()) {
      // weight_stream() indexes the weights by element without a test, so an element without a row
      // has to be caught here.
      int el = (static_cast<uint8_t>(v[0]) << 8) | static_cast<uint8_t>(v[1]);
      if (el > l.highest) fail(-1, "element beyond the weight tables");
    }
    for (const auto& ct : l.contractions)
      if (ct.second > l.highest) fail(-1, "contraction element beyond the weight tables");
  } else if (l.collate_kind != "thai_smo") {
    // "thai_smo" has no data of its own: the next marker follows its line directly.
    fail(-1, "unknown collation kind " + l.collate_kind);
  }

  expect_marker(c, "### LC_NUMERIC");
  l.decimal_point = read_string(c);
  l.thousands_sep = read_string(c);
  l.grouping = read_numlist(c);
  l.positive_sign = read_string(c);
  l.negative_sign = read_string(c);

  expect_marker(c, "### LC_MONETARY");
  for (int i = 0; i < 4; ++i) l.monetary_texts.push_back(read_string(c));
  l.mon_grouping = read_numlist(c);
  for (int i = 0; i < 2; ++i) l.monetary_texts.push_back(read_string(c));
  for (int i = 0; i < 8; ++i) {
    l.monetary_numbers.push_back(c.read_int());
    c.skip_space();
  }

  expect_marker(c, "### LC_TIME");
  if (!c.read_line(l.calendar)) fail(11, "no calendar line");
  if (l.calendar != "gregorian" && l.calendar != "hebrew" && l.calendar != "islamic" &&
      l.calendar != "arabic")
    fail(50, "unknown calendar " + l.calendar);
  l.abday = read_strings(c, 7);
  l.day = read_strings(c, 7);
  // Each month list carries its own count, so both are read before their sizes can be compared.
  l.abmon = read_strings(c, c.read_int());
  l.mon = read_strings(c, c.read_int());
  if (l.abmon.size() != l.mon.size()) fail(-1, "month lists of different sizes");
  l.time_formats = read_strings(c, 6);
  l.eras = read_strings(c, c.read_int());
  for (const auto& e : l.eras) {
    // Era syntax is ASCII; in a two-byte code set each character is a unit.
    std::string narrow = e;
    if (l.classes.mb_min == 2) {
      narrow.clear();
      // Reduces a pair to its low byte when the high byte is 0, so 00 3A becomes ':'. Other
      // characters become byte 80, which matches no era syntax but is accepted within the texts.
      for (size_t i = 0; i + 1 < e.size(); i += 2) narrow += e[i] == 0 ? e[i + 1] : '\x80';
    }
    check_era(narrow);
  }
  // The three era formats are stored behind the first six, so they occupy positions 6 to 8.
  for (const auto& f : read_strings(c, 3)) l.time_formats.push_back(f);
  l.alt_digits = read_strings(c, c.read_int());

  expect_marker(c, "### LC_MESSAGES");
  l.messages = read_strings(c, 4);
  c.skip_space();
  // Anything but white space after the last section is a fault.
  if (!c.at_end()) fail(-1, "text after the MESSAGES section" + c.where());
  return l;
}

namespace {

// Joins the bytes of each character into one number, first byte highest: 81 40 becomes 8140.
// Boundaries come from the class map, and text it does not know makes lookup() throw.
std::vector<uint32_t> wide_chars(const Lco& l, const std::string& text) {
  std::vector<uint32_t> out;
  for (size_t pos = 0; pos < text.size();) {
    size_t len = 0;
    l.classes.lookup(text.substr(pos), &len);
    uint32_t v = 0;
    for (size_t i = 0; i < len; ++i) v = (v << 8) | static_cast<unsigned char>(text[pos + i]);
    out.push_back(v);
    pos += len;
  }
  return out;
}

int element_of(const Lco& l, uint32_t wc) {
  std::string bytes;
  int n = wc > 0xFFFFFF ? 4 : wc > 0xFFFF ? 3 : wc > 0xFF ? 2 : 1;
  // The number has lost its leading zero bytes, so the length is raised to the map's minimum: 41
  // in a two-byte map is looked up as 00 41.
  n = std::max(n, l.collate_map.mb_min);
  for (int i = n - 1; i >= 0; --i) bytes += static_cast<char>((wc >> (8 * i)) & 0xFF);
  size_t len = 0;
  try {
    const std::string& v = l.collate_map.lookup(bytes, &len);
    return (static_cast<unsigned char>(v[0]) << 8) | static_cast<unsigned char>(v[1]);
  } catch (const CheckError&) {
    return -1;
  }
}

// The (weight, code) stream of a text at one level.
std::vector<std::pair<unsigned, uint32_t>> weight_stream(const Lco& l,
                                                         const std::vector<uint32_t>& s,
                                                         int level) {
  struct Unit {
    int element;
    uint32_t code;
  };
  std::vector<Unit> units;
  for (size_t pos = 0; pos < s.size();) {
    bool matched = false;
    // The first contraction that fits wins, so the order in the file decides between candidates
    // that start alike.
    for (const auto& [chars, element] : l.contractions) {
      if (pos + chars.size() <= s.size() &&
          std::equal(chars.begin(), chars.end(), s.begin() + static_cast<long>(pos))) {
        // Contractions share the code 1, so two of them are never told apart by the code
        // comparison in collate_compare().
        units.push_back({element, 1});
        pos += chars.size();
        matched = true;
        break;
      }
    }
    if (!matched) {
      units.push_back({element_of(l, s[pos]), s[pos]});
      ++pos;
    }
  }
  bool backward = l.directions[static_cast<size_t>(level)] == 2;
  // Reversed only after contractions are matched, so they are still recognised in reading order.
  if (backward) std::reverse(units.begin(), units.end());
  std::vector<std::pair<unsigned, uint32_t>> out;
  for (const Unit& u : units) {
    if (u.element < 0) break;  // a character the map does not know ends the stream
    unsigned w = l.weights[static_cast<size_t>(u.element)][static_cast<size_t>(level)];
    if (!(w & 0x8000) && (w & 0x4000)) {
      // A copy, so that reversing it leaves the shared table unchanged.
      std::vector<uint32_t> chars = l.expansions[w & 0x3FFF];
      if (backward) std::reverse(chars.begin(), chars.end());
      for (uint32_t c : chars) {
        int e = element_of(l, c);
        // Ends this expansion only; the units after it are still processed.
        if (e < 0) break;
        unsigned w2 = l.weights[static_cast<size_t>(e)][static_cast<size_t>(level)];
        // Weight 1 is ignored at this level and leaves no trace in the stream. The weight of an
        // expansion's character is not expanded again.
        if (w2 != 1) out.emplace_back(w2, c);
      }
      continue;
    }
    if (w != 1) out.emplace_back(w, u.code);
  }
  return out;
}

}  // namespace

// Compares level by level, and the first difference decides, so later levels matter only when all
// earlier ones tie. Texts that differ only in ignored characters compare as 0.
int collate_compare(const Lco& l, const std::string& a, const std::string& b) {
  if (l.collate_kind != "as_specified") fail(-1, "not an as_specified collation");
  auto wa = wide_chars(l, a), wb = wide_chars(l, b);
  for (int level = 0; level < l.levels; ++level) {
    auto sa = weight_stream(l, wa, level), sb = weight_stream(l, wb, level);
    for (size_t i = 0;; ++i) {
      if (i == sa.size() && i == sb.size()) break;
      // A stream that is a prefix of the other sorts first.
      if (i == sa.size()) return -1;
      if (i == sb.size()) return 1;
      unsigned x = sa[i].first & 0x3FFF, y = sb[i].first & 0x3FFF;
      if (x != y) return x < y ? -1 : 1;
      // With equal weights, bit 8000 lets the character codes decide: 8005 with code 41 sorts
      // before 8005 with code 42.
      if ((sa[i].first & 0x8000) && sa[i].second != sb[i].second)
        return sa[i].second < sb[i].second ? -1 : 1;
    }
  }
  return 0;
}

// The text must hold exactly one map; conversion_entries chooses entries led by a flag byte over
// plain four-digit values.
Map parse_map(const std::string& text, bool conversion_entries) {
  Cursor c(text);
  Map m = read_map(c, 4, conversion_entries ? entry_value : hex4_value);
  c.skip_space();
  if (!c.at_end()) fail(-1, "text after the map" + c.where());
  return m;
}

std::string Cvo::convert(const std::string& in) const {
  std::string out;
  size_t pos = 0;
  while (pos < in.size()) {
    size_t len = 0;
    const std::string& e = table.lookup(in.substr(pos), &len);
    uint8_t flag = static_cast<uint8_t>(e[0]);
    // A flag with none of its upper five bits set marks a character that has no mapping, even
    // though the map knows it.
    if (!(flag & 0xF8)) fail(1, "character without a mapping");
    // Copies as many bytes as the low three bits say, from just behind the flag; a count of 0 adds
    // nothing.
    out += e.substr(1, flag & 7);
    pos += len;
  }
  return out;
}

Cvo parse_cvo(const std::string& text) {
  Cursor c(text);
  Cvo v;
  read_header(c, "FILE_TYPE=codeset_conversion_object", "COMPILER_VERSION=9", 8, 8, nullptr);
  v.stateful_source = static_cast<int>(c.read_int());
  v.stateful_target = static_cast<int>(c.read_int());
  c.skip_space();
  // The four sequences stand without separators, each a length digit and its bytes: 24142000 gives
  // AB and three empty ones.
  for (int i = 0; i < 4; ++i) {
    unsigned n = c.read_hex(1);
    if (n > 4) fail(-1, "sequence longer than 4 bytes");
    std::string s;
    for (unsigned j = 0; j < n; ++j) s += static_cast<char>(c.read_hex(2));
    v.sequences.push_back(s);
  }
  for (int& n : v.numbers) n = static_cast<int>(c.read_int());
  v.expansion = c.read_double();
  // Checked before the table, whose entries are measured against this number.
  if (v.numbers[1] < 1 || v.numbers[1] > 4) fail(8, "target_max_len outside 1..4");
  v.table = read_map(c, 4, entry_value);
  for (const auto& page : v.table.pages)
    for (const auto& e : page)
      if ((static_cast<uint8_t>(e[0]) & 7) > static_cast<unsigned>(v.numbers[1]))
        fail(-1, "entry longer than target_max_len");
  // A stateful source has a second map, which is parsed for its format and to move the cursor past
  // it; its contents are not kept.
  if (v.stateful_source) read_map(c, 4, entry_value);
  c.skip_space();
  if (!c.at_end()) fail(-1, "text after the table" + c.where());
  return v;
}

std::vector<std::pair<std::string, unsigned>> parse_registry(const std::string& text) {
  if (text.empty() || text.back() != '\n') fail(11, "the registry does not end in a newline");
  std::vector<std::pair<std::string, unsigned>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t s = line.find_first_not_of(" \t\r");
    // Skips blank lines and those whose first visible character is '#'.
    if (s == std::string::npos || line[s] == '#') continue;
    std::istringstream f(line.substr(s));
    std::string name, number;
    f >> name >> number;
    if (name.size() > 21) fail(-1, "registry name longer than 21: " + name);
    for (char ch : name)
      if (!std::isgraph(static_cast<unsigned char>(ch))) fail(-1, "bad registry name " + name);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
      fail(11, "registry entry without a number: " + line);
    // Numbers wrap to 16 bits, so 65537 is stored as 1.
    out.emplace_back(name, static_cast<unsigned>(std::stoul(number) % 65536));
  }
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened is reported as std::runtime_error, without one of the format
  // codes.
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace csxcheck
