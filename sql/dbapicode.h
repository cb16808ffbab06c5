// DBAPICODE translation: two 256-byte tables (server to client, client to
// server) read from the file that DBAPICODE names, and the per-thread
// translation routines installed at every connection.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  DBAPICODE_FILE_SIZE = 6 + 256 + 256,
  DBAPICODE_E_NOFILE = -461,
  DBAPICODE_E_OPEN = -33501,
  DBAPICODE_E_HEADER = -33502
};

// Reads the tables from the file's bytes: 0 or -33502.
int dbapicode_parse(const uint8_t* bytes, size_t size, unsigned char to_client[256],
                    unsigned char to_server[256]);
// Loads the thread's tables: 0, or -461, -33501, -33502 with sqlcode and
// SQLSTATE "QM000" set.
int dbapicode_load(void);
// Translate n bytes and write a NUL after them; -1 when the tables cannot
// be loaded (nothing is translated).
int dbapicode_to_client(const char* source, char* destination, int n);
int dbapicode_to_server(const char* source, char* destination, int n);
int dbapicode_copy(const char* source, char* destination, int n);

// Installs the routines for this thread: translation when DBAPICODE is
// set, else plain copies with the switch off.
typedef int (*sql_translate_fn)(const char*, char*, int);
void dbapicode_install(void);
sql_translate_fn sql_translate_to_client(void);
sql_translate_fn sql_translate_to_server(void);
int sql_translation_on(void);

#ifdef __cplusplus
}
#endif
