// A database without a log commits each INSERT on its own: a server killed
// in the middle of a load keeps every row it answered, each row whole, and
// every database file passes SQLite's integrity check.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "server/engine.h"
#include "tests/support/temp_dir.h"

namespace {

// Enough rows for some of the write-ahead log's checkpoints before the kill.
constexpr long kRows = 12000;

std::string row_name(long i) { return "row " + std::to_string(i); }

bool is_sqlite_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  char head[16] = {};
  in.read(head, sizeof head);
  return in.gcount() == 16 && std::memcmp(head, "SQLite format 3", 16) == 0;
}

// The child: inserts rows until it is killed, writing the number of each
// row that was answered to fd.
[[noreturn]] void load_forever(const std::string& data, int fd) {
  tqs::ServerStore store(data);
  tqs::Session s(store, "dbo");
  if (s.execute("database crashdb").sqlcode != 0) _exit(2);
  tqs::Outcome o;
  auto st = s.prepare("insert into items values (0, ?, ?)", o);
  if (!st) _exit(3);
  for (long i = 1;; ++i) {
    st->bind(0, tqs::Value::text(row_name(i)));
    st->bind(1, tqs::Value::text(std::to_string(i % 1000) + ".25"));
    if (st->execute().sqlcode != 0) _exit(4);
    if (write(fd, &i, sizeof i) != sizeof i) _exit(5);
  }
}

TEST(UnloggedCrash, KilledMidLoadKeepsEveryAnsweredRowAndWholeFiles) {
  tqtest::TempDir dir;
  std::string data = dir.str() + "/data";
  {
    tqs::ServerStore store(data);
    tqs::Session s(store, "dbo");
    ASSERT_EQ(s.execute("create database crashdb").sqlcode, 0);
    ASSERT_EQ(s.execute("create table items (id serial not null, name char(20),"
                        " price decimal(10,2), primary key (id))")
                  .sqlcode,
              0);
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    load_forever(data, fds[1]);
  }
  close(fds[1]);
  long answered = 0, n = 0;
  while (answered < kRows && read(fds[0], &n, sizeof n) == sizeof n) answered = n;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // The answers written before the kill that were not read yet.
  while (read(fds[0], &n, sizeof n) == sizeof n) answered = n;
  close(fds[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the loader stopped on its own: " << status;
  ASSERT_GE(answered, kRows);

  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(data)) {
    if (!e.is_regular_file() || !is_sqlite_file(e.path())) continue;
    ++files;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(e.path().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") << e.path();
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  EXPECT_GE(files, 2);  // the server file and the database

  tqs::ServerStore store(data);
  tqs::Session s(store, "dbo");
  ASSERT_EQ(s.execute("database crashdb").sqlcode, 0);
  tqs::Outcome o;
  auto sel = s.prepare("select id, name, price from items order by id", o);
  ASSERT_TRUE(sel) << o.message;
  ASSERT_EQ(sel->execute().sqlcode, 0);
  long expect = 0;
  while (sel->fetch() == 1) {
    ++expect;
    ASSERT_EQ(sel->column_value(0).i, expect);
    ASSERT_EQ(sel->column_value(1).str(), row_name(expect));
    ASSERT_EQ(sel->column_value(2).str(), std::to_string(expect % 1000) + ".25");
  }
  EXPECT_GE(expect, answered);
  EXPECT_LE(expect, answered + 1);  // at most the row being answered
}

}  // namespace
