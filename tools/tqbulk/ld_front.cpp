// The front end of tqbulk: options and prompts, DATABASE and the settings
// it reports, the command file with its load units, and the end of the
// run.
#include "tools/tqbulk/ld_front.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "tools/tqbulk/ld_file_identity.h"
#include "tools/tqbulk/ld_joblist.h"
#include "tools/tqbulk/ld_load.h"
#include "tools/tqbulk/ld_messages.h"
#include "tools/tqbulk/ld_pool.h"
#include "tools/tqbulk/ld_reader.h"
#include "tools/tqbulk/ld_unit.h"
#include "tools/tqbulk/ld_settings.h"
#include "base/msg.h"

namespace {

// Turns the command line into settings, opens the database and has the command file read. Options
// are checked and missing names asked for before any SQL runs, so bad usage ends without a
// connection. ld_front_run then fills ld_run and ld_config, installs its hooks and selects the
// database, whose warning flags complete the settings. These steps must precede
// ld_read_command_file; a unit still pending when it returns is run afterwards.
enum {
  MSG_PROMPT_DATABASE = 16215,
  MSG_PROMPT_COMMAND = 16216,
  MSG_PROMPT_LOG = 16217,
  MSG_LOG_IS_COMMAND = 16233,
  MSG_NO_STATEMENTS = 16238,
  MSG_K_AND_R = 16257
};

const int kUsageLines[] = {16220, 16221, 16222, 16223, 16224, 16225, 16226,
                           16227, 16228, 16229, 16251, 16255, 16256};

// A decimal count within [low, 2147483647].
bool read_count(const char* text, long low, long* out) {
  // The digit check comes first because strtol would also take leading blanks and a sign. The
  // upper bound lets ld_front_run narrow the counts to int without loss.
  if (text == nullptr || *text == '\0') return false;
  for (const char* p = text; *p; p++)
    if (*p < '0' || *p > '9') return false;
  errno = 0;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > 2147483647L) return false;
  *out = v;
  return true;
}

bool set_text(char* dst, size_t size, const char* text) {
  // A text as long as the buffer is refused, since its terminator would not fit: a 144-byte
  // setting takes at most 143 characters.
  if (text == nullptr || text[0] == '\0' || strlen(text) >= size) return false;
  memcpy(dst, text, strlen(text) + 1);
  return true;
}

// Takes the first word of a line, so "stores demo" answers "stores". An empty answer, a leading
// blank or a word too long for dst gives -1.
int read_answer(FILE* in, char* dst, size_t size) {
  size_t n = 0;
  int c;
  while ((c = getc(in)) != EOF && c != '\n' && c != ' ' && c != '\t') {
    if (n + 1 >= size) return -1;
    dst[n++] = static_cast<char>(c);
  }
  // The rest of the line is not part of the answer.
  while (c != EOF && c != '\n') c = getc(in);
  dst[n] = '\0';
  return n == 0 ? -1 : 0;
}

// After the connection is lost there is no database to close, and a
// close would open a new implicit connection only to end it.
void close_database_hook(void) {
  if (ld_connection_lost(ld_sql()->sqlca()->sqlcode)) return;
  ld_sql()->close_database();
}

// A statement executed from its text; fatal on error.
void run_text(const char* name, const char* text) {
  const ld_sql_ops* sql = ld_sql();
  ld_stmt s = sql->prepare(name, text);
  if (s == nullptr || sql->execute(s) < 0) ld_sql_fatal();
  sql->free(s);
}

}  // namespace

extern "C" int ld_read_options(int argc, char** argv, ld_options* o) {
  memset(o, 0, sizeof *o);
  o->error_limit = 10;
  o->batch_size = 100;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    // Every argument must start with '-' and a letter, except for the values that the options
    // below consume themselves.
    if (a[0] != '-' || a[1] == '\0') return LD_OPTIONS_USAGE;
    char letter = a[1];
    bool alone = a[2] == '\0';
    switch (letter) {
      case 'X':
        // The old count is tested before it is raised, so a second -X is bad usage; -k and -r may
        // be repeated.
        if (o->hex++) return LD_OPTIONS_USAGE;
        break;
      case 'p':
        if (o->prompt++) return LD_OPTIONS_USAGE;
        break;
      case 's':
        if (o->syntax++) return LD_OPTIONS_USAGE;
        break;
      case 'k': o->exclusive = 1; break;
      case 'r': o->no_locks = 1; break;
      case 'c':
      case 'd':
      case 'l': {
        int* given = letter == 'c' ? &o->given_c : letter == 'd' ? &o->given_d : &o->given_l;
        // The value must be a separate argument: "-d stores" is accepted, "-dstores" and a final
        // "-d" are not.
        if (*given || !alone || i + 1 >= argc) return LD_OPTIONS_USAGE;
        *given = 1;
        const char* v = argv[++i];
        bool ok = letter == 'c'   ? set_text(o->command_file, sizeof o->command_file, v)
                  : letter == 'd' ? set_text(o->database, sizeof o->database, v)
                                  : set_text(o->error_log, sizeof o->error_log, v);
        if (!ok) return LD_OPTIONS_USAGE;
        break;
      }
      case 'e':
      case 'i':
      case 'n': {
        int* given = letter == 'e' ? &o->given_e : letter == 'i' ? &o->given_i : &o->given_n;
        long* value = letter == 'e'   ? &o->error_limit
                      : letter == 'i' ? &o->skip_rows
                                      : &o->batch_size;
        if (*given || !alone || i + 1 >= argc) return LD_OPTIONS_USAGE;
        *given = 1;
        // A batch needs at least one row, while the error limit and the rows to skip may be 0.
        if (!read_count(argv[++i], letter == 'n' ? 1 : 0, value)) return LD_OPTIONS_USAGE;
        break;
      }
      default: break;  // other letters are ignored
    }
  }
  return LD_OPTIONS_OK;
}

