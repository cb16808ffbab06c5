// Checks of catalog entries; see msg_check.h for the rules.
#include "data/msg/compiler/msg_check.h"

#include <map>

#include "data/msg/compiler/catalog_ranges.h"
#include "data/msg/compiler/printf_sig.h"

namespace tqmsg {

namespace {

// Error texts are printed by callers that know nothing of the number: the
// SQL error printers pass sqlerrm as the one argument, and the printers of
// secondary (indexed-access and OS) codes pass none.  Only the tool
// catalogs, whose callers each pass their own arguments, are free, and the
// two fallback texts that the catalog lookup formats itself.
std::string argument_rule(int32_t number, const std::string& catalog) {
  if (catalog == "tooltext.iem" || catalog == "tqbulk.iem") return "";
  if (number == 32765 || number == 32766) return "";
  if (catalog == "isam.iem" || catalog == "os.iem") return "()";
  return "() or (s)";
}

bool signature_allowed(const std::vector<std::string>& sig, const std::string& rule) {
  if (sig.empty()) return true;
  return rule == "() or (s)" && sig.size() == 1 && sig[0] == "s";
}

}  // namespace

std::vector<std::string> check_entries(const std::vector<MsgEntry>& entries,
                                       const std::string& catalog, const std::string& source_name) {
  std::vector<std::string> errors;
  std::map<int32_t, int> seen;  // number -> line of its first entry
  for (const MsgEntry& e : entries) {
    auto fail = [&](const std::string& why) {
      errors.push_back(source_name + ":" + std::to_string(e.line) + ": message " +
                       std::to_string(e.number) + ": " + why);
    };
    if (e.number == 0) {
      fail("0 is not a message number");
      continue;
    }
    auto [it, fresh] = seen.emplace(e.number, e.line);
    if (!fresh) fail("already defined on line " + std::to_string(it->second));
    const std::string home = catalog_for_number(e.number);
    if (home != catalog) fail("belongs in " + home + ", not in " + catalog);

    PrintfScan scan = scan_printf(e.text);
    if (!scan.error.empty()) {
      fail("bad printf format: " + scan.error);
    } else if (scan.kinds != e.signature) {
      fail("text takes " + join_kinds(scan.kinds) + " but the signature declares " +
           join_kinds(e.signature));
    }
    const std::string rule = argument_rule(e.number, catalog);
    if (!rule.empty() && !signature_allowed(e.signature, rule)) {
      fail("an error text may take only " + rule + ", but the signature declares " +
           join_kinds(e.signature));
    }
    if (e.text.size() + 1 > kMaxStoredText) {
      fail("text is " + std::to_string(e.text.size() + 1) +
           " bytes with its newline; the limit is " + std::to_string(kMaxStoredText));
    }
  }
  return errors;
}

}  // namespace tqmsg
