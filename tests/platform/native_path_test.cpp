/*
 * Checks the translation of Windows-form paths to native ones: backslashes become slashes, and a
 * drive prefix is replaced by the root from the environment. The helper native turns each call
 * into a string for a table of cases, and a second test covers the limits of the output buffer.
 */
#include "platform/native_path.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scoped_env.h"

namespace {

std::string native(const char* p, size_t size = 256) {
  // Filled with a non-zero byte, so the result ends where the call put its terminator and not at a
  // leftover zero.
  std::string buf(size, '\x7f');
  if (pf_native_path(p, buf.data(), buf.size()) != 0) return "<error>";
  return buf.c_str();
}

struct PathCase {
  const char* root;  // QUELMARA_DRIVE_ROOT, null for unset
  const char* in;
  const char* out;
};

TEST(NativePath, MapsSeparatorsAndDrivePrefixes) {
  // The root and the rest are joined by exactly one slash: a root that ends in one does not double
  // it, and c:rel, which has none, gets one.
  const PathCase cases[] = {
      {nullptr, "c:\\quelmara\\etc\\quelmara.rc", "/quelmara/etc/quelmara.rc"},
      {nullptr, "C:/quelmara", "/quelmara"},
      {nullptr, "c:", "/"},
      {"/srv/drive", "c:\\quelmara\\", "/srv/drive/quelmara/"},
      {"/srv/drive/", "d:\\x", "/srv/drive/x"},
      {"/srv/drive", "c:rel", "/srv/drive/rel"},
      {nullptr, "en_us\\0333.lco", "en_us/0333.lco"},
      {nullptr, "/already/native", "/already/native"},
      {nullptr, "relative/path", "relative/path"},
      {nullptr, "", ""},
      {nullptr, "1:\\x", "1:/x"},  // not a drive letter
  };
  for (const auto& c : cases) {
    tqtest::ScopedEnv env;
    // The unset branch matters too, because the surrounding environment may carry a root of its
    // own.
    if (c.root) env.set("QUELMARA_DRIVE_ROOT", c.root);
    else env.unset("QUELMARA_DRIVE_ROOT");
    EXPECT_EQ(native(c.in), c.out) << c.in << " under root " << (c.root ? c.root : "(unset)");
  }
}

TEST(NativePath, RefusesWhatDoesNotFitInsteadOfCutting) {
  tqtest::ScopedEnv env;
  env.unset("QUELMARA_DRIVE_ROOT");
  char buf[6];
  // Five characters and the terminator fill the six bytes exactly; one character more is refused.
  EXPECT_EQ(pf_native_path("abcde", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(pf_native_path("abcdef", buf, sizeof buf), -1);
  // The translated length counts: "/abcde" has six characters and needs seven bytes.
  EXPECT_EQ(pf_native_path("c:\\abcde", buf, sizeof buf), -1);
  EXPECT_EQ(pf_native_path(nullptr, buf, sizeof buf), -1);
  EXPECT_EQ(pf_native_path("a", buf, 0), -1);
}

}  // namespace
