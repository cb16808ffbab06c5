// An independent checker of the locale-object, conversion-object and
// registry text formats, for the tests of the generated data.  It shares
// no code with the generator: it reads the files the way the library's
// tokenizer does (numbers, exact hexadecimal runs, rows that end without
// a space skip) and reports the first fault with the error number a
// reader would store for it (11 form, 51 version, 21 map too long, 8 string
// token, 4 number list, 50 calendar), or -1 for other faults.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace csxcheck {

struct CheckError : std::runtime_error {
  CheckError(int code, const std::string& what) : std::runtime_error(what), code(code) {}
  int code;
};

struct Map {
  int mb_max = 0, mb_min = 0, flags = 0;
  std::string def;  // default value, raw bytes
  struct Node {
    std::array<uint8_t, 256> cls{};
    std::array<int, 256> child;
    int page = -1;  // index into pages, -1 none
    Node() { child.fill(-1); }
  };
  std::vector<Node> nodes;
  std::vector<std::vector<std::string>> pages;
  // Value of the character at the start of bytes; error 1 (not a character)
  // or 7 (bytes end inside it) as CheckError; *len = bytes used.
  const std::string& lookup(const std::string& bytes, size_t* len) const;
  // Every character of the map with its value, in byte order.
  std::vector<std::pair<std::string, std::string>> characters() const;
};

struct Lco {
  std::string codeset;
  std::vector<std::string> header;
  Map classes, cases, collate_map;
  std::vector<std::pair<int, std::string>> extra_classes;
  std::vector<std::pair<uint32_t, uint32_t>> case_pairs;
  double case_growth = 0;
  std::string collate_kind;
  int by_code = 0, highest = 0, levels = 0, largest = 0;
  std::vector<int> directions;
  std::vector<std::pair<std::vector<uint32_t>, int>> contractions;
  std::vector<std::vector<uint32_t>> expansions;
  std::vector<std::vector<unsigned>> weights;  // per element, per level
  std::string decimal_point, thousands_sep, positive_sign, negative_sign;
  std::vector<int> grouping, mon_grouping;
  std::vector<std::string> monetary_texts;  // int symbol, symbol, point, separator, +, -
  std::vector<long> monetary_numbers;       // the eight numbers
  std::string calendar;
  std::vector<std::string> abday, day, abmon, mon, eras, alt_digits;
  std::vector<std::string> time_formats;  // d_t, d, t, am, pm, t_ampm, era d, era t, era d_t
  std::vector<std::string> messages;      // yesexpr, noexpr, yesstr, nostr
};

Lco parse_lco(const std::string& text);

// Compares two texts of the locale's code set by its "as_specified"
// collation, level by level (-1, 0, 1), the way the weight tables are
// meant to be read: contractions first, expansions in place, ignorable
// weights skipped, a backward level read from the end.
int collate_compare(const Lco& lco, const std::string& a, const std::string& b);

// A map text alone: values of four hex digits, or conversion entries.
Map parse_map(const std::string& text, bool conversion_entries);

struct Cvo {
  int stateful_source = 0, stateful_target = 0;
  std::vector<std::string> sequences;
  std::array<int, 7> numbers{};
  double expansion = 0;
  Map table;
  // Converts a whole text with the general routine; CheckError on failure.
  std::string convert(const std::string& in) const;
};

Cvo parse_cvo(const std::string& text);

// Registry entries in file order; the file must end in a newline.
std::vector<std::pair<std::string, unsigned>> parse_registry(const std::string& text);

std::string read_file(const std::string& path);

}  // namespace csxcheck
