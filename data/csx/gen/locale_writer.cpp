// Writing locale object files: see locale_writer.h.
#include "data/csx/gen/locale_writer.h"

#include <cstdio>
#include <map>

#include "data/csx/gen/collation.h"
#include "data/csx/gen/map_writer.h"
#include "data/csx/gen/source_text.h"

namespace csxgen {

namespace {

struct TextCoder {
  const Codeset& cs;
  std::string where;
  std::string operator()(const std::string& utf8) const {
    SourceLine line{where, 0, {}};
    std::string out;
    if (!cs.encode_text(utf8_decode(line, utf8), out))
      throw SourceError(where + ": the text \"" + utf8 + "\" has a character that code set " +
                        cs.name + " lacks");
    return out;
  }
};

std::string number_list(const std::vector<long>& v) {
  if (v.size() > 15) throw SourceError("a number list has at most 15 entries");
  std::string out = std::to_string(v.size());
  for (long n : v) out.append(" ").append(std::to_string(n));
  return out + "\n";
}

std::string numeric_section(const Conventions& c, const TextCoder& enc) {
  return string_token(enc(c.text("decimal_point"))) + string_token(enc(c.text("thousands_sep"))) +
         number_list(c.nums("grouping")) + string_token(enc(c.text("positive_sign"))) +
         string_token(enc(c.text("negative_sign")));
}

std::string monetary_section(const Conventions& c, const TextCoder& enc) {
  if (c.empty_monetary) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += string_token("");
    out += "0\n" + string_token("") + string_token("");
    for (int i = 0; i < 8; ++i) out += "2147483647\n";
    return out;
  }
  std::string out;
  for (const char* k :
       {"int_curr_symbol", "currency_symbol", "mon_decimal_point", "mon_thousands_sep"})
    out += string_token(enc(c.text(k)));
  out += number_list(c.nums("mon_grouping"));
  out += string_token(enc(c.text("mon_positive_sign"))) +
         string_token(enc(c.text("mon_negative_sign")));
  for (const char* k : kMonetaryNumbers) out += std::to_string(c.nums(k).at(0)) + "\n";
  return out;
}

std::string messages_section(const Conventions& c, const TextCoder& enc) {
  std::string out;
  for (const char* k : {"yesexpr", "noexpr", "yesstr", "nostr"})
    out += string_token(enc(c.text(k)));
  return out;
}

std::string time_section(const Conventions& c, const TextCoder& enc) {
  std::string out = c.calendar + "\n";
  for (const char* k : {"abday", "day"}) {
    const auto& names = c.list(k);
    if (names.size() != 7) throw SourceError(c.file + ": " + k + " needs 7 names");
    for (const auto& n : names) out += string_token(enc(n));
  }
  const auto& abmon = c.list("abmon");
  const auto& mon = c.list("mon");
  if (abmon.empty() || abmon.size() != mon.size())
    throw SourceError(c.file + ": abmon and mon need the same, non-zero number of names");
  for (const auto* names : {&abmon, &mon}) {
    out += std::to_string(names->size()) + "\n";
    for (const auto& n : *names) out += string_token(enc(n));
  }
  out += string_token(enc(c.text("d_t_fmt"))) + string_token(enc(c.text("d_fmt"))) +
         string_token(enc(c.text("t_fmt"))) + string_token(enc(c.list("am_pm").at(0))) +
         string_token(enc(c.list("am_pm").at(1))) + string_token(enc(c.text("t_fmt_ampm")));
  const auto& eras = c.list("era");
  out += std::to_string(eras.size()) + "\n";
  for (const auto& e : eras) out += string_token(enc(e));
  out += string_token(enc(c.text("era_d_fmt"))) + string_token(enc(c.text("era_t_fmt"))) +
         string_token(enc(c.text("era_d_t_fmt")));
  const auto& digits = c.list("alt_digits");
  out += std::to_string(digits.size()) + "\n";
  for (const auto& d : digits) out += string_token(enc(d));
  return out;
}

}  // namespace

std::string string_token(const std::string& bytes) {
  std::string out = std::to_string(bytes.size()) + " ";
  for (unsigned char b : bytes) out += hex(b, 2);
  return out + "\n";
}

