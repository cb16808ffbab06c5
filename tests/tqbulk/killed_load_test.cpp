// tqbulk against `tqserver serve` when the server goes away in the middle
// of a load: the load reports the failure and exits 1, its last progress
// line says how many rows were committed, and the database holds exactly
// those rows, none lost and none twice.  The data come through a FIFO, so
// that the server is stopped at a known point: after ten committed batches,
// with part of the next one sent (with batches of 1,000 and buffers of 292
// rows, a full buffer whose reply is still unread among it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "oslib/nt_security.h"
#include "sql/sql_alloc.h"
#include "sql/sql_api.h"
#include "sql/sqlca.h"
#include "tests/support/run_tool.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace {

// The first column of the first row of a query, as text ("" when none).
std::string first_value(const std::string& text) {
  sql_stmt* s = sql_prepare("kq", text.c_str());
  if (s == nullptr) return "prepare " + std::to_string(sqlca.sqlcode);
  sql_stmt* c = sql_stmt_lookup("kqcur", STMT_KIND_CURSOR);
  std::string out;
  char buf[64] = {};
  short ind = 0;
  sqlvar var{};
  var.type = SQL_HOST_CHAR;
  var.length = sizeof buf;
  var.data = buf;
  var.indicator = &ind;
  sqlda row{1, &var, "", 0, 0};
  if (sql_declare_prepared(c, "kqcur", s, 0) == 0 &&
      sql_open(c, nullptr, nullptr, nullptr, SQL_OPEN_ORDINARY, 0) == 0 &&
      sql_fetch(c, nullptr, &row, nullptr, nullptr) == 0)
    out = buf;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  sql_close(c);
  sql_free(c);
  sql_free(s);
  return out;
}

std::string records(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(i) + "|n" + std::to_string(i) + "|\n";
  return s;
}

// Writes all of text to fd; false once the reader is gone.
bool write_all(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// The installed tqbulk started with its output going to files.
pid_t start_tqbulk(const std::vector<std::string>& args, const std::string& out,
                   const std::string& err) {
  std::string bin = std::string(TQ_DIST_DIR) + "/bin/tqbulk";
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // After the failure the runtime connects once more for the database's
    // close: refused at once, it would retry after the default 15 seconds.
    ::setenv("QUELMARACONTIME", "1", 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(bin.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// The exit status of pid within the time, or -1 (it is then killed).
int wait_for(pid_t pid, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  int st = 0;
  while (std::chrono::steady_clock::now() < until) {
    pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &st, 0);
  return -1;
}

// The count of the last "N rows loaded into items." line, or -1.
long last_progress(const std::string& out) {
  static const std::regex line("([0-9]+) rows loaded into items\\.");
  long n = -1;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
       ++it)
    n = std::stol((*it)[1].str());
  return n;
}

// The signal that ends the server and the batch size of the load.
struct KillCase {
  int sig;
  int batch;
};

class KilledLoad : public ::testing::TestWithParam<KillCase> {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(server.running()) << server.log();
    // Made beside the server, which has no database open yet.
    tqtest::ToolRun made = tqtest::run_dist_tool(
        "tqserver", {"sql", "--data", server.data_dir(), "--user", server.user()},
        "create database kdb with log;\n"
        "create table items (id integer not null, name char(10));\n"
        "create unique index items_id on items (id);\n");
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(nt_security_init(), 0);
    ASSERT_EQ(sql_database("kdb", 0), 0) << sqlca.sqlcode << " " << server.log();
  }
  void TearDown() override {
    sql_disconnect(SQL_DISCONNECT_ALL, nullptr);
    nt_security_term();
  }

  tqtest::TempDir dir{"tqbulk-killed"};
  tqtest::TestServer server;
};

TEST_P(KilledLoad, ReportsTheCommittedRowsAndTheDatabaseHoldsExactlyThose) {
  const int sig = GetParam().sig;
  const int batch = GetParam().batch;
  const int committed = 10 * batch;
  // Buffers of 292 rows (4,096 bytes) rather than 2,340.
  tqtest::ScopedEnv env("FET_BUF_SIZE", "4096");
  std::string fifo = (dir / "data.unl").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  dir.write("cmd.ctl", "FILE '" + fifo + "' DELIMITER '|' 2;\nINSERT INTO items;\n");
  std::string out = (dir / "out").string(), err = (dir / "err").string();
  pid_t pid = start_tqbulk({"-d", "kdb", "-c", (dir / "cmd.ctl").string(), "-l",
                            (dir / "errors.log").string(), "-n", std::to_string(batch)},
                           out, err);
  ASSERT_GT(pid, 0);
  int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for the loader to open it
  ASSERT_GE(fd, 0);
  // Ten batches, committed: seen from another session.
  ASSERT_TRUE(write_all(fd, records(1, committed)));
  std::string count;
  for (int i = 0; i < 1000 && count != std::to_string(committed); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = first_value("select count(*) from items");
  }
  ASSERT_EQ(count, std::to_string(committed));
  sql_disconnect(SQL_DISCONNECT_ALL, nullptr);
  // Part of the eleventh batch, then the server goes.
  ASSERT_TRUE(write_all(fd, records(committed + 1, committed + batch / 2)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (sig == SIGKILL) server.kill_now();
  else server.stop(sig);
  // The rest of the file: the loader fails at its next request.
  write_all(fd, records(committed + batch / 2 + 1, committed + 3 * batch));
  ::close(fd);
  int status = wait_for(pid, std::chrono::seconds(60));
  std::string said = tqtest::TempDir::read(out) + tqtest::TempDir::read(err);
  EXPECT_EQ(status, 1) << said;
  long reported = last_progress(said);
  EXPECT_EQ(reported, committed) << said;
  // The failure is reported: an error line after the last progress line.
  size_t progress_at = said.rfind("rows loaded into items.");
  ASSERT_NE(progress_at, std::string::npos) << said;
  EXPECT_NE(said.find_first_not_of(" \n", said.find('\n', progress_at)), std::string::npos) << said;
  EXPECT_EQ(said.find("rows loaded in all"), std::string::npos) << said;
  // What the data directory holds, read with the server gone.
  tqtest::ToolRun db =
      tqtest::run_dist_tool("tqserver", {"sql", "--data", server.data_dir(), "kdb"},
                            "select count(*), min(id), max(id), count(distinct id) from items;");
  EXPECT_EQ(db.status, 0) << db.err;
  std::string want = std::to_string(reported) + "\t1\t" + std::to_string(reported) + "\t" +
                     std::to_string(reported) + "\n";
  EXPECT_EQ(db.out, want) << said;
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledLoad,
                         ::testing::Values(KillCase{SIGKILL, 100}, KillCase{SIGTERM, 100},
                                           KillCase{SIGKILL, 1000}, KillCase{SIGTERM, 1000}),
                         [](const ::testing::TestParamInfo<KillCase>& i) {
                           return std::string(i.param.sig == SIGKILL ? "Killed" : "Stopped") +
                                  (i.param.batch > 292 ? "WithAReplyOutstanding" : "");
                         });

}  // namespace
