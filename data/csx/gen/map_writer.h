// Code-set maps in their text form: a byte trie built from characters and
// their values, written as hexadecimal class rows and value rows in either
// the tree layout (each node its own tables) or the pooled layout (shared
// class tables and value pages, for large code sets).  Values are opaque
// text tokens here; the caller formats them (class masks, element numbers,
// conversion entries).
#pragma once

#include <string>
#include <vector>

namespace csxgen {

// v in upper-case hexadecimal, zero-padded to digits.
std::string hex(unsigned v, int digits);

class MapBuilder {
 public:
  MapBuilder(int mb_min, int mb_max, std::string default_value);
  // Adds one character; value empty = the default value.  A sequence that
  // is a prefix of another, or listed twice, is an error (std::logic_error).
  void add(const std::string& bytes, const std::string& value = std::string());
  // The whole map text, ending with a newline.
  std::string write(bool pooled) const;
  size_t node_count() const { return nodes_.size(); }

 private:
  struct Node {
    unsigned char cls[256] = {};
    int child[256];
    std::vector<std::string> values;  // empty, or 256 entries
    Node() { std::fill(std::begin(child), std::end(child), -1); }
  };
  void write_tree(std::string& out, int node) const;
  std::vector<Node> nodes_;
  int mb_min_, mb_max_;
  std::string default_;
};

// Rows of a 256-entry table: entries equal to fill are left out (the table
// starts filled with it).  Ends with the count-0 row and no white space
// after it: the reader does not skip space after that row.
std::string table_rows(const std::vector<std::string>& entries, const std::string& fill);

}  // namespace csxgen
