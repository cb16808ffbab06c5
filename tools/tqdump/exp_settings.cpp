// The export's run settings record.
#include "tools/tqdump/exp_settings.h"

#include <string.h>

// Filled by position, so a field added to the struct needs its value at the same place here.
struct export_settings export_settings = {
    '|', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0}, {0}, {0}, {0}, {0}, {0}, 0, nullptr, nullptr, nullptr};

extern "C" void export_settings_reset(char delimiter) {
  // The console streams are saved first because the memset below clears the whole record; the log
  // is closed, since its only pointer here is about to be lost.
  FILE* in = export_settings.console_in;
  FILE* out = export_settings.console_out;
  if (export_settings.log != nullptr) fclose(export_settings.log);
  // Wipe the password the previous run may have held before forgetting it.
  explicit_bzero(export_settings.password, sizeof export_settings.password);
  memset(&export_settings, 0, sizeof export_settings);
  export_settings.delimiter = delimiter;
  export_settings.console_in = in;
  export_settings.console_out = out;
}

extern "C" FILE* exp_console_in(void) {
  return export_settings.console_in != nullptr ? export_settings.console_in : stdin;
}

extern "C" FILE* exp_console_out(void) {
  return export_settings.console_out != nullptr ? export_settings.console_out : stdout;
}
