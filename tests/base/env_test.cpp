// Environment and configuration files: precedence, file syntax, ENVIGNORE,
// the per-user file's guard, the DBNLS category defaults, the server lists
// and the text helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/char_tables.h"
#include "base/env.h"
#include "base/text_util.h"
#include "tests/base/locale_data.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

using tqtest::ScopedEnv;
using tqtest::TempDir;

namespace {

// Config unsets these names, so that a value set on the machine, such as PATH or TZ, cannot show
// up in the exact lists that the EnvLists tests compare.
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
// An inherited LC_TIME or LANG would take the place of the value that the EnvNlsDefaults tests
// expect to be filled in. LC_ALL is in neither array; the test that depends on it sets it.
const char* const kDatabaseVars[] = {"DBDATE",
                                     "DBMONEY",
                                     "DBALSBC",
                                     "DBCONNECT",
                                     "DBCSCONV",
                                     "CLIENT_LOCALE",
                                     "QUELMARASTACKSIZE",
                                     "DBSPACETEMP",
                                     "CX_DATE",
                                     "COLLCHAR",
                                     "SLABEL",
                                     "SINGLELEVEL",
                                     "LKNOTIFY",
                                     "LOCKDOWN",
                                     "NODEFDAC",
                                     "DELIMIDENT",
                                     "SKINHIBIT",
                                     "SKALL",
                                     "SKSHOW",
                                     "RASHELP",
                                     "DB_LOCALE",
                                     "DBNLS",
                                     "LC_CTYPE",
                                     "LC_COLLATE",
                                     "LC_NUMERIC",
                                     "LC_MONETARY",
                                     "LC_TIME",
                                     "LANG"};

// A temporary installation tree and home directory, with the variables the
// tests look at removed from the environment.
struct Config {
  // Declared before env and therefore destroyed after it: the variables that name these
  // directories are dealt with first.
  TempDir root{"tqenv"};
  ScopedEnv env;
  Config() {
    env.set("QUELMARADIR", (root / "dist").string());
    env.set("HOME", (root / "home").string());
    env.unset("ENVIGNORE");
    for (const char* v : kSessionVars) env.unset(v);
    for (const char* v : kDatabaseVars) env.unset(v);
    std::filesystem::create_directories(root / "dist/etc");
    std::filesystem::create_directories(root / "home");
    tqtest::link_locale_data(root / "dist");
    env_reset();
  }
  // The body runs before env and root are destroyed, and drops what this test loaded so that the
  // next one starts afresh.
  ~Config() { env_reset(); }
  void system_file(const std::string& text) { root.write("dist/etc/quelmara.rc", text); }
  void user_file(const std::string& text, mode_t mode = 0644) {
    auto p = root.write("home/.quelmara", text);
    // chmod sets the mode exactly, whereas the mode given to a newly created file is subject to
    // the umask.
    chmod(p.c_str(), mode);
  }
  // Turns null into "(null)", so that an unset variable can be told from one set to an empty
  // string, and no std::string is built from a null pointer.
  static std::string get(const char* name) {
    const char* v = env_get(name);
    return v ? v : "(null)";
  }
};

}  // namespace

// In the last row DBPATH is empty in the environment, which counts as set and hides /user. With no
// source at all the result is the default ".". DBDATE is set nowhere and has no default, so each
// row expects "(null)".
TEST(EnvPrecedence, EnvironmentThenUserFileThenSystemFileThenDefault) {
  struct Case {
    const char* env;
    const char* user;
    const char* system;
    const char* dbpath;
    const char* dbdate;
  } cases[] = {
      {"/env", "/user", "/system", "/env", "(null)"},
      {nullptr, "/user", "/system", "/user", "(null)"},
      {nullptr, nullptr, "/system", "/system", "(null)"},
      {nullptr, nullptr, nullptr, ".", "(null)"},
      {"/env", nullptr, "/system", "/env", "(null)"},
      {"", "/user", nullptr, "", "(null)"},
  };
  for (const auto& c : cases) {
    Config cfg;
    if (c.env) cfg.env.set("DBPATH", c.env);
    // A null source still writes the file, but empty, so these rows test a file that lacks the
    // name, not a missing file.
    cfg.user_file(c.user ? std::string("DBPATH ") + c.user + "\n" : "");
    cfg.system_file(c.system ? std::string("DBPATH ") + c.system + "\n" : "");
    EXPECT_EQ(Config::get("DBPATH"), c.dbpath);
    EXPECT_EQ(Config::get("DBDATE"), c.dbdate);
  }
}

