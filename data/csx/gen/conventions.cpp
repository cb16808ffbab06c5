// Reading a conventions file: see conventions.h.
#include "data/csx/gen/conventions.h"

#include <set>

namespace csxgen {

// Reads a conventions file into a Conventions, checking each line on the way, and hands the values
// out by key. A line is tried as a calendar or empty-monetary line, then as a number key, then as
// a text key; whatever is left is an unknown key. The names in this array also decide which keys
// are read as numbers. Apart from the calendar, a key that is absent goes unnoticed while loading:
// text and nums throw when asked for it, and list returns an empty list.
const char* const kMonetaryNumbers[8] = {"int_frac_digits", "frac_digits",   "p_cs_precedes",
                                         "p_sep_by_space",  "n_cs_precedes", "n_sep_by_space",
                                         "p_sign_posn",     "n_sign_posn"};

namespace {

// Keys holding texts: the count of texts each needs (-1: any).
const std::map<std::string, int>& text_keys() {
  // A text key has to be listed here to be accepted at all. Keys meant for Conventions::text need
  // the count 1, since that accessor refuses any other number of texts.
  static const std::map<std::string, int> k = {{"decimal_point", 1},
                                               {"thousands_sep", 1},
                                               {"positive_sign", 1},
                                               {"negative_sign", 1},
                                               {"int_curr_symbol", 1},
                                               {"currency_symbol", 1},
                                               {"mon_decimal_point", 1},
                                               {"mon_thousands_sep", 1},
                                               {"mon_positive_sign", 1},
                                               {"mon_negative_sign", 1},
                                               {"yesexpr", 1},
                                               {"noexpr", 1},
                                               {"yesstr", 1},
                                               {"nostr", 1},
                                               {"abday", 7},
                                               {"day", 7},
                                               {"abmon", -1},
                                               {"mon", -1},
                                               {"d_t_fmt", 1},
                                               {"d_fmt", 1},
                                               {"t_fmt", 1},
                                               {"am_pm", 2},
                                               {"t_fmt_ampm", 1},
                                               {"era", -1},
                                               {"era_d_fmt", 1},
                                               {"era_t_fmt", 1},
                                               {"era_d_t_fmt", 1},
                                               {"alt_digits", -1}};
  return k;
}

bool is_number_key(const std::string& k) {
  if (k == "grouping" || k == "mon_grouping") return true;
  for (const char* n : kMonetaryNumbers)
    if (k == n) return true;
  return false;
}

}  // namespace

Conventions load_conventions(const std::string& path) {
  Conventions c;
  // Set first because the accessors name this file in their errors.
  c.file = path;
  for (const auto& line : read_source(path)) {
    const std::string& key = line.tokens[0];
    if (key == "calendar") {
      if (line.tokens.size() != 2) line.fail("expected: calendar name");
      c.calendar = line.tokens[1];
      continue;
    }
    // Any other line starting with "monetary" falls through and fails as an unknown key.
    if (key == "monetary" && line.tokens.size() == 2 && line.tokens[1] == "empty") {
      c.empty_monetary = true;
      continue;
    }
    if (is_number_key(key)) {
      std::vector<long> v;
      for (size_t i = 1; i < line.tokens.size(); ++i)
        v.push_back(parse_signed(line, line.tokens[i]));
      // The substring test matches both grouping and mon_grouping, which may hold any count of
      // numbers; the eight monetary keys need exactly one.
      if (key.find("grouping") == std::string::npos && v.size() != 1)
        line.fail(key + " takes one number");
      if (!c.numbers.emplace(key, v).second) line.fail(key + " given twice");
      continue;
    }
    auto k = text_keys().find(key);
    if (k == text_keys().end()) line.fail("unknown key " + key);
    std::vector<std::string> v;
    for (size_t i = 1; i < line.tokens.size(); ++i) {
      std::string t = unquote(line, line.tokens[i]);
      utf8_decode(line, t);  // must be valid UTF-8
      v.push_back(t);
    }
    // A negative count switches the check off. am_pm with a single text fails, as 1 is not 2,
    // while abmon passes with any number.
    if (k->second >= 0 && static_cast<int>(v.size()) != k->second)
      line.fail(key + " takes " + std::to_string(k->second) + " texts");
    if (!c.texts.emplace(key, v).second) line.fail(key + " given twice");
  }
  // Checked after the loop because the calendar line may stand anywhere in the file.
  if (c.calendar.empty()) throw SourceError(path + ": no calendar line");
  return c;
}

const std::string& Conventions::text(const std::string& key) const {
  auto it = texts.find(key);
  // A key holding several texts, such as day with its seven, throws here just like an absent one;
  // use list for those.
  if (it == texts.end() || it->second.size() != 1) throw SourceError(file + ": missing " + key);
  return it->second[0];
}

const std::vector<std::string>& Conventions::list(const std::string& key) const {
  // Static so that a reference to it stays valid after the return. Callers cannot tell an absent
  // key from one given without texts.
  static const std::vector<std::string> none;
  auto it = texts.find(key);
  return it == texts.end() ? none : it->second;
}

// The result can be empty for a grouping key written without numbers, so check its size before
// indexing.
const std::vector<long>& Conventions::nums(const std::string& key) const {
  auto it = numbers.find(key);
  if (it == numbers.end()) throw SourceError(file + ": missing " + key);
  return it->second;
}

}  // namespace csxgen
