// Number ranges and their catalogs, in ascending order of the low bound;
// the first row that holds the absolute value wins.
#include "data/msg/compiler/catalog_ranges.h"

namespace tqmsg {

namespace {

struct Range {
  int64_t low;
  int64_t high;
  const char* file;
};

const Range kRanges[] = {
    {1, 79, "os.iem"},
    {100, 199, "isam.iem"},
    {200, 999, "sql.iem"},
    {1200, 1299, "values.iem"},
    {1800, 1999, "sqli.iem"},
    {5801, 5824, "sql.iem"},
    {5850, 5999, "sql.iem"},
    {9600, 9999, "sql.iem"},
    {14500, 14700, "css.iem"},
    {16200, 16299, "tqbulk.iem"},
    {19000, 19199, "tooltext.iem"},
    {19800, 19999, "sql.iem"},
    {21000, 21199, "dozovi.iem"},
    {21200, 21299, "tooltext.iem"},
    {23100, 23199, "cals.iem"},
    {25500, 25599, "netsrv.iem"},
    {25600, 25699, "nerm.iem"},
    {27000, 29999, "net.iem"},
    {32765, 32766, "os.iem"},
    {33500, 33599, "util.iem"},
    {42300, 42349, "tooltext.iem"},
};

}  // namespace

std::string catalog_for_number(int32_t number) {
  const int64_t n = number < 0 ? -static_cast<int64_t>(number) : number;
  for (const Range& r : kRanges) {
    if (r.low <= n && n <= r.high) return r.file;
  }
  return "os.iem";
}

}  // namespace tqmsg