TEST(EnvPrecedence, LaterLineOfOneFileWins) {
  Config cfg;
  cfg.system_file("DBDATE DMY4/\nDBTEMP /a\nDBDATE MDY4-\n");
  cfg.user_file("DBTEMP /b\nDBTEMP /c\n");
  EXPECT_EQ(Config::get("DBDATE"), "MDY4-");
  EXPECT_EQ(Config::get("DBTEMP"), "/c");
}

// The empty item between the two colons and the colon at the end must not disturb the list. DBPATH
// and DBTEMP fall back to their defaults, "." and "/tmp", while DBDATE, not listed, is still read
// from the file.
TEST(EnvPrecedence, EnvignoreKeepsNamesOutOfBothFiles) {
  Config cfg;
  cfg.env.set("ENVIGNORE", "DBPATH::DBTEMP:");
  cfg.system_file("DBPATH /sys\nDBTEMP /systemp\nDBDATE Y4MD-\n");
  cfg.user_file("DBPATH /user\n");
  EXPECT_EQ(Config::get("DBPATH"), ".");
  EXPECT_EQ(Config::get("DBTEMP"), "/tmp");
  EXPECT_EQ(Config::get("DBDATE"), "Y4MD-");
  // ENVIGNORE holds back file values only, and the lookup sees a variable set after earlier calls
  // without another env_reset.
  cfg.env.set("DBPATH", "/env");
  EXPECT_EQ(Config::get("DBPATH"), "/env");
}

TEST(EnvFileSyntax, ValuesKeepTheirBlanksAndOddLinesAreSkipped) {
  Config cfg;
  cfg.system_file(
      "DBPATH   /a b  \n"
      "DBTEMP\n"
      " DBDATE DMY4\n"
      "NOT_A_KNOWN_NAME 1\n"
      "# DBMONEY $\n"
      "DBDELIMITER #x\n"
      "\n"
      "DBTIME\t%H\r\n"
      "DBLANG de");
  // Blanks between the name and the value are dropped; the two after the b belong to the value.
  EXPECT_EQ(Config::get("DBPATH"), "/a b  ");
  // A name without a value gives an empty string, not the default /tmp.
  EXPECT_EQ(Config::get("DBTEMP"), "");
  EXPECT_EQ(Config::get("DBDATE"), "(null)");
  EXPECT_EQ(Config::get("NOT_A_KNOWN_NAME"), "(null)");
  EXPECT_EQ(Config::get("DBMONEY"), "(null)");
  // A # starts a comment at the beginning of a line, not at the beginning of a value.
  EXPECT_EQ(Config::get("DBDELIMITER"), "#x");
  // A tab separates as well as a blank does, and the carriage return before the newline is not
  // kept.
  EXPECT_EQ(Config::get("DBTIME"), "%H");
  // A last line without a newline is taken like any other.
  EXPECT_EQ(Config::get("DBLANG"), "de");
}

TEST(EnvFileSyntax, LongLines) {
  Config cfg;
  std::string v(5000, 'v');
  cfg.system_file("DBPATH " + v + "\n");
  EXPECT_EQ(Config::get("DBPATH"), v);
}

TEST(EnvUserFile, LivesInTheRealHomeDirectory) {
  Config cfg;
  cfg.user_file("DBDATE DMY2.\n");
  EXPECT_EQ(Config::get("DBDATE"), "DMY2.");
  EXPECT_EQ(std::string(env_user_file_path()), (cfg.root / "home/.quelmara").string());
}

TEST(EnvUserFile, WritableByOthersIsIgnored) {
  // 0664 adds write permission for the group, 0646 for others and 0666 for both; one of them is
  // enough for the file to be ignored.
  for (mode_t mode : {0664, 0646, 0666}) {
    Config cfg;
    cfg.user_file("DBDATE DMY2.\n", mode);
    EXPECT_EQ(Config::get("DBDATE"), "(null)") << std::oct << mode;
  }
  Config cfg;
  cfg.user_file("DBDATE DMY2.\n", 0600);
  EXPECT_EQ(Config::get("DBDATE"), "DMY2.");
}

