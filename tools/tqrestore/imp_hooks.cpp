// Defaults of the import's seams and the dispatch through them.
#include "tools/tqrestore/imp_hooks.h"

#include <stdio.h>

#include "base/client_chars.h"
#include "base/locale_setup.h"
#include "base/msg.h"
#include "locale/cx_ctype.h"

namespace {

// Routes the import's messages, questions, interrupt polls and character tests through two
// replaceable tables, current and chars. Reports and confirmations first run before_report through
// left_out; when it returns non-zero, the report is dropped and the confirmation answers stop.
// imp_ask and imp_echo bypass that check and go straight to their hook. The character helpers at
// the end bound what the installed tests return.
void default_print(int msgno) {
  char text[132];
  if (msg_get(msgno, text, sizeof text) == 0) fputs(text, stdout);
  else printf("message %d\n", msgno);
}

void default_echo(const char* text) { fputs(text, stdout); }
int default_interrupt_get() { return 0; }
// Non-zero means stop, so with this default every confirmation ends the run.
int default_confirm(int) { return 1; }
void default_text(const char* text) { printf("%s\n", text); }

// Without a front end nobody answers: the run stops where it would ask.
int default_answer(const char* prompt, char*, int) {
  fputs(prompt, stdout);
  return -1;
}

imp_hooks defaults() {
  // The order must match the members of imp_hooks. default_print appears twice, so the default SQL
  // error report shows the catalog text alone.
  return imp_hooks{default_print,   default_print, default_echo,  default_interrupt_get,
                   default_confirm, default_text,  default_answer};
}

imp_hooks current = defaults();

// The catalog text of msgno, or a stand-in naming the number.
void message_text(int msgno, char* text, int size) {
  if (msg_get(msgno, text, size) != 0)
    snprintf(text, static_cast<size_t>(size), "message %d", msgno);
}

int client_max_len() {
  cx_locale* loc = loc_client_locale();
  // With no client locale, text is treated as single-byte.
  return loc != nullptr ? cx_mb_loc_max(loc) : 1;
}
int client_alnum(const unsigned char* s, int len) {
  return cc_char_is_alpha(s, len) || cc_char_is_digit(s, len);
}

const imp_char_ops client_ops = {cc_char_len, client_max_len, cc_char_is_space, client_alnum,
                                 cc_char_lower};
const imp_char_ops* chars = &client_ops;

int (*before_report)(void) = nullptr;

// True when the check says the load failed before this report.
bool left_out() { return before_report != nullptr && before_report() != 0; }

}  // namespace

extern "C" void imp_set_before_report(int (*check)(void)) { before_report = check; }

extern "C" void imp_set_hooks(const imp_hooks* h) {
  // Starts from the defaults, not from current, so a member left null drops any hook installed
  // earlier.
  imp_hooks d = defaults();
  if (h != nullptr) {
    if (h->print_error) d.print_error = h->print_error;
    if (h->print_sql_error) d.print_sql_error = h->print_sql_error;
    if (h->echo) d.echo = h->echo;
    if (h->interrupt_get) d.interrupt_get = h->interrupt_get;
    if (h->confirm_interrupt) d.confirm_interrupt = h->confirm_interrupt;
    if (h->print_text) d.print_text = h->print_text;
    if (h->read_answer) d.read_answer = h->read_answer;
  }
  current = d;
}

extern "C" void imp_report_error(int msgno) {
  if (!left_out()) current.print_error(msgno);
}
extern "C" void imp_report_text(const char* text) {
  if (!left_out()) current.print_text(text);
}

// The catalog guarantees each text's conversions, so a text of one %d is
// formatted with one int only.
extern "C" void imp_report_message_int(int msgno, int value) {
  if (left_out()) return;
  char format[132], text[264];
  message_text(msgno, format, sizeof format);
  snprintf(text, sizeof text, format, value);
  current.print_text(text);
}

extern "C" void imp_report_message_int2(int msgno, int a, int b) {
  if (left_out()) return;
  char format[132], text[264];
  message_text(msgno, format, sizeof format);
  snprintf(text, sizeof text, format, a, b);
  current.print_text(text);
}

extern "C" int imp_ask(const char* prompt, char* answer, int size) {
  return current.read_answer(prompt, answer, size) == 0 ? 0 : -1;
}

extern "C" int imp_confirm(int mode) {
  if (left_out()) return -1;
  return current.confirm_interrupt(mode) != 0 ? -1 : 0;
}
extern "C" void imp_report_sql_error(int msgno) {
  if (!left_out()) current.print_sql_error(msgno);
}
extern "C" void imp_echo(const char* text) { current.echo(text); }

extern "C" int imp_poll_interrupt(void) {
  // The flag is read first, so a poll with no interrupt pending does not run before_report.
  if (current.interrupt_get() == 0) return 0;
  // The load has already failed, so stop without asking the user.
  if (left_out()) return -1;
  return current.confirm_interrupt(1) != 0 ? -1 : 0;
}

extern "C" void imp_set_char_ops(const imp_char_ops* ops) {
  // Only the pointer is kept, unlike the hooks, which are copied; the caller's table must outlive
  // its use here.
  chars = ops != nullptr ? ops : &client_ops;
}
extern "C" const imp_char_ops* imp_chars(void) { return chars; }

extern "C" int imp_char_max(void) {
  int m = chars->max_len();
  if (m < 1) return 1;
  // A reported length of 0 becomes 1, and 6 becomes 4.
  return m > 4 ? 4 : m;
}

extern "C" int imp_char_step(const char* s, size_t n) {
  if (n == 0) return 0;
  // Single-byte sets skip char_len altogether.
  if (imp_char_max() == 1) return 1;
  int len = chars->char_len(reinterpret_cast<const unsigned char*>(s), n);
  // A length of -1, or 3 when only 2 bytes remain, becomes a step of 1, so the scan neither stalls
  // nor passes n.
  return len >= 1 && static_cast<size_t>(len) <= n ? len : 1;
}
