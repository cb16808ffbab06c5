// Text of the SQL error report.
#include "schema/sql_error.h"

#include <stdio.h>

#include <string>

#include "base/msg.h"

namespace {

// Prints an error number with its message text, then the ISAM pair when there is one; the text
// goes through sql_error_expand and never reaches printf as a format.
enum { TEXT_SIZE = 241 };

}  // namespace

std::string sql_error_expand(const char* format, const char* arg) {
  std::string out;
  for (const char* p = format; *p; p++) {
    if (p[0] == '%' && p[1] == 's') {
      out += arg ? arg : "";
      // Skips the pair's second character: "50%% of %s" with "t1" gives "50% of t1". A lone '%' at
      // the end is copied.
      p++;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      p++;
    } else {
      out += *p;
    }
  }
  return out;
}

extern "C" void sql_error_report(int code, const char* errm, int isam) {
  char text[TEXT_SIZE];
  printf("%d - ", code);
  text[0] = '\0';
  if (msg_get(code, text, sizeof text) == 0) fputs(sql_error_expand(text, errm).c_str(), stdout);
  if (isam != 0) {
    printf("%d - ", isam);
    text[0] = '\0';
    msg_get(isam, text, sizeof text);
    fputs(sql_error_expand(text, "").c_str(), stdout);
  }
  fflush(stdout);
}
