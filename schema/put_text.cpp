// put_text: the schema module's writer to the tape hook and the streams,
// and the end-of-run check that no write was lost.
#include "schema/put_text.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "schema/schema_hooks.h"
#include "schema/schema_settings.h"
#include "schema/util_messages.h"

namespace {

// A whole text to a stream: fputs reports a failure as EOF.  A stream
// already in error counts as failed, so a lost write is never forgotten.
int write_stream(FILE* f, const char* text) {
  if (fputs(text, f) < 0 || ferror(f)) return -1;
  return 0;
}

int flush_stream(FILE* f) {
  if (f == nullptr) return 0;
  if (fflush(f) != 0 || ferror(f)) return -1;
  return 0;
}

}  // namespace

extern "C" int put_text(const char* text) {
  if (text == nullptr) return 0;
  struct schema_settings& s = schema_settings;
  if (s.tape_mode && !s.schema_to_file) {
    if (schema_tape_put_string(text) != 0) return -1;
  }
  if (s.output != nullptr && write_stream(s.output, text) != 0) {
    s.write_errors++;
    return -1;
  }
  if (s.no_echo == 0) fputs(text, stdout);
  if (s.copy != nullptr && write_stream(s.copy, text) != 0) {
    s.write_errors++;
    return -1;
  }
  return 0;
}

extern "C" int put_text_n(const char* text, int n) {
  if (text == nullptr || n <= 0) return 0;
  char small[16];
  if (static_cast<size_t>(n) < sizeof small) {
    memcpy(small, text, static_cast<size_t>(n));
    small[n] = '\0';
    return put_text(small);
  }
  std::string piece(text, static_cast<size_t>(n));
  return put_text(piece.c_str());
}

extern "C" int schema_output_finish(void) {
  struct schema_settings& s = schema_settings;
  if (flush_stream(s.output) != 0) s.write_errors++;
  if (flush_stream(s.copy) != 0) s.write_errors++;
  if (s.output != nullptr && s.output != stdout) {
    if (fclose(s.output) != 0) s.write_errors++;
    s.output = nullptr;
  }
  if (s.write_errors > 0) {
    fprintf(stderr, "%s\n", util_text_or_empty(19165));
    fflush(stderr);
    return -1;
  }
  return 0;
}
