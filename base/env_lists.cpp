// The two name/value lists that the runtime sends to the server: the
// database list of the connect parameters and the session list of the
// environment message.  A variable counts as set when env_get finds it, so
// defaults are sent too.
#include <stdlib.h>
#include <string.h>

#include "base/env.h"
#include "base/locale_setup.h"

namespace {

// Builds each list by walking a fixed table of names, looking each one up with env_get and
// appending those found, so table order is list order. A builder fills the caller's env_list in
// place, and any failure empties the list and returns -1, so no partial list is handed out. After
// a success the caller owns the list and releases it with env_list_free.
const char* const kDatabaseVars[] = {
    "DBDATE",        "DBMONEY",           "DBALSBC",     "DBCONNECT", "DBCSCONV",
    "CLIENT_LOCALE", "QUELMARASTACKSIZE", "DBSPACETEMP", "CX_DATE",   "COLLCHAR",
    "SLABEL",        "SINGLELEVEL",       "LKNOTIFY",    "LOCKDOWN",  "NODEFDAC",
    "DELIMIDENT",    "SKINHIBIT",         "SKALL",       "SKSHOW",    "RASHELP"};
// These seven count towards the 28 slots of the database list but have no size check of their own.
const char* const kNlsVars[] = {"DB_LOCALE",  "DBNLS",       "LC_CTYPE", "LC_COLLATE",
                                "LC_NUMERIC", "LC_MONETARY", "LC_TIME"};
const char* const kSessionVars[] = {"DBTIME",
                                    "DBLANG",
                                    "DBMAXPROC",
                                    "DBTEMP",
                                    "DEBUG",
                                    "DUMPCORE",
                                    "DUMPDIR",
                                    "DUMPMEM",
                                    "DUMPSHMEM",
                                    "GCORE",
                                    "NOSHMSG",
                                    "PSORT_DBTEMP",
                                    "PSORT_NPROCS",
                                    "SHELL",
                                    "TZ",
                                    "W1",
                                    "W2",
                                    "NOSORTINDEX",
                                    "DBUPSPACE",
                                    "SUBQCACHESZ",
                                    "NO_KEYFIRST",
                                    "NO_PREDPROMOTE",
                                    "NO_SUBQF",
                                    "PDQPRIORITY",
                                    "QMX_DIRECTIVES",
                                    "OPTCOMPIND",
                                    "OPTOFC",
                                    "QUELMARACONRETRY",
                                    "QUELMARACONTIME",
                                    "QUELMARAOPCACHE",
                                    "QMX_UPDDESC",
                                    "CX_DATETIME",
                                    "CX_MATCHES",
                                    "SQLSTATS",
                                    "DBCENTURY",
                                    "PLCONFIG",
                                    "DBANSIWARN",
                                    "DBPATH",
                                    "PATH",
                                    "CR_LOCKBLOB",
                                    "LOCKSSFU",
                                    "LIGHT_SCANS",
                                    "SQL_FROM_TQRESTORE",
                                    "DBTODAY",
                                    "OPT_GOAL"};

// With DBPATH in front and the seven NLS names behind, 20 names fill the 28 slots exactly; a new
// name needs a larger start() argument too.
static_assert(sizeof kDatabaseVars / sizeof kDatabaseVars[0] == 20);
static_assert(sizeof kSessionVars / sizeof kSessionVars[0] == 45);

// Has no destructor: the finished list must outlive it, so each error path has to go through
// fail().
struct builder {
  env_list* list;
  int capacity;

  // The count is cleared first so that fail() can run after either allocation failed. The old
  // pointers are overwritten, so a list still holding a result must be freed before it is reused.
  bool start(int cap) {
    list->count = 0;
    list->names = static_cast<const char**>(calloc(cap, sizeof(char*)));
    list->values = static_cast<char**>(calloc(cap, sizeof(char*)));
    capacity = cap;
    return list->names && list->values;
  }
  // Adds name with a converted (or, with convert false, copied) value.
  bool add(const char* name, const char* value, bool convert) {
    // A full list is an error, not a silent loss of the variable.
    if (list->count >= capacity) return false;
    char* copy = nullptr;
    if (convert) {
      if (loc_convert_to_db_alloc(value, &copy) < 0) return false;
    } else {
      copy = strdup(value);
      if (copy == nullptr) return false;
    }
    // The name is borrowed and must outlive the list, as the string literals here do; the value
    // now belongs to the list, which releases it with free().
    list->names[list->count] = name;
    list->values[list->count] = copy;
    list->count++;
    return true;
  }
  // An unset variable is a success that adds nothing; false means that add failed. An empty value
  // that env_get returns is still added.
  bool add_if_set(const char* name) {
    const char* v = env_get(name);
    return v == nullptr || add(name, v, true);
  }
  int fail() {
    env_list_free(list);
    return -1;
  }
};

}  // namespace

extern "C" int env_database_list(struct env_list* list, const char* dbpath) {
  if (list == nullptr) return -1;
  builder b{list, 0};
  if (!b.start(28)) return b.fail();
  // DBPATH comes from the argument, not from env_get, and is present even when empty.
  if (!b.add("DBPATH", dbpath ? dbpath : "", true)) return b.fail();
  for (const char* n : kDatabaseVars) {
    if (!b.add_if_set(n)) return b.fail();
  }
  if (loc_nls_in_force()) {
    for (const char* n : kNlsVars) {
      if (!b.add_if_set(n)) return b.fail();
    }
  } else if (const char* d = env_get("DB_LOCALE")) {
    // Without NLS the list has at most 1 + 20 + 1 = 22 entries, and this value is copied without
    // conversion.
    if (!b.add("DB_LOCALE", d, false)) return b.fail();
  }
  return 0;
}

extern "C" int env_session_list(struct env_list* list) {
  if (list == nullptr) return -1;
  builder b{list, 0};
  // One slot more than the 45 names.
  if (!b.start(46)) return b.fail();
  for (const char* n : kSessionVars) {
    if (!b.add_if_set(n)) return b.fail();
  }
  return 0;
}

// Also accepts a half-built list, where either array may be null. Clearing the fields makes a
// second call harmless.
extern "C" void env_list_free(struct env_list* list) {
  if (list == nullptr) return;
  if (list->values) {
    for (int i = 0; i < list->count; i++) free(list->values[i]);
  }
  free(list->values);
  free(list->names);
  list->values = nullptr;
  list->names = nullptr;
  list->count = 0;
}