TEST(EnvUserFile, OwnedBySomeoneElseIsIgnored) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  Config cfg;
  cfg.user_file("DBDATE DMY2.\n");
  ASSERT_EQ(chown((cfg.root / "home/.quelmara").c_str(), 65534, 65534), 0);
  // Content and mode are those that LivesInTheRealHomeDirectory sees accepted, so the owner alone
  // makes the difference.
  EXPECT_EQ(Config::get("DBDATE"), "(null)");
}

TEST(EnvSystemFile, PathWithoutQuelmaradir) {
  Config cfg;
  cfg.env.unset("QUELMARADIR");
  env_get("DBPATH");
  EXPECT_STREQ(env_system_file_path(), "/usr/quelmara\\etc/quelmara.rc");
}

TEST(EnvGet, NamesOutsideTheKnownList) {
  Config cfg;
  cfg.env.set("TQ_SOMETHING_ELSE", "x");
  // A name outside the table is still looked up in the environment, although EnvFileSyntax shows
  // that a line with such a name in a file is skipped.
  EXPECT_EQ(Config::get("TQ_SOMETHING_ELSE"), "x");
  EXPECT_EQ(Config::get("TQ_NOT_SET_ANYWHERE"), "(null)");
  EXPECT_EQ(env_get(nullptr), nullptr);
}

TEST(EnvGet, DefaultsOfTheKnownList) {
  Config cfg;
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {{"DBDELIMITER", "|"},        {"DBPATH", "."},
               {"DBPRINT", "lpr"},          {"DBTEMP", "/tmp"},
               {"QUELMARATERM", "termcap"}, {"KXCONFIG", "vlconfig"},
               {"SUBQCACHESZ", "10"},       {"SINGLELEVEL", "no"},
               {"LKNOTIFY", "yes"},         {"LOCKDOWN", "no"},
               {"NODEFDAC", "no"},          {"DBDATE", "(null)"},
               {"OPT_GOAL", "(null)"}};
  for (const auto& c : cases) EXPECT_EQ(Config::get(c.name), c.value) << c.name;
  // The table ends at an entry with a null name. The count is exact, so adding a variable to the
  // table means changing 98 here.
  int n = 0;
  while (env_known_vars[n].name) n++;
  EXPECT_EQ(n, 98);
}

TEST(EnvPut, ChangesTheProcessEnvironmentAndWinsOverFiles) {
  Config cfg;
  cfg.system_file("DBDATE DMY4/\n");
  EXPECT_EQ(Config::get("DBDATE"), "DMY4/");
  ASSERT_EQ(env_put("DBDATE", "Y4MD-"), 0);
  EXPECT_EQ(Config::get("DBDATE"), "Y4MD-");
  // A null value stores an empty string instead of removing the variable, so DMY4/ from the file
  // does not come back.
  ASSERT_EQ(env_put("DBDATE", nullptr), 0);
  EXPECT_EQ(Config::get("DBDATE"), "");
  cfg.env.unset("DBDATE");
}

// DBNLS may come from a file while LANG comes from the environment. None of the five categories
// has a value of its own, so each takes LANG.
TEST(EnvNlsDefaults, LangFromTheEnvironmentFillsEveryCategory) {
  Config cfg;
  cfg.user_file("DBNLS 1\n");
  cfg.env.set("LANG", "en_US.8859-1");
  for (const char* n : {"LC_COLLATE", "LC_CTYPE", "LC_MONETARY", "LC_NUMERIC", "LC_TIME"})
    EXPECT_EQ(Config::get(n), "en_US.8859-1") << n;
  EXPECT_EQ(env_nls_mode(), 1);
}

TEST(EnvNlsDefaults, NoLangGivesTheDefaultLocale) {
  Config cfg;
  cfg.user_file("DBNLS 2\n");
  for (const char* n : {"LC_COLLATE", "LC_CTYPE", "LC_MONETARY", "LC_NUMERIC", "LC_TIME"})
    EXPECT_EQ(Config::get(n), "en_US.819") << n;
  EXPECT_EQ(env_nls_mode(), 2);
}

