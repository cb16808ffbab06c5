// Settings of the client library: env_get answers from the process
// environment, then this thread's table of values read from the per-user
// ".quelmara" and the installation's "etc/quelmara.rc", then the built-in
// defaults of the 98 known variables.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct env_known_var {
  const char* name;
  const char* default_value;  // null: unset by default
};

// The 98 known variables, ended by a pair of nulls.
extern const struct env_known_var env_known_vars[];
enum { ENV_KNOWN_COUNT = 98 };

// One definition of a variable, newest first; the text is stored inline.
struct env_node {
  const char* value;  // null for an unset default
  struct env_node* older;
  char text[];
};

struct env_entry {
  const char* name;  // the built-in list's text
  struct env_node* head;
};

// Statuses of this module.
enum { ENV_NOMEM = -2, ENV_EMPTY_PATH = -4, ENV_UNKNOWN_NAME = -5, ENV_NULL_NAME = -7 };

// Locale-category flags of one table build.
enum {
  ENV_FLAG_DBNLS = 1,
  ENV_FLAG_LANG = 2,
  ENV_FLAG_LC_COLLATE = 4,
  ENV_FLAG_LC_CTYPE = 8,
  ENV_FLAG_LC_MONETARY = 16,
  ENV_FLAG_LC_NUMERIC = 32,
  ENV_FLAG_LC_TIME = 64
};

// The setting's text, or null (unknown, unset, null default, null name).
// The text belongs to the library.
const char* env_get(const char* name);
// Puts name=value into the process environment; 0 or -2.
int env_put(const char* name, const char* value);
// Builds this thread's table (once); 0 or a negative status.
int env_init(void);
// Once per thread: under DBNLS "1" or "2" rebuilds the character tables from
// the C runtime's locale; otherwise resets the classes of bytes 128-255.
int env_nls_setup(void);
// 1 or 2 when DBNLS is exactly that, else 0.
int env_nls_mode(void);

// Name/value list sent to the server.
struct env_list {
  int count;
  const char** names;  // static texts, not owned
  char** values;       // owned copies
};
int env_database_list(struct env_list* list, const char* dbpath);
int env_session_list(struct env_list* list);
void env_list_free(struct env_list* list);

// Where the configuration files were looked for by the last table build of
// this thread (for diagnostics and tests).
const char* env_system_file_path(void);
const char* env_user_file_path(void);

// Frees the thread's table (thread end; tests start again with env_reset).
void env_table_release(void);
void env_reset(void);

#ifdef __cplusplus
}
#endif
