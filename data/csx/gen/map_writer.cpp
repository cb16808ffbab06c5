// Building and writing code-set maps: see map_writer.h.
#include "data/csx/gen/map_writer.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace csxgen {

// Builds a byte trie from encoded characters and prints it as map text. add() grows nodes_ from
// the root at index 0, marking a byte 1 when more bytes follow and 4 when it ends a character.
// write() then prints the trie, each node with its own tables or with tables pooled by their text.
// Both layouts compress tables through table_rows() and list nodes depth first, which is how a
// reader links children to parents.
std::string hex(unsigned v, int digits) {
  char b[16];
  // digits is a minimum width, so a larger value widens the field and shifts everything after it.
  std::snprintf(b, sizeof b, "%0*X", digits, v);
  return b;
}

namespace {

// Count and repeat get three digits because 256 is 100 in hexadecimal.
std::string row_header(unsigned start, unsigned count, unsigned repeat) {
  return hex(start, 2) + hex(count, 3) + hex(repeat, 3);
}

}  // namespace

std::string table_rows(const std::vector<std::string>& e, const std::string& fill) {
  std::string out;
  size_t i = 0;
  auto run_at = [&](size_t k) {
    size_t j = k;
    while (j < e.size() && e[j] == e[k]) ++j;
    return j - k;
  };
  while (i < e.size()) {
    if (e[i] == fill) {
      ++i;
      continue;
    }
    size_t run = run_at(i);
    // Three or more equal entries become one repeated entry: 26 times 04 from index 65 gives
    // 4100101A04.
    if (run >= 3) {
      out += row_header(static_cast<unsigned>(i), 1, static_cast<unsigned>(run)) + e[i] + "\n";
      i += run;
      continue;
    }
    // A literal row runs to the next fill entry or run of three, so A B B C C C gives one row for
    // A B B and a repeat row for C.
    size_t k = i;
    while (k < e.size() && e[k] != fill && (k == i || run_at(k) < 3)) ++k;
    out += row_header(static_cast<unsigned>(i), static_cast<unsigned>(k - i), 1);
    for (size_t m = i; m < k; ++m) out += e[m];
    out += "\n";
    i = k;
  }
  return out + "00000000";
}

MapBuilder::MapBuilder(int mb_min, int mb_max, std::string def)
    : mb_min_(mb_min), mb_max_(mb_max), default_(std::move(def)) {
  nodes_.emplace_back();
}

void MapBuilder::add(const std::string& bytes, const std::string& value) {
  if (bytes.empty() || bytes.size() > 4) throw std::logic_error("character of bad length");
  int n = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    bool last = i + 1 == bytes.size();
    Node& node = nodes_[static_cast<size_t>(n)];
    if (!last) {
      if (node.cls[b] == 4) throw std::logic_error("a character is the prefix of another");
      if (node.cls[b] == 0) {
        node.cls[b] = 1;
        // The index and the link are stored before emplace_back(), which may move the nodes and
        // leave the reference node dangling.
        int c = static_cast<int>(nodes_.size());
        nodes_[static_cast<size_t>(n)].child[b] = c;
        nodes_.emplace_back();
        n = c;
      } else {
        n = node.child[b];
      }
      continue;
    }
    // Class 1 means a longer character passes through here, 4 that this one was already added.
    // Nodes created by this call start empty, so a throw comes before the trie has changed.
    if (node.cls[b] != 0) throw std::logic_error("a character is listed twice or is a prefix");
    node.cls[b] = 4;
    // The page is made only for a value that differs from the default; a node without one is
    // written with a 0 flag.
    if (!value.empty() && value != default_) {
      if (node.values.empty()) node.values.assign(256, default_);
      node.values[b] = value;
    }
  }
}

static std::vector<std::string> class_entries(const unsigned char* cls) {
  std::vector<std::string> e(256);
  for (int b = 0; b < 256; ++b) e[static_cast<size_t>(b)] = hex(cls[b], 2);
  return e;
}

void MapBuilder::write_tree(std::string& out, int n) const {
  const Node& node = nodes_[static_cast<size_t>(n)];
  out += "1 " + std::string(node.values.empty() ? "0" : "1") + "\n";
  out += table_rows(class_entries(node.cls), "00");
  if (!node.values.empty()) out += table_rows(node.values, default_);
  out += "\n";
  for (int b = 0; b < 256; ++b)
    if (node.cls[b] == 1) write_tree(out, node.child[b]);
}

std::string MapBuilder::write(bool pooled) const {
  std::string out = std::to_string(mb_max_) + " " + std::to_string(mb_min_) + " " +
                    (pooled ? "3" : "1") + "\n" + default_ + "\n";
  if (!pooled) {
    write_tree(out, 0);
    return out;
  }
  // Pool identical class tables and value pages; nodes refer to them.
  std::map<std::string, int> table_ids, page_ids;
  std::vector<std::string> tables, pages;
  std::vector<std::pair<int, int>> refs(nodes_.size());
  for (size_t n = 0; n < nodes_.size(); ++n) {
    std::string t = table_rows(class_entries(nodes_[n].cls), "00");
    // Ids follow first-seen order, so each one equals its table's position in the output.
    auto [it, fresh] = table_ids.emplace(t, static_cast<int>(tables.size()));
    if (fresh) tables.push_back(t);
    int page = -1;
    if (!nodes_[n].values.empty()) {
      std::string p = table_rows(nodes_[n].values, default_);
      auto [pit, pfresh] = page_ids.emplace(p, static_cast<int>(pages.size()));
      if (pfresh) pages.push_back(p);
      page = pit->second;
    }
    refs[n] = {it->second, page};
  }
  out += std::to_string(tables.size()) + " " + std::to_string(pages.size()) + "\n";
  for (const auto& t : tables) out += t;
  for (const auto& p : pages) out += p;
  out += "\n";
  // Depth first from the root, children in ascending byte order.
  std::vector<int> stack{0};
  while (!stack.empty()) {
    int n = stack.back();
    stack.pop_back();
    const auto& r = refs[static_cast<size_t>(n)];
    out += "1 " + std::string(r.second < 0 ? "0" : "1") + " " + std::to_string(r.first) + " " +
           std::to_string(r.second) + "\n";
    const Node& node = nodes_[static_cast<size_t>(n)];
    // Pushing from 255 down pops the lowest byte first, which gives the same node order as
    // write_tree().
    for (int b = 255; b >= 0; --b)
      if (node.cls[b] == 1) stack.push_back(node.child[b]);
  }
  return out;
}

}  // namespace csxgen
