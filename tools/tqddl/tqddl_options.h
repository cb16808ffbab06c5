// tqddl's command line and run: the run selection filled from the options,
// the usage text, the option parser, and the run sequence of the schema
// passes over one database.
#pragma once

#include <string>

// Widths of the option values (bytes); a longer value gives the usage.
enum {
  TQDDL_DATABASE_MAX = 255,
  TQDDL_PATH_MAX = 511,
  TQDDL_PASSWORD_MAX = 128,
  TQDDL_OWNER_MAX = 32,
  TQDDL_NAME_MAX = 128
};

struct tqddl_selection {
  std::string database;
  std::string output_path;
  std::string password;
  std::string owner;  // shared by -t and -f
  std::string table;
  std::string procedure;
  std::string dist_owner;
  std::string dist_table;
  std::string privilege_user;
  std::string synonym_user;
  std::string role;
  int t_flag = 0, f_flag = 0, p_flag = 0, s_flag = 0, r_flag = 0, hd_flag = 0, q_flag = 0;
  int w_flag = 0;
  int all_mode = 0;
  int single_user = 0;  // -1 when -p named a user
  int server_syntax = 0;
  std::string current_user;
  std::string user_type;
  // SQDEBUG timing files (null: /tmp/tqddl.time, /tmp/dbtutil.time,
  // /tmp/dbcutil.time).
  const char* const* timing_paths = nullptr;
};

// The usage text on standard output.
void tqddl_usage();
// The banner with the message of number as its title.
void tqddl_banner(int title_message);

// Fills sel from argv[1..argc-1]: 0, or 1 after the usage (exit 1).
int tqddl_parse(int argc, char** argv, tqddl_selection* sel);

// The run after parsing: output, banner, database, the passes, close.
// Returns the exit status (0 or 1).
int tqddl_run(tqddl_selection* sel);
