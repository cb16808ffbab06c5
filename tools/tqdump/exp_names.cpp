// Names in the export's SQL text.
#include "tools/tqdump/exp_names.h"

#include <stdio.h>

#include "base/ident.h"
#include "tools/tqdump/exp_report.h"

extern "C" {

// Decides whether a name can go into SQL text. ident_quote runs first, and the character test
// matters only when it reports that DELIMIDENT is needed: then "ab_1" passes and "a b" is refused.
int exp_name_is_bare(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++) {
    // The bytes are read as unsigned, since a signed char from 0x80 up would be negative and fail
    // the last test.
    bool ok = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
              *p == '_' || *p >= 0x80;
    if (!ok) return 0;
  }
  return 1;
}

int exp_quote_name(const char* name, char* out, size_t size) {
  int rc = ident_quote(name, out, size);
  if (rc < 0) return report_msg(19094);
  if (rc == IDENT_NEEDS_DELIMIDENT && !exp_name_is_bare(name)) {
    char text[512];
    snprintf(text, sizeof text, exp_text(19153), name);
    return report_message(text);
  }
  return 0;
}

}  // extern "C"
