// The utilities' message table and its loading at start-up.
#include "schema/util_messages.h"

#include <stdio.h>

#include <array>

namespace {

char* slots[UTIL_MESSAGE_COUNT];

// Slot index of a number of the table, or -1.
int slot_index(int number) {
  if (number >= 19000 && number <= 19199) return number - 19000;
  if (number >= 21200 && number <= 21299) return 200 + (number - 21200);
  if (number >= 42300 && number <= 42304) return 300 + (number - 42300);
  if (number == 42306) return 305;
  return -1;
}

constexpr std::array<msg_table_entry, UTIL_MESSAGE_COUNT + 1> make_table() {
  std::array<msg_table_entry, UTIL_MESSAGE_COUNT + 1> t{};
  int i = 0;
  for (int n = 19000; n <= 19199; n++, i++) t[i] = {&slots[i], n};
  for (int n = 21200; n <= 21299; n++, i++) t[i] = {&slots[i], n};
  for (int n = 42300; n <= 42304; n++, i++) t[i] = {&slots[i], n};
  t[i] = {&slots[i], 42306};
  t[i + 1] = {nullptr, 0};
  return t;
}

constexpr auto table = make_table();
static_assert(table[UTIL_MESSAGE_COUNT - 1].number == 42306);

}  // namespace

extern "C" const struct msg_table_entry* const util_message_table = table.data();

extern "C" const char* util_text(int number) {
  int i = slot_index(number);
  return i < 0 ? nullptr : slots[i];
}

extern "C" const char* util_text_or_empty(int number) {
  const char* t = util_text(number);
  return t ? t : "";
}

extern "C" int util_load_tables(void) {
  int failed = msg_table_load_builtin();
  if (failed == 0) failed = msg_table_load(util_message_table);
  return failed;
}

extern "C" void util_report_missing(int number) {
  const char* fmt =
      msg_builtin_texts[0] ? msg_builtin_texts[0] : "Unknown error message number '%d'\n";
  // The catalog text is used as a format only when it takes exactly one int.
  if (!msg_format_has_one(fmt, 'd')) fmt = "Unknown error message number '%d'\n";
  printf(fmt, number);
  fflush(stdout);
}
