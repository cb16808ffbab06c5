// Console dialogue of the export.  The console handler only sets the
// interrupt flag; the program asks its question here, at its safe points.
#include "tools/tqdump/exp_console.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "oslib/devices/nt_sig.h"
#include "schema/schema_settings.h"
#include "tools/tqdump/exp_report.h"
#include "tools/tqdump/exp_settings.h"

namespace {

// Asks the user whether to stop after an interrupt, and reads console lines. A poll leads to the
// question only when the interrupt flag is set, and the line reader polls on both sides of its
// read. A decision to stop is kept in schema_settings and returned as -1, which callers have to
// pass up.
enum { ANSWER_MAX = 9 };

const char* const kProgram = "export";

// The program's name in the dialogue's texts.
std::string formatted(int number, const char* arg) {
  char text[256];
  snprintf(text, sizeof text, exp_text(number), arg);
  return text;
}

}  // namespace

extern "C" {

int exp_abort_requested(void) { return schema_settings.abort_requested; }
void exp_set_abort(int value) { schema_settings.abort_requested = value; }

int confirm_interrupt(int after_interrupt) {
  // Cleared before the question, so an interrupt that arrives during the answer stays set for the
  // next poll.
  interrupt_flag_set(0);
  FILE* in = exp_console_in();
  if (after_interrupt) {
    exp_say("\n");
    exp_say(exp_text(19128));
    exp_say("\n");
  }
  exp_say(exp_text(21204));
  fflush(stdout);
  char answer[ANSWER_MAX + 1];
  size_t n = 0;
  int c = 0;
  bool any = false;
  while ((c = fgetc(in)) != EOF && c != '\n') {
    any = true;
    // Further characters are read but dropped, so the tail of a long answer is not taken for the
    // next line of input.
    if (n < ANSWER_MAX) answer[n++] = static_cast<char>(c);
  }
  answer[n] = '\0';
  bool stop = false;
  // An empty line also leaves any false, but ends with c == '\n' and means go on.
  if (!any && c == EOF) {
    stop = true;  // no one left to answer
  } else {
    const char* yes = exp_text(21203);
    size_t yes_len = strlen(yes);
    stop = n > 0 && ((yes_len > 0 && answer[0] == yes[0]) || (yes_len > 1 && answer[0] == yes[1]));
  }
  if (!stop) return 0;
  exp_set_abort(1);
  std::string told = formatted(19129, kProgram) + "\n";
  exp_say(told.c_str());
  exp_log(told.c_str());
  return -1;
}

int exp_poll_interrupt(void) {
  if (interrupt_flag_get() == 0) return 0;
  return confirm_interrupt(1);
}

int read_console_line(char* buffer, size_t size) {
  if (size == 0) return -1;
  fflush(stdout);
  fflush(exp_console_out());
  buffer[0] = '\0';
  if (exp_poll_interrupt() != 0) return -1;
  FILE* in = exp_console_in();
  size_t n = 0;
  int c;
  while ((c = fgetc(in)) != EOF && c != '\n') {
    // One byte is kept for the terminator: with size 4, "abcdef" gives "abc" and the rest of the
    // line is consumed.
    if (n + 1 < size) buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = '\0';
  if (exp_poll_interrupt() != 0) return -1;
  return 0;
}

}  // extern "C"
