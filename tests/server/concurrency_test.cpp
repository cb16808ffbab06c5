// Sessions of one server on threads of one process: each with its own
// connection, sharing the server file, table locks, SERIAL counters and
// exclusive opens; a session that ends inside a transaction leaves
// nothing of it.
#include <chrono>
#include <thread>

#include "tests/server/engine_helpers.h"

namespace {

using tqtest::I;
using tqtest::S;
using tqtest::TextRows;

class Concurrency : public tqtest::EngineTest {
 protected:
  void SetUp() override {
    ok("create database db1 with log");
    ok("create table t (id serial, who char(8), n integer)");
    ok("create unique index t_id on t (id)");
    ok("grant dba to ann");
    ok("grant dba to bob");
  }
};

TEST_F(Concurrency, WritersOnThreadsEachCommitWholeTransactions) {
  ok("grant connect to public");
  const int kThreads = 4, kTxns = 10, kRows = 20;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      tqs::Session s(store_, "u" + std::to_string(k));
      if (s.execute("database db1").sqlcode != 0) {
        ++failures[static_cast<size_t>(k)];
        return;
      }
      tqs::Outcome o;
      auto ins = s.prepare("insert into dbo.t (who, n) values (?, ?)", o);
      if (!ins) {
        ++failures[static_cast<size_t>(k)];
        return;
      }
      for (int x = 0; x < kTxns; ++x) {
        tqs::Result b = s.execute("begin work");
        if (b.sqlcode != 0 && ++failures[static_cast<size_t>(k)] == 1) ADD_FAILURE() << b.message;
        for (int r = 0; r < kRows; ++r) {
          ins->bind(0, S("u" + std::to_string(k)));
          ins->bind(1, I(x));
          if (ins->execute().sqlcode != 0 && ++failures[static_cast<size_t>(k)] == 1)
            ADD_FAILURE() << ins->outcome().message << " " << ins->outcome().isam;
        }
        // Every other transaction is rolled back.
        if (s.execute(x % 2 ? "rollback work" : "commit work").sqlcode != 0)
          ++failures[static_cast<size_t>(k)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  // No other sessions' rows lost, no SERIAL given twice, no half transaction.
  EXPECT_EQ(rows("select count(*), count(distinct id) from t"),
            (TextRows{{std::to_string(kThreads * kTxns / 2 * kRows),
                       std::to_string(kThreads * kTxns / 2 * kRows)}}));
  EXPECT_EQ(rows("select count(*) from t where n in (1, 3, 5, 7, 9)"), (TextRows{{"0"}}));
}

TEST_F(Concurrency, ASessionEndingInsideATransactionLeavesNothing) {
  std::thread th([&] {
    tqs::Session s(store_, "ann");
    ASSERT_EQ(s.execute("database db1").sqlcode, 0);
    ASSERT_EQ(s.execute("begin work").sqlcode, 0);
    for (int i = 0; i < 50; ++i)
      ASSERT_EQ(s.execute("insert into dbo.t (n) values (1)").sqlcode, 0);
    // The session ends here, as when its association dies.
  });
  th.join();
  EXPECT_EQ(rows("select count(*) from t"), (TextRows{{"0"}}));
  ok("insert into t (n) values (2)");
  EXPECT_EQ(rows("select count(*) from t"), (TextRows{{"1"}}));
}

TEST_F(Concurrency, TableLocksHoldAcrossSessions) {
  ok("insert into t (n) values (1)");
  auto ann = as("ann");
  ASSERT_EQ(ann->execute("database db1").sqlcode, 0);
  // An exclusive lock keeps others from reading and writing.
  ok("lock table t in exclusive mode");
  tqs::Result r = ann->execute("select * from dbo.t");
  EXPECT_EQ(r.sqlcode, tqs::E_READ_LOCKED);
  EXPECT_EQ(r.isam, tqs::ISAM_FILE_LOCKED);
  EXPECT_EQ(ann->execute("insert into dbo.t (n) values (2)").sqlcode, tqs::E_INSERT_LOCKED);
  EXPECT_EQ(ann->execute("lock table dbo.t in share mode").sqlcode, tqs::E_LOCK_IN_USE);
  // Nor may another change its definition.
  EXPECT_EQ(ann->execute("create index tn on dbo.t (n)").sqlcode, tqs::E_LOCK_IN_USE);
  EXPECT_EQ(ann->execute("alter table dbo.t add constraint unique (n)").sqlcode,
            tqs::E_LOCK_IN_USE);
  EXPECT_EQ(ann->execute("drop table dbo.t").sqlcode, tqs::E_LOCK_IN_USE);
  EXPECT_EQ(ann->execute("update statistics for table dbo.t").sqlcode, tqs::E_LOCK_IN_USE);
  // The holder goes on as ever.
  EXPECT_EQ(rows("select count(*) from t"), (TextRows{{"1"}}));
  ok("unlock table t");
  EXPECT_EQ(ann->execute("select * from dbo.t").sqlcode, 0);
  // Share locks: others read, nobody else writes; two may share.
  ok("lock table t in share mode");
  EXPECT_EQ(ann->execute("select * from dbo.t").sqlcode, 0);
  EXPECT_EQ(ann->execute("update dbo.t set n = 3").sqlcode, tqs::E_UPDATE_LOCKED);
  EXPECT_EQ(ann->execute("delete from dbo.t").sqlcode, tqs::E_DELETE_LOCKED);
  EXPECT_EQ(ann->execute("lock table dbo.t in share mode").sqlcode, 0);
  EXPECT_EQ(code("lock table t in exclusive mode"), tqs::E_LOCK_IN_USE);
  EXPECT_EQ(ann->execute("unlock table dbo.t").sqlcode, 0);
  // A lock taken in a transaction ends with it; a session's locks end with it.
  ok("unlock table t");
  ok("begin work");
  ok("lock table t in exclusive mode");
  EXPECT_EQ(ann->execute("select * from dbo.t").sqlcode, tqs::E_READ_LOCKED);
  ok("commit work");
  EXPECT_EQ(ann->execute("select * from dbo.t").sqlcode, 0);
  ASSERT_EQ(ann->execute("lock table dbo.t in exclusive mode").sqlcode, 0);
  EXPECT_EQ(code("select * from t"), tqs::E_READ_LOCKED);
  ann.reset();
  EXPECT_EQ(code("select * from t"), 0);
}

TEST_F(Concurrency, LockModeWaitWaitsForTheLockToGo) {
  auto ann = as("ann");
  ASSERT_EQ(ann->execute("database db1").sqlcode, 0);
  ok("lock table t in exclusive mode");
  ASSERT_EQ(ann->execute("set lock mode to wait 20").sqlcode, 0);
  std::thread unlocker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(session_->execute("unlock table t").sqlcode, 0);
  });
  // Waits until the lock is gone, then reads.
  EXPECT_EQ(ann->execute("select * from dbo.t").sqlcode, 0);
  unlocker.join();
  ok("lock table t in share mode");
  ASSERT_EQ(ann->execute("set lock mode to wait 1").sqlcode, 0);
  EXPECT_EQ(ann->execute("lock table dbo.t in exclusive mode").sqlcode, tqs::E_LOCK_IN_USE);
  ASSERT_EQ(ann->execute("set lock mode to not wait").sqlcode, 0);
  EXPECT_EQ(ann->execute("insert into dbo.t (n) values (1)").sqlcode, tqs::E_INSERT_LOCKED);
  EXPECT_EQ(code("set lock mode to wait -1"), tqs::E_SYNTAX);
}

// Two sessions that each hold a lock the other waits for: the one whose
// wait would close the cycle is refused at once with the deadlock code, and
// the other gets its lock when the refused one ends its transaction.  The
// same for a statement's wait (an INSERT) and for three sessions in a ring.
TEST_F(Concurrency, WaitsForEachOthersLocksEndInADeadlockError) {
  ok("create table u (n integer)");
  ok("create table v (n integer)");
  struct Case {
    const char* first_wait;  // what the first session waits with
    const char* closing;     // what closes the cycle
    int code;                // the closing statement's sqlcode
  };
  const Case cases[] = {
      {"lock table dbo.u in exclusive mode", "lock table dbo.t in exclusive mode",
       tqs::E_LOCK_IN_USE},
      {"insert into dbo.u (n) values (1)", "insert into dbo.t (n) values (1)",
       tqs::E_INSERT_LOCKED},
      {"lock table dbo.u in share mode", "select * from dbo.t", tqs::E_READ_LOCKED},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.closing);
    auto ann = as("ann");
    auto bob = as("bob");
    ASSERT_EQ(ann->execute("database db1").sqlcode, 0);
    ASSERT_EQ(bob->execute("database db1").sqlcode, 0);
    for (auto* s : {ann.get(), bob.get()}) {
      ASSERT_EQ(s->execute("set lock mode to wait").sqlcode, 0);
      ASSERT_EQ(s->execute("begin work").sqlcode, 0);
    }
    ASSERT_EQ(ann->execute("lock table dbo.t in exclusive mode").sqlcode, 0);
    ASSERT_EQ(bob->execute("lock table dbo.u in exclusive mode").sqlcode, 0);
    int first = 1;
    std::thread waiter([&] { first = ann->execute(k.first_wait).sqlcode; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto start = std::chrono::steady_clock::now();
    tqs::Result r = bob->execute(k.closing);
    EXPECT_EQ(r.sqlcode, k.code);
    EXPECT_EQ(r.isam, tqs::ISAM_DEADLOCK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_EQ(bob->execute("rollback work").sqlcode, 0);
    waiter.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(ann->execute("rollback work").sqlcode, 0);
  }
  // A ring of three: ann waits for bob, bob for carl, carl for ann.
  auto ann = as("ann");
  auto bob = as("bob");
  auto carl = as("carl");
  ok("grant dba to carl");
  for (auto* s : {ann.get(), bob.get(), carl.get()}) {
    ASSERT_EQ(s->execute("database db1").sqlcode, 0);
    ASSERT_EQ(s->execute("set lock mode to wait 30").sqlcode, 0);
  }
  ASSERT_EQ(ann->execute("lock table dbo.t in exclusive mode").sqlcode, 0);
  ASSERT_EQ(bob->execute("lock table dbo.u in exclusive mode").sqlcode, 0);
  ASSERT_EQ(carl->execute("lock table dbo.v in exclusive mode").sqlcode, 0);
  int a = 1, b = 1;
  std::thread ta([&] { a = ann->execute("lock table dbo.u in share mode").sqlcode; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::thread tb([&] { b = bob->execute("lock table dbo.v in share mode").sqlcode; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  tqs::Result r = carl->execute("lock table dbo.t in share mode");
  EXPECT_EQ(r.sqlcode, tqs::E_LOCK_IN_USE);
  EXPECT_EQ(r.isam, tqs::ISAM_DEADLOCK);
  ASSERT_EQ(carl->execute("unlock table dbo.v").sqlcode, 0);
  tb.join();
  EXPECT_EQ(b, 0);
  ASSERT_EQ(bob->execute("unlock table dbo.u").sqlcode, 0);
  ta.join();
  EXPECT_EQ(a, 0);
}

// Waiting for a lock that is merely held (no cycle) is no deadlock.
TEST_F(Concurrency, WaitWithoutACycleIsNoDeadlock) {
  auto ann = as("ann");
  auto bob = as("bob");
  ASSERT_EQ(ann->execute("database db1").sqlcode, 0);
  ASSERT_EQ(bob->execute("database db1").sqlcode, 0);
  ASSERT_EQ(bob->execute("set lock mode to wait 1").sqlcode, 0);
  ASSERT_EQ(ann->execute("set lock mode to wait 1").sqlcode, 0);
  ok("lock table t in exclusive mode");
  std::thread th([&] {
    tqs::Result r = ann->execute("select * from dbo.t");
    EXPECT_EQ(r.sqlcode, tqs::E_READ_LOCKED);
    EXPECT_EQ(r.isam, tqs::ISAM_FILE_LOCKED);
  });
  tqs::Result r = bob->execute("lock table dbo.t in share mode");
  th.join();
  EXPECT_EQ(r.sqlcode, tqs::E_LOCK_IN_USE);
  EXPECT_EQ(r.isam, tqs::ISAM_FILE_LOCKED);
}

TEST_F(Concurrency, ExclusiveDatabaseAndDropWhileOpen) {
  auto ann = as("ann");
  ok("close database");
  ASSERT_EQ(ann->execute("database db1 exclusive").sqlcode, 0);
  EXPECT_EQ(code("database db1"), tqs::E_DB_LOCKED);
  std::thread th([&] {
    tqs::Session s(store_, "bob");
    EXPECT_EQ(s.execute("database db1").sqlcode, tqs::E_DB_LOCKED);
  });
  th.join();
  EXPECT_EQ(code("drop database db1"), tqs::E_DB_LOCKED);
  ASSERT_EQ(ann->execute("close database").sqlcode, 0);
  ok("database db1");
  ok("close database");
  ok("drop database db1");
}

}  // namespace
