// Message records, their default printer and the host hooks.
#include "tools/tqbulk/ld_messages.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

void default_print_text(const char* text) { fputs(text, stdout); }

void default_print_message(const ld_msg_record* msg) {
  printf("\nmessage %d", msg->number);
  for (int i = 0; i < msg->argc; i++) printf("%s%s", i == 0 ? ": " : ", ", msg->args[i]);
  printf("\n");
  fflush(stdout);
}

void default_close_database(void) {}

void default_exit_program(int code) {
  fflush(nullptr);
  exit(code);
}

void default_run_load(void) {}

ld_host_hooks current = {default_print_text, default_print_message, default_close_database,
                         default_exit_program, default_run_load};

constexpr int kKept = 64;
ld_msg_record kept[kKept];
int total = 0;

void record_and_print(const ld_msg_record& msg) {
  kept[total % kKept] = msg;
  total++;
  current.print_message(&msg);
}

void set_arg(ld_msg_record& msg, int i, const char* text) {
  snprintf(msg.args[i], LD_MSG_ARG_SIZE, "%s", text ? text : "");
}

}  // namespace

extern "C" {

const ld_host_hooks* ld_hooks(void) { return &current; }

void ld_set_hooks(const ld_host_hooks* hooks) {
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
  msg.argc = argc < 0 ? 0 : (argc > LD_MSG_MAX_ARGS ? LD_MSG_MAX_ARGS : argc);
  const char* args[LD_MSG_MAX_ARGS] = {a0, a1, a2};
  for (int i = 0; i < msg.argc; i++) set_arg(msg, i, args[i]);
  record_and_print(msg);
}

void ld_message_int(int number, int argc, long a0, long a1) {
  char t0[24], t1[24];
  snprintf(t0, sizeof t0, "%ld", a0);
  snprintf(t1, sizeof t1, "%ld", a1);
  ld_message(number, argc, t0, t1, nullptr);
}

void ld_exit(int code) {
  current.exit_program(code);
  // A hook that returns still ends the program.
  fflush(nullptr);
  exit(code);
}

void ld_fatal(int number, int argc, const char* a0, const char* a1) {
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
  int first = total - n;
  return &kept[(first + i) % kKept];
}

void ld_messages_clear(void) { total = 0; }

}
