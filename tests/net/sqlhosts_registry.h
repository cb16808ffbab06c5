// Registry set-up shared by the server lookup tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"

// Creates the key of member under the server group in the machine's hosts
// registry.
inline void add_member(const std::string& group, const std::string& member) {
  std::string key = "Software\\Quelmara\\SQLHOSTS\\" + group + "\\" + member;
  pf_hkey k;
  ASSERT_EQ(pf_reg_create_key(PF_HKEY_LOCAL_MACHINE, key.c_str(), nullptr,
                              PF_REG_OPTION_NON_VOLATILE, PF_KEY_ALL_ACCESS, &k, nullptr),
            0);
  pf_reg_close_key(k);
}
