// The built-in list of the variables the client library knows, with their
// defaults.  Only these names can be set by the configuration files.
#include "base/env.h"

// Pairs each name with the value it has when nothing else sets it; a null second field means that
// the name is known but has no built-in value. A reader can walk the rows until it meets the null
// name, so that closing row has to stay last: a row put after it would be missed. The names are in
// no sorted order, so a lookup cannot use a binary search. A default here can also reach the
// server: DBTEMP is in the session list, so with no other setting it goes out as "/tmp", while
// DBTIME, with its null default, is left out.
extern "C" const struct env_known_var env_known_vars[] = {
    {"ASFDEBUG", nullptr},        {"CR_LOCKBLOB", nullptr},     {"LOCKSSFU", nullptr},
    {"DBAPICODE", nullptr},       {"DBBLOBBUF", nullptr},       {"DBDATE", nullptr},
    {"DBDEFAULTMODE", nullptr},   {"DBDELIMITER", "|"},         {"DBLANG", nullptr},
    {"DBMONEY", nullptr},         {"DBPATH", "."},              {"DBPRINT", "lpr"},
    {"DBTEMP", "/tmp"},           {"DBTIME", nullptr},          {"DBTODAY", nullptr},
    {"DBMAXPROC", nullptr},       {"DBVCLOSE", nullptr},        {"ENVIGNORE", nullptr},
    {"QUELMARAASFDBG", nullptr},  {"QUELMARACONRETRY", nullptr}, {"QUELMARACONTIME", nullptr},
    {"QUELMARADIR", "/usr/quelmara"}, {"QUELMARAOPCACHE", nullptr}, {"QUELMARASERVER", nullptr},
    {"QUELMARASQLHOSTS", nullptr}, {"QUELMARACONCSMCFG", nullptr}, {"QUELMARAKEYTAB", nullptr},
    {"QUELMARATERM", "termcap"},  {"FET_BUF_SIZE", nullptr},    {"LD_LIBRARY_PATH", nullptr},
    {"VLCONFIG", nullptr},        {"OPTOFC", nullptr},          {"PATH", nullptr},
    {"QPLANTEST", nullptr},       {"SQDEBUG", nullptr},         {"SQLIDEBUG", nullptr},
    {"KXCONFIG", "vlconfig"},     {"TERM", "dumb"},             {"TERMCAP", "/etc/termcap"},
    {"TZ", nullptr},              {"DBNLS", nullptr},           {"COLLCHAR", nullptr},
    {"LANG", nullptr},            {"LC_COLLATE", nullptr},      {"LC_CTYPE", nullptr},
    {"LC_MONETARY", nullptr},     {"LC_NUMERIC", nullptr},      {"LC_TIME", nullptr},
    {"DELIMIDENT", nullptr},      {"CSX8BITFSYS", nullptr},     {"CC8BITLEVEL", nullptr},
    {"CX_DATE", nullptr},         {"CX_DATETIME", nullptr},     {"CX_MATCHES", nullptr},
    {"DB_LOCALE", nullptr},       {"CLIENT_LOCALE", nullptr},   {"SERVER_LOCALE", nullptr},
    {"DBALSBC", nullptr},         {"DBASCIIBC", nullptr},       {"DBCODESET", nullptr},
    {"DBCONNECT", nullptr},       {"DBCSOVERRIDE", nullptr},    {"DBCSCONV", nullptr},
    {"DBCENTURY", nullptr},       {"DBSPACETEMP", nullptr},     {"DBUPSPACE", nullptr},
    {"DEBUG", nullptr},           {"DUMPCORE", nullptr},        {"DUMPDIR", nullptr},
    {"DUMPMEM", nullptr},         {"DUMPSHMEM", nullptr},       {"GCORE", nullptr},
    {"QUELMARASTACKSIZE", nullptr}, {"QMX_UPDDESC", nullptr},   {"LIGHT_SCANS", nullptr},
    {"NOSHMSG", nullptr},         {"NOSORTINDEX", nullptr},     {"QMX_DIRECTIVES", nullptr},
    {"OPTCOMPIND", nullptr},      {"SUBQCACHESZ", "10"},        {"NO_KEYFIRST", nullptr},
    {"NO_PREDPROMOTE", nullptr},  {"NO_SUBQF", nullptr},        {"PDQPRIORITY", nullptr},
    {"PSORT_DBTEMP", nullptr},    {"PSORT_NPROCS", nullptr},    {"SHELL", nullptr},
    {"SQLHOSTS", nullptr},        {"SQLSTATS", nullptr},        {"SQL_FROM_TQRESTORE", nullptr},
    {"W1", nullptr},              {"W2", nullptr},              {"SINGLELEVEL", "no"},
    {"LKNOTIFY", "yes"},          {"LOCKDOWN", "no"},           {"NODEFDAC", "no"},
    {"PLCONFIG", nullptr},        {"OPT_GOAL", nullptr},        {nullptr, nullptr},
};

// The array holds 33 lines of three rows, 99 in all, so ENV_KNOWN_COUNT has to be 98; the one
// added here is the closing null row. Adding or removing a name without changing the count stops
// the build. Only the number is checked: a duplicate or misspelt name still compiles.
static_assert(sizeof(env_known_vars) / sizeof(env_known_vars[0]) == ENV_KNOWN_COUNT + 1);
