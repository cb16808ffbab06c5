// Collation sources to COLLATE sections: see collation.h.
//
// Weights: every character listed in the source gets its own element.  An
// ordinary line of the order is one primary weight; its tokens take
// secondary weights by their rank on the line (tokens that differ only in
// case share a rank) and tertiary weights by case (2 lower or caseless,
// 3 or more for upper).  A lower-case token's upper-case counterpart is
// added after it unless the source lists it itself.  "each" lines give
// every token its own primary weight.  Tokens of several characters are
// contractions; "expand X YZ" makes X weigh as Y then Z on the first two
// levels; "ignore" characters weigh nothing at any level.  Characters the
// source does not list share element 0, which sorts after every listed
// one, among themselves by code.
#include "data/csx/gen/collation.h"

#include <map>
#include <set>

#include "data/csx/gen/map_writer.h"
#include "data/csx/gen/source_text.h"

namespace csxgen {

namespace {

struct Element {
  std::vector<unsigned> weights;
};

struct Builder {
  Builder(const Codeset& c, const UnicodeDb& d) : cs(c), db(d) {}
  const Codeset& cs;
  const UnicodeDb& db;
  int levels = 1;
  std::vector<unsigned> dirs;
  std::vector<Element> elements{Element{}};  // element 0: characters not listed
  std::map<uint32_t, int> char_element;      // wide value -> element
  std::vector<std::pair<std::vector<uint32_t>, int>> contractions;
  std::vector<std::vector<uint32_t>> expansions;
  std::set<uint32_t> listed;  // every Unicode value the source names itself
  unsigned primary = 2;

  // Wide values of a Unicode text in the code set; false when one is missing.
  bool wide(const std::vector<uint32_t>& text, std::vector<uint32_t>& out) const {
    out.clear();
    for (uint32_t c : text) {
      std::string b = cs.encode(c);
      if (b.empty()) return false;
      out.push_back(wide_value(b));
    }
    return true;
  }

  int new_element(std::vector<unsigned> w) {
    w.resize(static_cast<size_t>(levels), 2);
    elements.push_back({w});
    return static_cast<int>(elements.size()) - 1;
  }

  void assign(const SourceLine& line, uint32_t ucs, int element) {
    std::vector<uint32_t> w;
    if (!wide({ucs}, w)) return;
    if (!char_element.emplace(w[0], element).second)
      line.fail("character listed twice: " + utf8_encode(ucs));
  }

  unsigned tertiary(const std::vector<uint32_t>& text) const {
    unsigned t = 2;
    for (uint32_t c : text)
      if (db.classes(c) & kUpper) ++t;
    return t;
  }

  std::vector<uint32_t> fold(const std::vector<uint32_t>& text) const {
    std::vector<uint32_t> f;
    for (uint32_t c : text) f.push_back(db.lower(c));
    return f;
  }

  void token(const SourceLine& line, const std::vector<uint32_t>& text, unsigned p, unsigned sec) {
    std::vector<uint32_t> w;
    if (!wide(text, w)) return;  // not in this code set
    std::vector<unsigned> weights{p, sec, tertiary(text)};
    if (text.size() == 1) {
      if (char_element.count(w[0])) line.fail("character listed twice: " + utf8_encode(text[0]));
      assign(line, text[0], new_element(weights));
      uint32_t up = db.upper(text[0]);
      if (up != text[0] && !listed.count(up) && !cs.encode(up).empty()) {
        std::vector<uint32_t> uw;
        wide({up}, uw);
        if (!char_element.count(uw[0])) assign(line, up, new_element({p, sec, tertiary({up})}));
      }
      return;
    }
    if (text.size() > 15) line.fail("a contraction has at most 15 characters");
    contractions.emplace_back(w, new_element(weights));
  }

  void order_line(const SourceLine& line, bool each) {
    std::vector<std::vector<uint32_t>> folds;
    for (size_t i = each ? 1 : 0; i < line.tokens.size(); ++i) {
      std::vector<uint32_t> text = char_token(line, line.tokens[i]);
      if (each) {
        token(line, text, primary++, 2);
        continue;
      }
      std::vector<uint32_t> f = fold(text);
      size_t rank = 0;
      while (rank < folds.size() && folds[rank] != f) ++rank;
      if (rank == folds.size()) folds.push_back(f);
      token(line, text, primary, static_cast<unsigned>(2 + rank));
    }
    if (!each) ++primary;
  }

  void expand_line(const SourceLine& line) {
    if (line.tokens.size() != 3) line.fail("expected: expand X YZ");
    std::vector<uint32_t> x = char_token(line, line.tokens[1]);
    std::vector<uint32_t> to = char_token(line, line.tokens[2]);
    if (x.size() != 1 || to.empty() || to.size() > 15) line.fail("bad expansion");
    std::vector<uint32_t> wx, wt;
    if (!wide(x, wx) || !wide(to, wt)) return;
    unsigned idx = static_cast<unsigned>(expansions.size());
    if (idx >= 0x4000) line.fail("too many expansions");
    expansions.push_back(wt);
    auto weights_for = [&](uint32_t c) {
      std::vector<unsigned> w(static_cast<size_t>(levels), 0x4000 | idx);
      if (levels >= 3) w[2] = 2 + tertiary({c});  // differs from the expanded pair
      return w;
    };
    assign(line, x[0], new_element(weights_for(x[0])));
    uint32_t up = db.upper(x[0]);
    if (up != x[0] && !listed.count(up) && !cs.encode(up).empty())
      assign(line, up, new_element(weights_for(up)));
  }

