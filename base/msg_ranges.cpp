// The map from message numbers to catalog files.  Rows are in ascending
// order of low; the first row holding |number| wins.  Only the ranges that
// the numbers of these tools fall in are listed.
#include <stdlib.h>

#include "base/msg.h"

extern "C" const struct msg_file_range msg_file_ranges[] = {
    {1, 1, 79, "os.iem"},
    {2, 100, 199, "isam.iem"},
    {3, 200, 999, "sql.iem"},
    {4, 1200, 1299, "values.iem"},
    {5, 1800, 1999, "sqli.iem"},
    {3, 5801, 5824, "sql.iem"},
    {3, 5850, 5999, "sql.iem"},
    {3, 9600, 9999, "sql.iem"},
    {6, 14500, 14700, "css.iem"},
    {7, 16200, 16299, "tqbulk.iem"},
    {8, 19000, 19199, "tooltext.iem"},
    {3, 19800, 19999, "sql.iem"},
    {9, 21000, 21199, "dozovi.iem"},
    {8, 21200, 21299, "tooltext.iem"},
    {10, 23100, 23199, "cals.iem"},
    {11, 25500, 25599, "netsrv.iem"},
    {12, 25600, 25699, "nerm.iem"},
    {13, 27000, 29999, "net.iem"},
    {1, 32765, 32766, "os.iem"},
    {14, 33500, 33599, "util.iem"},
    {8, 42300, 42349, "tooltext.iem"},
    {0, 0, 0, nullptr},
};

extern "C" int msg_file_for_number(int number, const char** file) {
  long long n = number < 0 ? -static_cast<long long>(number) : number;
  for (const msg_file_range* r = msg_file_ranges; r->group != 0; r++) {
    if (r->low <= n && n <= r->high) {
      *file = r->file;
      return 0;
    }
  }
  *file = "os.iem";
  return MSG_NO_ROW;
}
