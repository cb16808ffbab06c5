// The process-wide statement buffer and its reset, append and trim.
#include "schema/stmt_buffer.h"

#include <stdio.h>
#include <string.h>

#include "schema/grow_buffer.h"
#include "schema/util_messages.h"

struct stmt_buffer stmt_buffer = {nullptr, 0, 0};

namespace {

int no_memory() {
  fprintf(stderr, "%s\n", util_text_or_empty(19003));
  fflush(stderr);
  return -1;
}

}  // namespace

extern "C" int stmt_reset(void) {
  if (grow_buffer(&stmt_buffer.text, STMT_STEP, &stmt_buffer.capacity, STMT_STEP) < 0)
    return no_memory();
  stmt_buffer.estimate = 0;
  stmt_buffer.text[0] = '\0';
  return 0;
}

extern "C" int stmt_clear(void) { return stmt_reset(); }

extern "C" int stmt_append(const char* text) {
  if (text == nullptr) return 0;
  if (stmt_buffer.text == nullptr && stmt_reset() != 0) return -1;
  size_t piece = strlen(text);
  size_t used = strlen(stmt_buffer.text);
  // The estimate (pieces plus one each) always covers the text and its NUL;
  // the real length is checked too, so a text set behind the module's back
  // cannot make the copy run past the end.
  long long estimate =
      static_cast<long long>(stmt_buffer.estimate) + static_cast<long long>(piece) + 1;
  long long needed = static_cast<long long>(used) + static_cast<long long>(piece) + 1;
  if (needed > estimate) estimate = needed;
  if (estimate > 0x7fffffff) return no_memory();
  if (grow_buffer(&stmt_buffer.text, static_cast<int>(estimate), &stmt_buffer.capacity, STMT_STEP) <
      0) {
    return no_memory();
  }
  stmt_buffer.estimate = static_cast<int>(estimate);
  memcpy(stmt_buffer.text + used, text, piece + 1);
  return 0;
}

extern "C" void stmt_trim(void) {
  if (stmt_buffer.text == nullptr) return;
  size_t n = strlen(stmt_buffer.text);
  while (n > 0 && stmt_buffer.text[n - 1] == ' ') n--;
  stmt_buffer.text[n] = '\0';
}

extern "C" const char* stmt_text(void) { return stmt_buffer.text ? stmt_buffer.text : ""; }

extern "C" int stmt_write_plain(const char* text) {
  if (stmt_reset() != 0 || stmt_append(text) != 0) return -1;
  int rc = stmt_flush(STMT_PLAIN);
  stmt_clear();
  return rc;
}