  void ignore_line(const SourceLine& line) {
    for (size_t i = 1; i < line.tokens.size(); ++i) {
      std::vector<uint32_t> text = char_token(line, line.tokens[i]);
      if (text.size() != 1) line.fail("ignore takes single characters");
      if (cs.encode(text[0]).empty()) continue;
      assign(line, text[0], new_element(std::vector<unsigned>(static_cast<size_t>(levels), 1)));
    }
  }
};

std::string bycode_section(const Codeset& cs) {
  MapBuilder map(cs.mb_min, cs.mb_max, "0000");
  for (const auto& c : cs.chars) map.add(c.bytes);
  std::string out = "as_specified\n" + map.write(cs.mb_max > 1);
  out += "1 0 1 0 0 2\n0001\n 8002\n";
  return out;
}

}  // namespace

std::string collate_section(const std::string& kind, const Codeset& cs, const UnicodeDb& db) {
  if (kind == "thai_smo") return "thai_smo\n";
  if (kind == "bycode") return bycode_section(cs);
  Builder b(cs, db);
  auto lines = read_source(kind);
  for (const auto& line : lines) {
    const std::string& k = line.tokens[0];
    if (k == "levels" || k == "directions") continue;
    size_t first = (k == "each" || k == "expand" || k == "ignore") ? 1 : 0;
    for (size_t i = first; i < line.tokens.size(); ++i) {
      auto t = char_token(line, line.tokens[i]);
      if (t.size() == 1) b.listed.insert(t[0]);
    }
  }
  bool have_levels = false;
  for (const auto& line : lines) {
    const std::string& k = line.tokens[0];
    if (k == "levels") {
      if (line.tokens.size() != 2) line.fail("expected: levels n");
      b.levels = static_cast<int>(parse_number(line, line.tokens[1]));
      if (b.levels < 1 || b.levels > 3) line.fail("1 to 3 levels");
      have_levels = true;
      b.elements[0].weights.assign(static_cast<size_t>(b.levels), 2);
    } else if (k == "directions") {
      for (size_t i = 1; i < line.tokens.size(); ++i) {
        if (line.tokens[i] == "forward") b.dirs.push_back(1);
        else if (line.tokens[i] == "backward") b.dirs.push_back(2);
        else line.fail("direction is forward or backward");
      }
      if (static_cast<int>(b.dirs.size()) != b.levels) line.fail("one direction per level");
    } else if (!have_levels) {
      line.fail("levels must come first");
    } else if (k == "each") {
      b.order_line(line, true);
    } else if (k == "expand") {
      b.expand_line(line);
    } else if (k == "ignore") {
      b.ignore_line(line);
    } else {
      b.order_line(line, false);
    }
  }
  if (b.dirs.empty()) b.dirs.assign(static_cast<size_t>(b.levels), 1);
  b.elements[0].weights[0] = 0x8000 | b.primary;
  if (b.elements.size() > 0xFFFF) throw SourceError(kind + ": too many elements");

  unsigned largest = 1;
  for (const auto& e : b.elements)
    for (unsigned w : e.weights)
      if (!(w & 0x4000)) largest = std::max(largest, w & 0x3FFF);

  MapBuilder map(cs.mb_min, cs.mb_max, "0000");
  for (const auto& c : cs.chars) {
    auto it = b.char_element.find(wide_value(c.bytes));
    map.add(c.bytes,
            it == b.char_element.end() ? std::string() : hex(static_cast<unsigned>(it->second), 4));
  }
  std::string out = "as_specified\n" + map.write(cs.mb_max > 1);
  out += "0 " + std::to_string(b.elements.size() - 1) + " " + std::to_string(b.levels) + " " +
         std::to_string(b.contractions.size()) + " " + std::to_string(b.expansions.size()) + " " +
         std::to_string(largest) + "\n";
  for (unsigned d : b.dirs) out += hex(d, 4);
  out += "\n";
  for (const auto& [chars, element] : b.contractions) {
    out += hex(static_cast<unsigned>(chars.size()), 1) + hex(static_cast<unsigned>(element), 4);
    for (uint32_t c : chars) out.append(" ").append(hex(c, 8));
    out += "\n";
  }
  for (const auto& chars : b.expansions) {
    out += hex(static_cast<unsigned>(chars.size()), 1);
    for (uint32_t c : chars) out.append(" ").append(hex(c, 8));
    out += "\n";
  }
  for (const auto& e : b.elements) {
    for (unsigned w : e.weights) out.append(" ").append(hex(w, 4));
    out += "\n";
  }
  return out;
}

}  // namespace csxgen
