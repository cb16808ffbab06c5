// Message records, their default printer over the message catalogs, and
// the host hooks.
#include "tools/tqbulk/ld_messages.h"

#include <stdio.h>
#include <string.h>

#include "base/msg.h"
#include "oslib/nt_exit.h"

namespace {

// Builds numbered messages as records, keeps the latest ones in a ring and prints them through
// replaceable hooks. The ld_message functions turn their arguments into text, then
// record_and_print stores the record before the print hook sees it. The default hook formats it
// with ld_format_message, which uses the catalog text only if its conversions match the recorded
// kinds. The fatal calls take the same path and then end the program through ld_exit. Hooks and
// ring are state shared by all callers, with no locking.
void default_print_text(const char* text) { fputs(text, stdout); }

void default_print_message(const ld_msg_record* msg) {
  char text[1024];
  ld_format_message(msg, text, sizeof text);
  printf("\n%s\n", text);
  // Flushing puts the message out before the program goes on or ends.
  fflush(stdout);
}

// Does nothing until the host installs its own hook; the same holds for the default load hook.
void default_close_database(void) {}

void default_exit_program(int code) { nt_exit(code); }

void default_run_load(void) {}

ld_host_hooks current = {default_print_text, default_print_message, default_close_database,
                         default_exit_program, default_run_load};

constexpr int kKept = 64;
ld_msg_record kept[kKept];
int total = 0;

void record_and_print(const ld_msg_record& msg) {
  // The ring slot is the running total modulo 64, so the 65th message overwrites the first.
  kept[total % kKept] = msg;
  total++;
  // The hook gets the caller's record, not the ring slot, so it stays intact even if the hook
  // records further messages.
  current.print_message(&msg);
}

// The conversions of a printf format in order ('d' for d and i, 's' for s,
// '?' for anything else); false when there are more than max.
bool conversions(const char* fmt, char* kinds, int max, int* count) {
  *count = 0;
  // "Row %d: %-5s%%" gives d and s with a count of 2. A length modifier or a star ends up as '?',
  // which no recorded kind equals, so such a text is never used as a format. A text that breaks
  // off inside a conversion returns false.
  for (const char* p = fmt; *p; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    while (*p && strchr("-+ #0123456789.", *p)) p++;
    if (*p == '\0') return false;
    if (*count >= max) return false;
    kinds[(*count)++] = (*p == 'd' || *p == 'i') ? 'd' : (*p == 's' ? 's' : '?');
  }
  return true;
}

void fallback_text(const ld_msg_record* msg, char* out, int size) {
  int n = snprintf(out, static_cast<size_t>(size), "message %d", msg->number);
  // snprintf returns the length it wanted, so n can pass size once the text is cut; the test then
  // stops the loop before size - n turns negative. Two arguments give "message 12: a, b".
  for (int i = 0; i < msg->argc && n >= 0 && n < size; i++)
    n += snprintf(out + n, static_cast<size_t>(size - n), "%s%s", i == 0 ? ": " : ", ",
                  msg->args[i]);
}

}  // namespace

