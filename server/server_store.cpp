// The data directory and the server's list of databases and dbspaces.
#include "server/server_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <iterator>

namespace tqs {

// Keeps what all sessions of a process share: the server file with its databases and dbspaces, the
// open state of each database, table locks, SERIAL counters and catalog epochs. A session's name
// is checked and lower-cased first, then looked up with find and claimed with enter_database,
// which leave_database must balance. The first session in takes the lock file against other
// processes and resets the cached counters. Each group of state has its own mutex; where two are
// held, open_mutex_ is taken before the serial or epoch one, and that order must stay.
std::string valid_database_name(const std::string& name) {
  // The empty test comes first, so name[0] is read only when there is a first character. The casts
  // matter because the ctype functions are undefined for negative char values.
  bool ok = !name.empty() && name.size() <= kMaxDatabaseName &&
            (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_');
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') ok = false;
  // The error carries the name as the caller spelled it, before lower-casing. "Stores_7" passes
  // and returns "stores_7", while "7stores" fails on its first character.
  if (!ok) throw SqlError(E_BAD_NAME, name);
  std::string out = name;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

ServerStore::ServerStore(const std::string& data_dir, ServerSettings settings)
    : dir_(data_dir), settings_(std::move(settings)) {
  // An existing directory is fine, but mkdir makes one level only, so the parent must exist
  // already.
  if (::mkdir(dir_.c_str(), 0700) != 0 && errno != EEXIST)
    throw SqlError(E_INTERNAL, "cannot create data directory " + dir_);
  // The suffix differs from the databases' own, so no database name reaches it.
  master_.open(dir_ + "/server.master", true);
  // Runs at every start; IF NOT EXISTS and OR IGNORE leave existing tables and rows as they are.
  // Row 1 also makes dbspace numbers start above 0, which dbspace_number relies on.
  master_.exec(
      "CREATE TABLE IF NOT EXISTS databases (name TEXT PRIMARY KEY, owner TEXT, logmode TEXT,"
      " dbspace TEXT, logpath TEXT);"
      "CREATE TABLE IF NOT EXISTS dbspaces (number INTEGER PRIMARY KEY, name TEXT UNIQUE);"
      "INSERT OR IGNORE INTO dbspaces VALUES (1, 'rootdbs');");
}

// The comparison is case-sensitive, so the name must be in the lower-cased form of
// valid_database_name.
std::optional<DatabaseInfo> ServerStore::find(const std::string& name) {
  std::lock_guard<std::mutex> guard(master_mutex_);
  auto rows = master_.query(
      "SELECT name, owner, logmode, dbspace, logpath FROM databases"
      " WHERE name = ?",
      {Value::text(name)});
  if (rows.empty()) return std::nullopt;
  DatabaseInfo d;
  d.name = rows[0][0].str();
  d.owner = rows[0][1].str();
  std::string m = rows[0][2].str();
  d.logmode = m.empty() ? static_cast<char>(LOG_NONE) : m[0];
  d.dbspace = rows[0][3].str();
  d.logpath = rows[0][4].str();
  return d;
}

// Values go in by column position, so their order must follow the CREATE TABLE in the constructor.
// The primary key bars a second row of the same name.
void ServerStore::add(const DatabaseInfo& d) {
  std::lock_guard<std::mutex> guard(master_mutex_);
  master_.run("INSERT INTO databases VALUES (?, ?, ?, ?, ?)",
              {Value::text(d.name), Value::text(d.owner), Value::text(std::string(1, d.logmode)),
               Value::text(d.dbspace), Value::text(d.logpath)});
}

// Deletes the list entry only; the database file and its lock file stay on disk.
void ServerStore::remove(const std::string& name) {
  std::lock_guard<std::mutex> guard(master_mutex_);
  master_.run("DELETE FROM databases WHERE name = ?", {Value::text(name)});
}

std::string ServerStore::path_of(const std::string& name) const {
  return dir_ + "/" + name + ".tqdb";
}

bool ServerStore::enter_database(const std::string& name, bool exclusive) {
  std::lock_guard<std::mutex> lock(open_mutex_);
  OpenState& st = open_[name];
  // A refusal here leaves no empty entry behind: a newly made one has no sessions and is not
  // exclusive, so it gets past this test.
  if (st.exclusive || (exclusive && st.sessions > 0)) return false;
  // Only the first session takes the file lock; later ones in this process share it through the
  // count.
  if (st.sessions == 0 && !take_process_lock(name, st)) {
    open_.erase(name);
    return false;
  }
  ++st.sessions;
  st.exclusive = exclusive;
  return true;
}

void ServerStore::leave_database(const std::string& name) {
  std::lock_guard<std::mutex> lock(open_mutex_);
  auto it = open_.find(name);
  if (it == open_.end()) return;
  if (--it->second.sessions <= 0) {
    release_process_lock(it->second);
    open_.erase(it);
  } else {
    it->second.exclusive = false;
  }
}

// One process at a time works on a database: the first of its sessions
// takes an exclusive lock on the database's lock file, the last one gives
// it back.  Another tqserver on the same data directory ("tqserver sql"
// beside "tqserver serve") is refused the database meanwhile, so table
// locks, exclusive opens, SERIAL counters and compiled statements, which
// a process keeps to itself, are never out of step with another's.  What
// this process knew of the database is forgotten when it takes the lock
// again: the other may have changed it in between.
bool ServerStore::take_process_lock(const std::string& name, OpenState& st) {
  std::string path = lock_path_of(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // LOCK_NB makes this fail at once instead of waiting. The caller holds open_mutex_, so a wait
  // would stall every other open and close in the process.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  st.lock_fd = fd;
  serial_forget(name, 0);
  catalog_changed(name);
  return true;
}

// The lock file is left in place: if it were unlinked, two processes could each lock a different
// file under the same path.
void ServerStore::release_process_lock(OpenState& st) {
  if (st.lock_fd < 0) return;
  ::flock(st.lock_fd, LOCK_UN);
  ::close(st.lock_fd);
  st.lock_fd = -1;
}

ServerStore::~ServerStore() {
  std::lock_guard<std::mutex> lock(open_mutex_);
  for (auto& [name, st] : open_) release_process_lock(st);
}

bool ServerStore::lock_table(const std::string& db, long long tabid, const void* holder,
                             bool exclusive) {
  std::lock_guard<std::mutex> guard(lock_mutex_);
  TableLock& l = locks_[{db, tabid}];
  // Counts holders other than the caller, so a lone sharer can upgrade: with only its own share
  // lock 1 > 1 is false, with one more sharer 2 > 1 refuses it.
  bool others_shared = l.shared.size() > (l.shared.count(holder) ? 1u : 0u);
  if ((l.exclusive && l.exclusive != holder) || (exclusive && others_shared)) {
    if (!l.exclusive && l.shared.empty()) locks_.erase({db, tabid});
    return false;
  }
  if (exclusive) {
    l.exclusive = holder;
    l.shared.erase(holder);
  } else if (l.exclusive != holder) {
    // A holder of the exclusive lock that asks for a share lock keeps the stronger one.
    l.shared.insert(holder);
  }
  lock_count_ = locks_.size();
  return true;
}

// Drops both kinds of lock at once. Locks are not counted per holder, so one unlock undoes
// repeated lock_table calls.
void ServerStore::unlock_table(const std::string& db, long long tabid, const void* holder) {
  std::lock_guard<std::mutex> guard(lock_mutex_);
  auto it = locks_.find({db, tabid});
  if (it == locks_.end()) return;
  if (it->second.exclusive == holder) it->second.exclusive = nullptr;
  it->second.shared.erase(holder);
  if (!it->second.exclusive && it->second.shared.empty()) locks_.erase(it);
  lock_count_ = locks_.size();
}

bool ServerStore::table_blocked(const std::string& db, long long tabid, const void* holder,
                                bool write) {
  std::lock_guard<std::mutex> guard(lock_mutex_);
  auto it = locks_.find({db, tabid});
  if (it == locks_.end()) return false;
  const TableLock& l = it->second;
  if (l.exclusive && l.exclusive != holder) return true;
  if (!write) return false;
  for (const void* h : l.shared)
    if (h != holder) return true;
  return false;
}

// The count covers all databases, so true may come from a lock elsewhere; table_blocked gives the
// exact answer for one table.
bool ServerStore::any_table_locks(const std::string& db) {
  (void)db;
  return lock_count_.load(std::memory_order_relaxed) != 0;
}

// Takes no lock itself: begin_wait already holds lock_mutex_, which is not recursive.
std::vector<const void*> ServerStore::blockers(const Wait& w, const void* holder) const {
  std::vector<const void*> out;
  auto it = locks_.find({w.db, w.tabid});
  if (it == locks_.end()) return out;
  if (it->second.exclusive && it->second.exclusive != holder) out.push_back(it->second.exclusive);
  if (w.write)
    for (const void* h : it->second.shared)
      if (h != holder) out.push_back(h);
  return out;
}

bool ServerStore::begin_wait(const std::string& db, long long tabid, const void* holder,
                             bool write) {
  std::lock_guard<std::mutex> guard(lock_mutex_);
  waits_.erase(holder);
  Wait mine{db, tabid, write};
  // Follows who waits for whom from holder's wait: reaching holder again
  // is a cycle.  Each session waits for one lock at a time, so the walk
  // visits every session once at most.
  std::set<const void*> seen;
  // If A holds table 1 and B, holding table 2, waits for table 1, then A asking for table 2 finds
  // B, follows B's wait back to A and returns true. The pointers into waits_ stay valid because
  // the map is not changed during the walk.
  std::vector<std::pair<const void*, const Wait*>> todo = {{holder, &mine}};
  while (!todo.empty()) {
    auto [who, wait] = todo.back();
    todo.pop_back();
    for (const void* b : blockers(*wait, who)) {
      if (b == holder) return true;
      if (!seen.insert(b).second) continue;
      auto next = waits_.find(b);
      if (next != waits_.end()) todo.emplace_back(b, &next->second);
    }
  }
  waits_[holder] = std::move(mine);
  return false;
}

void ServerStore::end_wait(const void* holder) {
  std::lock_guard<std::mutex> guard(lock_mutex_);
  waits_.erase(holder);
}

SerialCounter* ServerStore::serial_counter(const std::string& db, long long tabid) {
  std::lock_guard<std::mutex> guard(serial_mutex_);
  std::unique_ptr<SerialCounter>& p = serials_[{db, tabid}];
  if (!p) p = std::make_unique<SerialCounter>();
  return p.get();
}

void ServerStore::serial_forget(const std::string& db, long long tabid) {
  std::lock_guard<std::mutex> guard(serial_mutex_);
  // Zeroes the counters instead of erasing them, since sessions keep pointers to them.
  for (auto& [key, counter] : serials_)
    if (key.first == db && (tabid == 0 || key.second == tabid)) counter->next = 0;
}

std::atomic<uint64_t>* ServerStore::epoch_counter(const std::string& db) {
  std::lock_guard<std::mutex> guard(epoch_mutex_);
  std::unique_ptr<std::atomic<uint64_t>>& p = epochs_[db];
  if (!p) p = std::make_unique<std::atomic<uint64_t>>(0);
  return p.get();
}

int ServerStore::dbspace_number(const std::string& name) {
  std::lock_guard<std::mutex> guard(master_mutex_);
  long long n =
      master_.scalar("SELECT number FROM dbspaces WHERE name = ?", {Value::text(name)}, 0);
  if (n) return static_cast<int>(n);
  // Partition numbers carry the dbspace number above 20 bits of a 32-bit
  // signed word: at most 2047 dbspaces.
  if (master_.scalar("SELECT count(*) FROM dbspaces", {}, 0) >= 2047)
    throw SqlError(E_NOT_SUPPORTED, name);
  // SQLite assigns the omitted INTEGER PRIMARY KEY, and the query below reads it back under the
  // same mutex.
  master_.run("INSERT INTO dbspaces (name) VALUES (?)", {Value::text(name)});
  return static_cast<int>(
      master_.scalar("SELECT number FROM dbspaces WHERE name = ?", {Value::text(name)}, 0));
}

std::string ServerStore::dbspace_name(int number) {
  std::lock_guard<std::mutex> guard(master_mutex_);
  auto rows = master_.query("SELECT name FROM dbspaces WHERE number = ?", {Value::integer(number)});
  return rows.empty() ? "" : rows[0][0].str();
}

}  // namespace tqs
