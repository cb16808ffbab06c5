// Test fixture for the service control manager: writes services and lists
// of administrators into the registry store as the manager lays them out
// (platform/services.h), and reads back what is left of them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/services.h"
#include "platform/services_text.h"

namespace tqtest {

inline std::string service_key(const std::string& name) {
  return std::string(PF_SERVICES_KEY) + "\\" + name;
}

inline pf_hkey machine_root(const std::string& machine) {
  pf_hkey root = nullptr;
  EXPECT_EQ(
      pf_reg_connect(machine.empty() ? nullptr : machine.c_str(), PF_HKEY_LOCAL_MACHINE, &root), 0);
  return root;
}

inline void set_key_value(const std::string& machine, const std::string& path,
                          const std::string& name, uint32_t type, const std::string& data) {
  pf_hkey root = machine_root(machine), key = nullptr;
  ASSERT_EQ(pf_reg_create_key(root, path.c_str(), nullptr, 0, PF_KEY_ALL_ACCESS, &key, nullptr), 0);
  ASSERT_EQ(pf_reg_set_value(key, name.c_str(), type, data.data(), (uint32_t)data.size()), 0);
  pf_reg_close_key(key);
  pf_reg_close_key(root);
}

// A service with Type, Start, ImagePath and DisplayName, and optionally a
// Parameters subkey with a value of its own.
inline void add_service(const std::string& name, const std::string& machine = "",
                        bool with_parameters = false) {
  std::string path = service_key(name);
  uint32_t own_process = 0x10, demand_start = 3;
  set_key_value(machine, path, "Type", PF_REG_DWORD,
                std::string(reinterpret_cast<const char*>(&own_process), 4));
  set_key_value(machine, path, "Start", PF_REG_DWORD,
                std::string(reinterpret_cast<const char*>(&demand_start), 4));
  set_key_value(machine, path, "ImagePath", PF_REG_EXPAND_SZ,
                std::string("c:\\quelmara\\bin\\") + name + ".exe" + '\0');
  set_key_value(machine, path, "DisplayName", PF_REG_SZ, name + " service" + '\0');
  if (with_parameters) {
    set_key_value(machine, path + "\\Parameters\\Deep", "Port", PF_REG_SZ,
                  std::string("1526") + '\0');
  }
}

// REG_MULTI_SZ data of a list of entries.
inline std::string multi_sz(const std::vector<std::string>& entries) {
  std::string d;
  for (const auto& e : entries) d += e + '\0';
  return d + '\0';
}

inline void set_manager_administrators(const std::vector<std::string>& entries,
                                       const std::string& machine = "") {
  set_key_value(machine, PF_SERVICE_MANAGER_KEY, "Administrators", PF_REG_MULTI_SZ,
                multi_sz(entries));
}

inline void set_service_administrators(const std::string& name,
                                       const std::vector<std::string>& entries) {
  set_key_value("", service_key(name), "Administrators", PF_REG_MULTI_SZ, multi_sz(entries));
}

// Marks a service for deletion in the name of process `pid` (started at
// `start_time`), as a deleter in that process would have.
inline void mark_service(const std::string& name, uint32_t pid, uint64_t start_time) {
  pf_hkey root = machine_root(""), key = nullptr;
  pf::sc::Marker m;
  m.pid = pid;
  m.start_time = start_time;
  std::string marker = pf::sc::format_marker(m);
  ASSERT_EQ(pf_reg_create_key(root, (service_key(name) + "\\DeletePending").c_str(), marker.c_str(),
                              0, PF_KEY_ALL_ACCESS, &key, nullptr),
            0);
  pf_reg_close_key(key);
  pf_reg_close_key(root);
}

// The start time of this process, as a deletion mark records it.
inline uint64_t own_start_time() {
  FILE* f = fopen("/proc/self/stat", "r");
  EXPECT_NE(f, nullptr);
  if (!f) return 0;
  char buf[4096];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  uint64_t t = 0;
  EXPECT_TRUE(pf::sc::parse_proc_start_time(std::string(buf, n), &t));
  return t;
}

// Whether the service's key is still in the store.
inline bool service_key_exists(const std::string& name, const std::string& machine = "") {
  pf_hkey root = machine_root(machine), key = nullptr;
  int rc = pf_reg_open_key(root, service_key(name).c_str(), PF_KEY_READ, &key);
  if (rc == 0) pf_reg_close_key(key);
  pf_reg_close_key(root);
  return rc == 0;
}

}  // namespace tqtest
