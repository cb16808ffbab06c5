// Internal to the NT security layer: the process-wide identity, the
// service table and the user table shared by its files.
#pragma once

#include <mutex>
#include <string>

#include "oslib/nt_security.h"

namespace ntsec {

struct user_record {
  user_record** prev_link;  // the link that points at this record
  user_record* next;
  std::string user;
  std::string domain;
  int uid;
  void* token;  // null for the process user
  int refs;
};

enum { kBuckets = 1753 };

struct identity {
  bool initialised = false;
  std::string computer;      // ANSI computer name
  std::string computer_unc;  // two backslashes and the name
  std::string user;
  std::string domain;
  std::string server;  // QUELMARASERVER at start-up
  pf_hkey root = PF_HKEY_LOCAL_MACHINE;
  bool remote_root = false;
  std::string groups[4];
  std::string group_domain;
  std::string auth_machine;  // "" for the local machine
  bool accounts_local = false;
  user_record** table = nullptr;
  user_record* process_user = nullptr;
  user_record* current_user = nullptr;
};

// The services of the platform layer (or, where it offers none, the
// machine's own) that the layer uses unless a test replaces them.
nt_security_ops nt_security_default_ops();

identity& id();
std::recursive_mutex& table_lock();
const nt_security_ops& ops();

// "SOFTWARE\Quelmara\Velora\<server>" + suffix.
std::string server_key(const std::string& suffix);

// The user table (callers hold table_lock).
user_record* table_find(int uid);
int table_enter(const std::string& user, const std::string& domain, int uid, user_record** out);
void table_remove(user_record* r);
void table_free_all();

}  // namespace ntsec