extern "C" int ld_prompt_missing(ld_options* o, FILE* in, FILE* out) {
  struct ask {
    int given;
    int msg;
    char* dst;
    size_t size;
  } asks[] = {{o->given_d, MSG_PROMPT_DATABASE, o->database, sizeof o->database},
              {o->given_c, MSG_PROMPT_COMMAND, o->command_file, sizeof o->command_file},
              {o->given_l, MSG_PROMPT_LOG, o->error_log, sizeof o->error_log}};
  for (const ask& a : asks) {
    if (a.given) continue;
    char prompt[241];
    // Without a catalog text a bare question mark still tells the user that input is awaited.
    if (msg_get(a.msg, prompt, sizeof prompt) != 0) snprintf(prompt, sizeof prompt, "? ");
    fputs(prompt, out);
    fflush(out);
    if (read_answer(in, a.dst, a.size) != 0) return -1;
  }
  return 0;
}

extern "C" void ld_usage(void) {
  for (int n : kUsageLines) {
    char text[241];
    if (msg_get(n, text, sizeof text) == 0) fputs(text, stdout);
  }
  fputs(
      "Exit code: 0 when every unit was loaded, rejected records under the -e limit\n"
      "included (they are in the error log); 1 after an error, bad usage, a syntax\n"
      "error under -s, or more rejected records than -e allows.\n",
      stdout);
  fputs("\n", stdout);
  fflush(stdout);
}

extern "C" int ld_front_run(int argc, char** argv) {
  // With fewer than two arguments the usage text counts as the requested result and the exit code
  // is 0; a bad option below gives 1.
  if (argc <= 2) {
    ld_usage();
    return 0;
  }
  ld_options o;
  if (ld_read_options(argc, argv, &o) != LD_OPTIONS_OK) {
    ld_usage();
    return 1;
  }
  // Exclusive locks and no locks contradict each other.
  if (o.exclusive && o.no_locks) {
    ld_message(MSG_K_AND_R, 0, nullptr, nullptr, nullptr);
    return 1;
  }
  if (ld_prompt_missing(&o, stdin, stdout) != 0) {
    ld_usage();
    return 1;
  }
  // Checked before any file is opened here, because logging into the command file would damage the
  // input; both names are known only after the prompts.
  if (ld_same_file(o.error_log, o.command_file)) {
    ld_message(MSG_LOG_IS_COMMAND, 0, nullptr, nullptr, nullptr);
    return 1;
  }
  ld_run.hex_escapes = o.hex;
  ld_run.error_limit = static_cast<int>(o.error_limit);
  ld_run.skip_rows = static_cast<int>(o.skip_rows);
  ld_run.batch_size = static_cast<int>(o.batch_size);
  ld_run.exclusive_locks = o.exclusive;
  ld_run.no_locks = o.no_locks;
  ld_run.prompt = o.prompt;
  ld_config.syntax_only = o.syntax;
  snprintf(ld_config.command_file, sizeof ld_config.command_file, "%s", o.command_file);
  snprintf(ld_config.error_log, sizeof ld_config.error_log, "%s", o.error_log);

  // Works on a copy of the installed hooks, so that those not replaced here stay in force.
  ld_host_hooks hooks = *ld_hooks();
  hooks.close_database = close_database_hook;
  hooks.run_load = ld_run_load_unit;
  ld_set_hooks(&hooks);

  const ld_sql_ops* sql = ld_sql();
  if (sql->database(o.database) < 0) ld_sql_fatal();
  const struct sqlca* ca = sql->sqlca();
  // The flags describe the DATABASE statement and must be read before the next statement
  // overwrites the sqlca.
  ld_run.logged = ca->sqlwarn[1] == 'W';
  ld_config.ansi_database = ca->sqlwarn[2] == 'W';
  if (ld_config.ansi_database) {
    char user[33] = {0};
    sqlvar out[1] = {};
    out[0].type = SQL_HOST_CHAR;
    out[0].length = sizeof user;
    out[0].data = user;
    if (sql->select_into(" select user from quelmara . systables where tabid = 1", 0, nullptr, 1,
                         out) != 0)
      ld_sql_fatal();
    // A CHAR host variable comes back padded with blanks, which are not part of the user name.
    size_t n = strlen(user);
    while (n > 0 && user[n - 1] == ' ') user[--n] = '\0';
    snprintf(ld_run.user, sizeof ld_run.user, "%s", user);
  }
  run_text("ldlock", " set lock mode to wait 600");
  // Only the presence of the variable counts, not its value.
  ld_config.delimident = getenv("DELIMIDENT") != nullptr;

  if (ld_read_command_file(o.command_file) != 0) {
    sql->close_database();
    return 1;
  }
  // A command file without statements is reported but is no error: the exit code stays 0.
  if (ld_cmd_no_statement()) {
    ld_message(MSG_NO_STATEMENTS, 1, o.command_file, nullptr, nullptr);
    sql->close_database();
    return 0;
  }
  int code = 0;
  if (o.syntax) {
    // Under -s nothing is loaded; failed statements only turn the exit code to 1.
    if (ld_cmd_failed_statements() > 0) code = 1;
  } else if (ld_end_insert_list()) {
    ld_run_load_unit();
  }
  ld_close_files();
  ld_pool_free_all();
  if (sql->close_database() < 0) ld_sql_fatal();
  return code;
}
