// Runs the tqserver program for tests: the shared fixture database and
// scripted sessions.
#include "tests/server/server_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tqtest {

namespace {

// Runs the tqserver program through the shell, passing the script and both output streams as files
// in a fresh temporary directory. run_tqserver_sql writes the script, builds the quoted command,
// runs it, reads the results back and removes the directory; build_fixture_database is the same
// run with the fixture script.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Single quotes keep everything literal except the quote itself, which has to close the string,
// add an escaped quote and open it again: a'b becomes 'a'\''b'.
std::string shell_quote(const std::string& s) {
  std::string o = "'";
  for (char c : s) {
    if (c == '\'') o += "'\\''";
    else o += c;
  }
  return o + "'";
}

std::string tqserver_path() {
  const char* bin = std::getenv("TQ_DIST_BIN");
  return std::string(bin ? bin : TQ_DIST_DIR "/bin") + "/tqserver";
}

}  // namespace

std::string fixture_sql_path() {
  return std::string(TQ_SOURCE_DIR) + "/tests/server/data/fixture.sql";
}

int run_tqserver_sql(const std::string& data_dir, const std::string& user,
                     const std::string& script, std::string* out, std::string* err,
                     const std::string& extra_args) {
  char tmpl[] = "/tmp/tqsrvXXXXXX";
  if (!::mkdtemp(tmpl)) return -1;
  std::string dir = tmpl;
  {
    // The inner block closes the stream, so the script is on disk before the command reads it.
    std::ofstream f(dir + "/in.sql", std::ios::binary);
    f << script;
  }
  // extra_args goes in unquoted, so the shell splits it into separate arguments.
  std::string cmd = shell_quote(tqserver_path()) + " sql --data " + shell_quote(data_dir) +
                    " --user " + shell_quote(user) + " " + extra_args + " <" +
                    shell_quote(dir + "/in.sql") + " >" + shell_quote(dir + "/out") + " 2>" +
                    shell_quote(dir + "/err");
  int status = std::system(cmd.c_str());
  if (out) *out = read_file(dir + "/out");
  if (err) *err = read_file(dir + "/err");
  std::system(("rm -rf " + shell_quote(dir)).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool build_fixture_database(const std::string& data_dir, std::string* err) {
  std::string e;
  int rc = run_tqserver_sql(data_dir, "dbo", read_file(fixture_sql_path()), nullptr, &e);
  if (err) *err = e;
  return rc == 0;
}

}  // namespace tqtest
