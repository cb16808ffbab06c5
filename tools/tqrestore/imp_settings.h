// The import's run settings that the schema loop and the table load read,
// filled by the front end from the options and the opened database.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum { IMP_PATH_MAX = 128 };

typedef struct imp_run_settings {
  int tape_mode;                      // -t: the export comes from tape volumes
  int continue_on_error;              // -c
  int full_server;                    // the database open found the full server kind
  int delimident;                     // DELIMIDENT is set
  char export_dir[IMP_PATH_MAX + 1];  // disk mode: the export directory
  // Tables whose data did not match their headers (reported, and the run
  // ends with a failure code even when it went on under -c).
  int data_mismatches;
} imp_run_settings;

extern imp_run_settings imp_settings;

// Back to the start of a run (tests, and the option parser).
void imp_settings_reset(void);

#ifdef __cplusplus
}
#endif