TEST(EnvNlsDefaults, FileCategoriesAndFileLangAreKept) {
  Config cfg;
  cfg.env.set("DBNLS", "1");
  cfg.system_file("LANG fr_FR.8859-1\nLC_TIME de_DE.8859-1\nLC_COLLATE\n");
  EXPECT_EQ(Config::get("LC_TIME"), "de_DE.8859-1");
  // LC_COLLATE stands in the file without a value. That counts as missing, so it takes LANG, just
  // as LC_CTYPE does, which has no line.
  EXPECT_EQ(Config::get("LC_COLLATE"), "fr_FR.8859-1");
  EXPECT_EQ(Config::get("LC_CTYPE"), "fr_FR.8859-1");
}

TEST(EnvNlsDefaults, EmptyCategoryInTheEnvironmentIsPutWithTheDefault) {
  Config cfg;
  cfg.env.set("DBNLS", "1");
  cfg.env.set("LC_CTYPE", "");
  cfg.env.set("LC_NUMERIC", "xx_YY.1");
  EXPECT_EQ(Config::get("LC_CTYPE"), "en_US.819");
  // getenv shows that the default was put into the process environment, not merely returned.
  EXPECT_STREQ(getenv("LC_CTYPE"), "en_US.819");
  EXPECT_EQ(Config::get("LC_NUMERIC"), "xx_YY.1");
}

TEST(EnvNlsDefaults, WithoutDbnlsNothingIsFilled) {
  Config cfg;
  // A DBNLS of 3 has the same effect here as none: LC_CTYPE is not filled in and the mode is 0.
  cfg.system_file("DBNLS 3\n");
  EXPECT_EQ(Config::get("LC_CTYPE"), "(null)");
  EXPECT_EQ(env_nls_mode(), 0);
}

TEST(EnvLists, SessionListWithNoConfiguration) {
  Config cfg;
  env_list list{};
  ASSERT_EQ(env_session_list(&list), 0);
  // Variables without a value are left out. These three have defaults, and they come in the order
  // of the list, not sorted by name.
  ASSERT_EQ(list.count, 3);
  EXPECT_STREQ(list.names[0], "DBTEMP");
  EXPECT_STREQ(list.values[0], "/tmp");
  EXPECT_STREQ(list.names[1], "SUBQCACHESZ");
  EXPECT_STREQ(list.values[1], "10");
  EXPECT_STREQ(list.names[2], "DBPATH");
  EXPECT_STREQ(list.values[2], ".");
  env_list_free(&list);
  EXPECT_EQ(list.count, 0);
}

TEST(EnvLists, DatabaseListWithNoConfiguration) {
  Config cfg;
  // The first env_get of a process puts the locale settings into the
  // environment when nothing names a locale (the start-up test checks that
  // in a fresh process); here both are set, so the list is the same in any
  // process.
  cfg.env.set("CLIENT_LOCALE", "en_US.8859-1").set("DB_LOCALE", "en_US.8859-1");
  env_list list{};
  ASSERT_EQ(env_database_list(&list, "/data"), 0);
  std::vector<std::pair<std::string, std::string>> got;
  for (int i = 0; i < list.count; i++) got.emplace_back(list.names[i], list.values[i]);
  std::vector<std::pair<std::string, std::string>> want = {
      {"DBPATH", "/data"},          {"CLIENT_LOCALE", "en_US.8859-1"},
      {"SINGLELEVEL", "no"},        {"LKNOTIFY", "yes"},
      {"LOCKDOWN", "no"},           {"NODEFDAC", "no"},
      {"DB_LOCALE", "en_US.8859-1"}};
  EXPECT_EQ(got, want);
  env_list_free(&list);
}

TEST(EnvLists, SetVariablesInListOrder) {
  Config cfg;
  // The order of setting differs from the order expected: DB_LOCALE goes in first and comes out
  // last, because the list decides.
  cfg.env.set("DB_LOCALE", "en_US.819").set("DBDATE", "DMY4").set("SKALL", "1");
  cfg.env.set("CLIENT_LOCALE", "en_US.8859-1");
  cfg.system_file("OPT_GOAL -1\nDBTIME %H\n");
  env_list list{};
  ASSERT_EQ(env_database_list(&list, "."), 0);
  std::vector<std::string> names;
  for (int i = 0; i < list.count; i++) names.push_back(list.names[i]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"DBPATH", "DBDATE", "CLIENT_LOCALE", "SINGLELEVEL",
                                      "LKNOTIFY", "LOCKDOWN", "NODEFDAC", "SKALL", "DB_LOCALE"}));
  env_list_free(&list);
  // The same list is filled again after the free. OPT_GOAL and DBTIME, given in the system file,
  // reach this list and not the database one.
  ASSERT_EQ(env_session_list(&list), 0);
  names.clear();
  for (int i = 0; i < list.count; i++) names.push_back(list.names[i]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"DBTIME", "DBTEMP", "SUBQCACHESZ", "DBPATH", "OPT_GOAL"}));
  env_list_free(&list);
}