std::string ctype_section(const Codeset& cs, const UnicodeDb& db, bool ascii_only) {
  bool pooled = cs.mb_max > 1;
  MapBuilder classes(cs.mb_min, cs.mb_max, "0000");
  MapBuilder cases(cs.mb_min, cs.mb_max, "0000");
  std::map<std::pair<uint32_t, uint32_t>, unsigned> pair_index;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  bool any_wide = false;
  double growth = 1.0;
  for (const auto& c : cs.chars) {
    uint16_t mask = 0;
    std::string up, lo;
    if (c.ucs >= 0 && (!ascii_only || c.ucs < 0x80)) {
      uint32_t u = static_cast<uint32_t>(c.ucs);
      mask = db.classes(u);
      if (db.upper(u) != u) up = cs.encode(db.upper(u));
      if (db.lower(u) != u) lo = cs.encode(db.lower(u));
      if (ascii_only && !up.empty() && static_cast<unsigned char>(up[0]) >= 0x80) up.clear();
      if (ascii_only && !lo.empty() && static_cast<unsigned char>(lo[0]) >= 0x80) lo.clear();
    }
    if (mask & kFullWidth) any_wide = true;
    classes.add(c.bytes, hex(mask, 4));
    unsigned index = 0;
    if (!up.empty() || !lo.empty()) {
      std::pair<uint32_t, uint32_t> p{up.empty() ? 0 : wide_value(up),
                                      lo.empty() ? 0 : wide_value(lo)};
      auto [it, fresh] = pair_index.emplace(p, static_cast<unsigned>(pairs.size() + 1));
      if (fresh) pairs.push_back(p);
      index = it->second;
      for (const auto* other : {&up, &lo})
        if (!other->empty())
          growth = std::max(growth, double(other->size()) / double(c.bytes.size()));
    }
    cases.add(c.bytes, hex(index, 4));
  }
  if (pairs.size() > 0xFFFF) throw SourceError(cs.name + ": too many case pairs");
  std::string out = classes.write(pooled);
  // The extra class: bit 0, mask 2048.  The number and the name are written
  // together so that the name starts right after the number's last digit.
  out += any_wide ? "1\n0full_width\n" : "0\n";
  out += cases.write(pooled);
  char factor[32];
  std::snprintf(factor, sizeof factor, "%.4f", growth);
  // The growth factor stands on the line of the last case pair (or of the
  // pair count): a factor on a line of its own would not be read.
  out += std::to_string(pairs.size());
  for (const auto& [up, lo] : pairs)
    out.append("\n").append(hex(up, 8)).append(" ").append(hex(lo, 8));
  out += std::string(" ") + factor + "\n";
  return out;
}

std::string locale_file(const LocaleDef& def, const UnicodeDb& db) {
  const Codeset& cs = *def.cs;
  Conventions conv = load_conventions(def.conventions);
  TextCoder enc{cs, def.conventions};
  std::vector<std::string> header = {
      "# " + def.name + " in code set " + cs.name + " (" + std::to_string(cs.number) + ")",
      "# generated by csx_gen from data/csx/src; do not edit",
  };
  for (const auto& p : cs.provenance) header.push_back("# " + p);
  for (const auto& p : def.provenance) header.push_back("# " + p);
  std::string out = "FILE_TYPE=locale_object\nCOMPILER_VERSION=11\nHEADER_LINES=" +
                    std::to_string(header.size() + 3) + "\n";
  for (auto& h : header) {
    if (h.size() > 120) h.resize(120);
    out += h + "\n";
  }
  out += cs.name + "\n";
  out += "### LC_CTYPE\n" + ctype_section(cs, db, def.ctype == "ascii");
  out += "### LC_COLLATE\n" + collate_section(def.collation, cs, db);
  out += "### LC_NUMERIC\n" + numeric_section(conv, enc);
  out += "### LC_MONETARY\n" + monetary_section(conv, enc);
  out += "### LC_TIME\n" + time_section(conv, enc);
  out += "### LC_MESSAGES\n" + messages_section(conv, enc);
  return out;
}

}  // namespace csxgen
