// The bulk loader's process-wide settings that the command-file reader and
// parser consult (the front end fills them from its options and from what
// the DATABASE statement reported).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ld_settings {
  int syntax_only;    // -s: parse the command file only
  int ansi_database;  // owner names are upper-cased
  int delimident;     // DELIMIDENT is set: "..." is an identifier
  char command_file[144];
  char error_log[140];
} ld_settings;

extern ld_settings ld_config;

#ifdef __cplusplus
}
#endif