TEST(EnvNlsSetup, HighBytesAreResetWithoutDbnls) {
  Config cfg;
  // The table is indexed one above the byte, so 0xE9 sits at 0xEA. Clearing the entry first proves
  // that the setup wrote CC_PUNCT back.
  client_ctype[0xE9 + 1] = 0;
  EXPECT_EQ(env_nls_setup(), 0);
  EXPECT_EQ(cc_class(0xE9), CC_PUNCT);
  EXPECT_EQ(cc_class(0x90), CC_LOWER);
  client_ctype[0xE9 + 1] = 0;
  EXPECT_EQ(env_nls_setup(), 0);  // once per thread
  EXPECT_EQ(cc_class(0xE9), 0);
  // The tables outlive the test, so the entry cleared above is put back for the tests that follow.
  cc_reset_tables();
}

TEST(EnvNlsSetup, DbnlsRebuildsTheTablesFromTheRuntime) {
  Config cfg;
  // LC_ALL outranks LC_CTYPE in setlocale, so both are set, lest a value from the machine decide
  // the classes.
  cfg.env.set("DBNLS", "1").set("LC_ALL", "C").set("LC_CTYPE", "C");
  EXPECT_EQ(env_nls_setup(), 0);
  EXPECT_EQ(cc_class('a'), CC_LOWER | CC_XDIGIT | CC_PRINT);
  EXPECT_EQ(cc_class('!'), CC_PUNCT | CC_PRINT);
  // The C locale gives bytes above 0x7F no class, whereas the setup without DBNLS makes this one
  // CC_PUNCT.
  EXPECT_EQ(cc_class(0xE9), 0);
  EXPECT_EQ(cc_class(-1), 0);
  cc_reset_tables();
}

TEST(TextHelpers, Table) {
  EXPECT_EQ(text_compare_padded("abc", "abc  ", 10), 0);
  // The first string has ended and the second has a blank there, so "def" does not count. In the
  // next line the extra d is no blank, and abc sorts before abcd.
  EXPECT_EQ(text_compare_padded("abc", "abc def", 10), 0);
  EXPECT_EQ(text_compare_padded("abc", "abcd", 10), -1);
  EXPECT_EQ(text_compare_padded("abc", "abd", 2), 0);
  EXPECT_EQ(text_compare_padded(nullptr, nullptr, 3), 0);
  EXPECT_EQ(text_compare_padded("a", nullptr, 3), -1);
  EXPECT_EQ(text_compare_padded("a", "b", 0), 0);
  EXPECT_EQ(text_trim_length("ab  ", 4), 2);
  EXPECT_EQ(text_trim_length("    ", 4), 0);
  // Only the first four characters count, ab and two blanks; cd lies beyond them.
  EXPECT_EQ(text_trim_length("ab  cd", 4), 2);
  char s[] = "word   ";
  // A length of -1 stands for the string's own length. The blanks are cut in place, so s has to be
  // an array and not a literal.
  EXPECT_EQ(text_rtrim(s, -1), 4);
  EXPECT_STREQ(s, "word");
  EXPECT_EQ(text_bounded_length("abcdef", 3), 3);
  EXPECT_EQ(text_bounded_length("ab", 3), 2);
  EXPECT_EQ(text_all_equal("xxx", 3, 'x'), 1);
  EXPECT_EQ(text_all_equal("xxy", 3, 'x'), 0);
  EXPECT_EQ(text_all_equal("", 0, 'x'), 1);
  char m[] = "MiXeD_9";
  EXPECT_EQ(text_downshift(m), 0);
  EXPECT_STREQ(m, "mixed_9");
  EXPECT_EQ(text_downshift(nullptr), -1);
}
