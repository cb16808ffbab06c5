// The server level of the stand-in: the data directory with one SQLite
// file per database, and the server's own file listing the databases
// (owner, logging mode) and the dbspaces.  Shared by every session of the
// process (one thread per session): every member is safe to call from
// several threads at once.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "server/sqlite_db.h"

namespace tqs {

enum LogMode : char { LOG_NONE = 'N', LOG_UNBUFFERED = 'U', LOG_BUFFERED = 'B', LOG_ANSI = 'A' };

struct DatabaseInfo {
  std::string name;
  std::string owner;
  char logmode = LOG_NONE;
  std::string dbspace;  // where its catalog lives
  std::string logpath;  // "with log in '...'", kept as given
};

struct ServerSettings {
  bool full_server = true;           // the full server kind
  std::string version = "7.30.TC3";  // version text reported to clients
  std::string sitename = "tqserver";
};

// The next SERIAL number of a table, shared by the sessions; 0 while not
// primed.  take with v 0 hands out the next number; a given number moves
// the counter past it; -1 when not primed.  give_back returns the counter
// from taken_to to back_to only when nobody took a number since.
struct SerialCounter {
  std::atomic<long long> next{0};
  bool primed() const { return next.load() > 0; }
  void prime(long long n) {
    long long zero = 0;
    next.compare_exchange_strong(zero, n);
  }
  long long take(long long v) {
    long long cur = next.load();
    for (;;) {
      if (cur <= 0) return -1;
      if (v != 0 && v < cur) return v;
      long long want = v == 0 ? cur + 1 : v + 1;
      if (next.compare_exchange_weak(cur, want)) return v == 0 ? cur : v;
    }
  }
  long long peek() const { return next.load(); }
  void give_back(long long taken_to, long long back_to) {
    next.compare_exchange_strong(taken_to, back_to);
  }
};

class ServerStore {
 public:
  // Opens (creating when absent) the data directory and its server file.
  explicit ServerStore(const std::string& data_dir, ServerSettings settings = {});
  ~ServerStore();
  ServerStore(const ServerStore&) = delete;
  ServerStore& operator=(const ServerStore&) = delete;

  const ServerSettings& settings() const { return settings_; }
  const std::string& data_dir() const { return dir_; }

  std::optional<DatabaseInfo> find(const std::string& name);
  void add(const DatabaseInfo& info);
  void remove(const std::string& name);
  // The file of a database; the name must have passed valid_database_name.
  std::string path_of(const std::string& name) const;
  // The lock file by which one process at a time has the database open.
  std::string lock_path_of(const std::string& name) const { return dir_ + "/" + name + ".lock"; }

  // Sessions of this server that have a database open.  An exclusive open
  // needs the database to be open nowhere else and keeps everyone else out.
  // A database that another process (another tqserver on the same data
  // directory) has open is refused too.  Returns false when the open is
  // refused.
  bool enter_database(const std::string& name, bool exclusive);
  void leave_database(const std::string& name);

  // Table locks (LOCK TABLE) between the sessions of this server.  holder
  // identifies the session.  A share lock admits other share locks; an
  // exclusive one nothing else.  Returns false when another holds a lock
  // that conflicts.
  bool lock_table(const std::string& db, long long tabid, const void* holder, bool exclusive);
  void unlock_table(const std::string& db, long long tabid, const void* holder);
  // Whether a session other than holder locks the table so that reading
  // (write false) or changing it (write true) must wait.
  bool table_blocked(const std::string& db, long long tabid, const void* holder, bool write);
  // Whether any session holds a table lock in the database (a fast test).
  bool any_table_locks(const std::string& db);
  // Deadlock detection among waits for table locks: holder now waits for a
  // lock of the table that conflicts with what it wants (write: any lock of
  // another; else another's exclusive lock).  True when that wait closes a
  // cycle (a session it waits for waits, directly or through others, for
  // holder): the wait is then not recorded, and holder must give up.
  bool begin_wait(const std::string& db, long long tabid, const void* holder, bool write);
  void end_wait(const void* holder);

  // A count that grows whenever the catalog of the database may have
  // changed (DDL, rights); compiled statements note it to go stale.
  uint64_t catalog_epoch(const std::string& db) { return epoch_counter(db)->load(); }
  void catalog_changed(const std::string& db) { ++*epoch_counter(db); }
  // The count itself, at one place for the life of the store.
  std::atomic<uint64_t>* epoch_counter(const std::string& db);

  // SERIAL counters shared by the sessions: the next number of a table,
  // primed from its rows on first use.  The counter of a table stays at one
  // place for the life of the store, so sessions keep pointers to it.
  SerialCounter* serial_counter(const std::string& db, long long tabid);
  bool serial_primed(const std::string& db, long long tabid) {
    return serial_counter(db, tabid)->primed();
  }
  void serial_prime(const std::string& db, long long tabid, long long next) {
    serial_counter(db, tabid)->prime(next);
  }
  long long serial_take(const std::string& db, long long tabid, long long v) {
    return serial_counter(db, tabid)->take(v);
  }
  long long serial_peek(const std::string& db, long long tabid) {
    return serial_counter(db, tabid)->peek();
  }
  void serial_give_back(const std::string& db, long long tabid, long long taken_to,
                        long long back_to) {
    serial_counter(db, tabid)->give_back(taken_to, back_to);
  }
  // Forgets a counter (tabid 0: every counter of the database); it is
  // primed again from the rows that remain.
  void serial_forget(const std::string& db, long long tabid);

  // The number of a dbspace, registering the name on first use (a stand-in
  // keeps no storage of its own, so any dbspace name is taken as given).
  int dbspace_number(const std::string& name);
  // The name of a dbspace by number, or empty.
  std::string dbspace_name(int number);

 private:
  std::string dir_;
  ServerSettings settings_;
  std::mutex master_mutex_;  // the server file's connection is shared
  Db master_;
  struct OpenState {
    int sessions = 0;
    bool exclusive = false;
    int lock_fd = -1;  // the database's lock file, locked by this process
  };
  bool take_process_lock(const std::string& name, OpenState& st);
  void release_process_lock(OpenState& st);
  std::map<std::string, OpenState> open_;
  std::mutex open_mutex_;
  struct TableLock {
    const void* exclusive = nullptr;
    std::set<const void*> shared;
  };
  std::mutex lock_mutex_;
  std::map<std::pair<std::string, long long>, TableLock> locks_;
  std::atomic<size_t> lock_count_{0};
  struct Wait {
    std::string db;
    long long tabid = 0;
    bool write = false;
  };
  std::map<const void*, Wait> waits_;  // under lock_mutex_
  // The sessions other than holder whose locks block the wait w.
  std::vector<const void*> blockers(const Wait& w, const void* holder) const;
  std::mutex serial_mutex_;
  std::map<std::pair<std::string, long long>, std::unique_ptr<SerialCounter>> serials_;
  std::mutex epoch_mutex_;
  std::map<std::string, std::unique_ptr<std::atomic<uint64_t>>> epochs_;
};

// A database name: a letter or '_' then letters, digits, '_'; at most 18
// bytes (what the catalog's database name columns hold).  Returned
// lower-cased; an invalid name throws.
constexpr size_t kMaxDatabaseName = 18;
std::string valid_database_name(const std::string& name);

}  // namespace tqs
