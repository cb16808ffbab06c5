/*
 * Points the registry library at a private directory through an environment variable and wraps its
 * calls in helpers that record failures as test failures. The writing helpers open a key, store
 * one value and close the key again, so no handle outlives a call. add_server builds on
 * set_string, and get_string reads back what was stored.
 */
#include "tests/support/temp_registry.h"

#include <gtest/gtest.h>

#include <vector>

namespace tqtest {

TempRegistry::TempRegistry() : dir_("tqreg") {
  // dir_ is declared before env_, so on destruction the old variable is restored before the
  // directory goes.
  env_.set("QUELMARA_REGISTRY", (dir_.path() / "registry").string());
}

void TempRegistry::set_string(pf_hkey root, const std::string& key, const std::string& name,
                              const std::string& value) const {
  pf_hkey k;
  int rc = pf_reg_create_key(root, key.c_str(), nullptr, PF_REG_OPTION_NON_VOLATILE,
                             PF_KEY_ALL_ACCESS, &k, nullptr);
  // A fatal assertion returns from this function only; the caller carries on.
  ASSERT_EQ(rc, 0) << "create " << key;
  // The stored size counts the terminator: "abc" is written as 4 bytes.
  rc = pf_reg_set_value(k, name.c_str(), PF_REG_SZ, value.c_str(), (uint32_t)value.size() + 1);
  EXPECT_EQ(rc, 0) << "set " << key << " " << name;
  pf_reg_close_key(k);
}

void TempRegistry::set_dword(pf_hkey root, const std::string& key, const std::string& name,
                             uint32_t value) const {
  pf_hkey k;
  int rc = pf_reg_create_key(root, key.c_str(), nullptr, PF_REG_OPTION_NON_VOLATILE,
                             PF_KEY_ALL_ACCESS, &k, nullptr);
  ASSERT_EQ(rc, 0) << "create " << key;
  // The bytes are laid out low first on any host: 0x01020304 becomes 04 03 02 01.
  uint8_t le[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16),
                   (uint8_t)(value >> 24)};
  EXPECT_EQ(pf_reg_set_value(k, name.c_str(), PF_REG_DWORD, le, 4), 0);
  pf_reg_close_key(k);
}

std::string TempRegistry::get_string(pf_hkey root, const std::string& key,
                                     const std::string& name) const {
  pf_hkey k;
  if (pf_reg_open_key(root, key.c_str(), PF_KEY_READ, &k) != 0) return "<missing>";
  uint32_t size = 0, type = 0;
  std::string out = "<missing>";
  if (pf_reg_query_value(k, name.c_str(), &type, nullptr, &size) == 0) {
    // The first query only asks for the size. The extra zero byte terminates a value that was
    // stored without a NUL.
    std::vector<char> buf(size + 1, '\0');
    if (pf_reg_query_value(k, name.c_str(), &type, buf.data(), &size) == 0) out = buf.data();
  }
  pf_reg_close_key(k);
  return out;
}

void TempRegistry::add_server(const std::string& server, const std::string& host,
                              const std::string& service, const std::string& protocol,
                              const std::string& options) const {
  std::string key = "Software\\Quelmara\\SQLHOSTS\\" + server;
  pf_hkey k;
  // Creating the key first makes the server exist even when all four texts are empty. set_string
  // then creates the same key again, so the call must accept an existing one.
  ASSERT_EQ(pf_reg_create_key(PF_HKEY_LOCAL_MACHINE, key.c_str(), nullptr,
                              PF_REG_OPTION_NON_VOLATILE, PF_KEY_ALL_ACCESS, &k, nullptr),
            0);
  pf_reg_close_key(k);
  const std::pair<const char*, const std::string*> values[] = {
      {"HOST", &host}, {"SERVICE", &service}, {"PROTOCOL", &protocol}, {"OPTIONS", &options}};
  for (const auto& v : values) {
    if (!v.second->empty()) set_string(PF_HKEY_LOCAL_MACHINE, key, v.first, *v.second);
  }
}

void TempRegistry::add_machine(const std::string& machine) const {
  ASSERT_EQ(pf_reg_add_machine(machine.c_str()), 0) << machine;
}

}  // namespace tqtest