extern "C" {

void ld_format_message(const ld_msg_record* msg, char* out, int size) {
  char fmt[512];
  if (msg_get(msg->number, fmt, sizeof fmt) != 0) {
    fallback_text(msg, out, size);
    return;
  }
  // Line ends of the catalog text are dropped because the printer puts its own around the message.
  size_t len = strlen(fmt);
  while (len > 0 && (fmt[len - 1] == '\n' || fmt[len - 1] == '\r')) fmt[--len] = '\0';
  // The text is used as a format only when it takes exactly the arguments
  // given: a catalog text can then never read what was not passed.
  char kinds[LD_MSG_MAX_ARGS];
  int count = 0;
  // Both the number and the order of the kinds must agree: a text with %s then %d does not fit
  // arguments recorded as d, s.
  bool fits = conversions(fmt, kinds, LD_MSG_MAX_ARGS, &count) && count == msg->argc;
  for (int i = 0; fits && i < count; i++) fits = kinds[i] == msg->kinds[i];
  if (!fits) {
    fallback_text(msg, out, size);
    return;
  }
  const void* a[LD_MSG_MAX_ARGS] = {nullptr, nullptr, nullptr};
  long v[LD_MSG_MAX_ARGS] = {0, 0, 0};
  for (int i = 0; i < count; i++) {
    a[i] = msg->args[i];
    v[i] = msg->ints[i];
  }
  // Every argument combination the loader's texts take.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  const char* s0 = static_cast<const char*>(a[0]);
  const char* s1 = static_cast<const char*>(a[1]);
  switch (count) {
    case 0: snprintf(out, static_cast<size_t>(size), "%s", fmt); break;
    case 1:
      // Matching 'd' conversions carry no length modifier and so take an int, hence the cast from
      // long.
      if (kinds[0] == 'd') snprintf(out, static_cast<size_t>(size), fmt, static_cast<int>(v[0]));
      else snprintf(out, static_cast<size_t>(size), fmt, s0);
      break;
    case 2:
      if (kinds[0] == 'd' && kinds[1] == 'd')
        snprintf(out, static_cast<size_t>(size), fmt, static_cast<int>(v[0]),
                 static_cast<int>(v[1]));
      else if (kinds[0] == 'd')
        snprintf(out, static_cast<size_t>(size), fmt, static_cast<int>(v[0]), s1);
      else if (kinds[1] == 'd')
        snprintf(out, static_cast<size_t>(size), fmt, s0, static_cast<int>(v[1]));
      else snprintf(out, static_cast<size_t>(size), fmt, s0, s1);
      break;
    // Three arguments have no format call here, so even a fitting text is written as number and
    // arguments.
    default: fallback_text(msg, out, size); break;
  }
#pragma GCC diagnostic pop
}

const ld_host_hooks* ld_hooks(void) { return &current; }

void ld_set_hooks(const ld_host_hooks* hooks) {
  // Starts from the defaults, not from the hooks in use: installing a table with only print_text
  // and then one with only run_load puts print_text back to its default. A null table restores
  // them all. The members are copied, so the caller's table need not outlive the call.
  ld_host_hooks d = {default_print_text, default_print_message, default_close_database,
                     default_exit_program, default_run_load};
  if (hooks != nullptr) {
    if (hooks->print_text) d.print_text = hooks->print_text;
    if (hooks->print_message) d.print_message = hooks->print_message;
    if (hooks->close_database) d.close_database = hooks->close_database;
    if (hooks->exit_program) d.exit_program = hooks->exit_program;
    if (hooks->run_load) d.run_load = hooks->run_load;
  }
  current = d;
}

void ld_message(int number, int argc, const char* a0, const char* a1, const char* a2) {
  ld_msg_record msg;
  memset(&msg, 0, sizeof msg);
  msg.number = number;
  // The count is clamped to 0..3 so that the loops stay inside the record's arrays. Each text is
  // cut to 299 bytes, and a null one is recorded as empty.
  msg.argc = argc < 0 ? 0 : (argc > LD_MSG_MAX_ARGS ? LD_MSG_MAX_ARGS : argc);
  const char* args[LD_MSG_MAX_ARGS] = {a0, a1, a2};
  for (int i = 0; i < msg.argc; i++) {
    msg.kinds[i] = 's';
    snprintf(msg.args[i], LD_MSG_ARG_SIZE, "%s", args[i] ? args[i] : "");
  }
  record_and_print(msg);
}

void ld_message_int(int number, int argc, long a0, long a1) {
  ld_msg_record msg;
  memset(&msg, 0, sizeof msg);
  msg.number = number;
  msg.argc = argc < 0 ? 0 : (argc > 2 ? 2 : argc);
  const long v[2] = {a0, a1};
  for (int i = 0; i < msg.argc; i++) {
    msg.kinds[i] = 'd';
    msg.ints[i] = v[i];
    // The value is also kept as text, which the fallback prints without looking at the kind.
    snprintf(msg.args[i], LD_MSG_ARG_SIZE, "%ld", v[i]);
  }
  record_and_print(msg);
}

void ld_message_args(int number, int argc, const char* kinds, const char* const* texts,
                     const long* ints) {
  ld_msg_record msg;
  memset(&msg, 0, sizeof msg);
  msg.number = number;
  msg.argc = argc < 0 ? 0 : (argc > LD_MSG_MAX_ARGS ? LD_MSG_MAX_ARGS : argc);
  for (int i = 0; i < msg.argc; i++) {
    // The arrays are indexed by argument position, not packed: kinds "sd" reads texts[0] and
    // ints[1]. Any kind but 'd' counts as text, and an array that no kind selects is not read.
    msg.kinds[i] = kinds[i] == 'd' ? 'd' : 's';
    if (msg.kinds[i] == 'd') {
      msg.ints[i] = ints[i];
      snprintf(msg.args[i], LD_MSG_ARG_SIZE, "%ld", ints[i]);
    } else {
      snprintf(msg.args[i], LD_MSG_ARG_SIZE, "%s", texts[i] ? texts[i] : "");
    }
  }
  record_and_print(msg);
}

void ld_exit(int code) {
  current.exit_program(code);
  nt_exit(code);  // a hook that returns still ends the program
}

void ld_fatal(int number, int argc, const char* a0, const char* a1) {
  // The message goes out first, since ld_exit does not come back.
  ld_message(number, argc, a0, a1, nullptr);
  ld_exit(1);
}

void ld_fatal_int(int number, int argc, long a0, long a1) {
  ld_message_int(number, argc, a0, a1);
  ld_exit(1);
}

int ld_messages_count(void) { return total < kKept ? total : kKept; }

const ld_msg_record* ld_messages_get(int i) {
  int n = ld_messages_count();
  if (i < 0 || i >= n) return nullptr;
  // With 70 messages recorded, n is 64 and first is 6, so index 0 reads slot 6 and index 63 reads
  // slot 5. The pointer leads into the ring and its record changes once 64 newer messages have
  // come in.
  int first = total - n;
  return &kept[(first + i) % kKept];
}

// Only the total is reset; old records stay in memory, out of reach of ld_messages_get, until they
// are overwritten.
void ld_messages_clear(void) { total = 0; }
}
