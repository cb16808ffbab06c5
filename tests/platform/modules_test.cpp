/*
 * Loads a small test module through the Windows-style library calls, resolves and calls an entry
 * in it, and checks the error codes for bad names and for handles already freed.
 */
#include "platform/modules.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error_codes.h"
#include "platform/last_error.h"

namespace {

TEST(Modules, LoadResolveAndFree) {
  pf_module* m = pf_load_library(TQ_TEST_MODULE);
  ASSERT_NE(m, nullptr) << pf_module_error_text();
  pf_proc p = pf_get_proc_address(m, "csm_init");
  ASSERT_NE(p, nullptr);
  // pf_proc is a generic function pointer and must be cast back to the entry's real signature
  // before the call.
  EXPECT_EQ(reinterpret_cast<int (*)(void)>(p)(), 42);
  EXPECT_EQ(pf_get_proc_address(m, "no_such_entry"), nullptr);
  EXPECT_EQ(pf_get_last_error(), (uint32_t)PF_ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(pf_free_library(m), 0);
  // A freed handle has to be recognised as invalid, not passed to the loader again.
  EXPECT_EQ(pf_free_library(m), PF_ERROR_INVALID_HANDLE);
  EXPECT_EQ(pf_get_proc_address(m, "csm_init"), nullptr);
  EXPECT_EQ(pf_get_last_error(), (uint32_t)PF_ERROR_INVALID_HANDLE);
}

TEST(Modules, DllNamesFallBackToSharedObjects) {
  std::string so = TQ_TEST_MODULE;
  // Replaces the three characters ".so" with ".DLL", so the load has to find its way back to the
  // shared object.
  std::string dll = so.substr(0, so.size() - 3) + ".DLL";
  pf_module* m = pf_load_library(dll.c_str());
  ASSERT_NE(m, nullptr) << pf_module_error_text();
  pf_free_library(m);
}

TEST(Modules, MissingLibraryIsModNotFound) {
  EXPECT_EQ(pf_load_library("/no/such/dir/libnothing.so"), nullptr);
  EXPECT_EQ(pf_get_last_error(), (uint32_t)PF_ERROR_MOD_NOT_FOUND);
  EXPECT_STRNE(pf_module_error_text(), "");
  // dlopen takes null to mean the main program, so a null name has to be refused before it gets
  // there.
  EXPECT_EQ(pf_load_library(nullptr), nullptr);
  EXPECT_EQ(pf_load_library(""), nullptr);
}

}  // namespace
