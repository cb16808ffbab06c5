// The server level of the stand-in: the data directory with one SQLite
// file per database, and the server's own file listing the databases
// (owner, logging mode) and the dbspaces.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "server/sqlite_db.h"

namespace tqs {

enum LogMode : char { LOG_NONE = 'N', LOG_UNBUFFERED = 'U', LOG_BUFFERED = 'B', LOG_ANSI = 'A' };

struct DatabaseInfo {
  std::string name;
  std::string owner;
  char logmode = LOG_NONE;
  std::string dbspace;   // where its catalog lives
  std::string logpath;   // "with log in '...'", kept as given
};

struct ServerSettings {
  bool full_server = true;          // the full server kind
  std::string version = "7.30.TC3"; // version text reported to clients
  std::string sitename = "tqserver";
};

class ServerStore {
 public:
  // Opens (creating when absent) the data directory and its server file.
  explicit ServerStore(const std::string& data_dir, ServerSettings settings = {});

  const ServerSettings& settings() const { return settings_; }
  const std::string& data_dir() const { return dir_; }

  std::optional<DatabaseInfo> find(const std::string& name);
  void add(const DatabaseInfo& info);
  void remove(const std::string& name);
  // The file of a database; the name must have passed valid_database_name.
  std::string path_of(const std::string& name) const;

  // Sessions of this server that have a database open.  An exclusive open
  // needs the database to be open nowhere else and keeps everyone else out.
  // Returns false when the open is refused.
  bool enter_database(const std::string& name, bool exclusive);
  void leave_database(const std::string& name);

  // The number of a dbspace, registering the name on first use (a stand-in
  // keeps no storage of its own, so any dbspace name is taken as given).
  int dbspace_number(const std::string& name);
  // The name of a dbspace by number, or empty.
  std::string dbspace_name(int number);

 private:
  std::string dir_;
  ServerSettings settings_;
  Db master_;
  struct OpenState {
    int sessions = 0;
    bool exclusive = false;
  };
  std::map<std::string, OpenState> open_;
  std::mutex open_mutex_;
};

// A database name: a letter or '_' then letters, digits, '_'; at most 128
// bytes.  Returned lower-cased; an invalid name throws.
std::string valid_database_name(const std::string& name);

}  // namespace tqs
