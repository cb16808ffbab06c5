// A temporary registry store: while the object lives, QUELMARA_REGISTRY
// names a fresh empty directory, so a test reads and writes its own
// registry.  Helpers write the entries tests need most (server entries,
// string values, other machines).
#pragma once

#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tqtest {

class TempRegistry {
 public:
  TempRegistry();
  const std::filesystem::path& path() const { return dir_.path(); }
  std::string str() const { return dir_.str(); }

  // Writes a REG_SZ value (with its NUL) under root\key, creating the key.
  // A failure is a test failure.
  void set_string(pf_hkey root, const std::string& key, const std::string& name,
                  const std::string& value) const;
  void set_dword(pf_hkey root, const std::string& key, const std::string& name,
                 uint32_t value) const;
  // The REG_SZ text of root\key\name, or "<missing>".
  std::string get_string(pf_hkey root, const std::string& key, const std::string& name) const;

  // HKLM\Software\Quelmara\SQLHOSTS\<server> with HOST, SERVICE, PROTOCOL,
  // OPTIONS (empty texts are not written).
  void add_server(const std::string& server, const std::string& host, const std::string& service,
                  const std::string& protocol, const std::string& options = "") const;

  // Makes another machine's registry reachable through pf_reg_connect.
  void add_machine(const std::string& machine) const;

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace tqtest
