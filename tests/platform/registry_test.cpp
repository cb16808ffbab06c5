/*
 * Runs the pf_reg_ calls against a temporary store, from plain round trips to damaged files,
 * foreign ownership and competing processes. Each case first constructs a TempRegistry, which must
 * outlive the handles used in it, then builds keys with create and set_sz and reads them back
 * through handles, the fixture or the files themselves. Handles that create returns belong to the
 * caller, who closes them. The boot id is state shared by the whole process, so the case that
 * changes it resets it at the end.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "platform/host.h"
#include "tests/support/temp_registry.h"

namespace {

using tqtest::TempRegistry;

// Missing keys along the path are created too, so a case can name a deep path in an empty store. A
// failure is recorded without ending the test, and the result is then whatever the call left in k,
// initially null. The class string is the one the query-info case expects back.
pf_hkey create(pf_hkey root, const std::string& path, uint32_t options = 0,
               uint32_t* disposition = nullptr) {
  pf_hkey k = nullptr;
  EXPECT_EQ(pf_reg_create_key(root, path.c_str(), "Quelmara Registry Info", options,
                              PF_KEY_ALL_ACCESS, &k, disposition),
            0)
      << path;
  return k;
}

int set_sz(pf_hkey k, const char* name, const std::string& text) {
  // The length passed includes the terminating NUL, so "dbhost" is stored as 7 bytes.
  return pf_reg_set_value(k, name, PF_REG_SZ, text.c_str(), (uint32_t)text.size() + 1);
}

std::vector<std::string> subkey_names(pf_hkey k) {
  std::vector<std::string> out;
  for (uint32_t i = 0;; i++) {
    char name[300];
    // The call overwrites size with the length of the name, so it has to be set to the full
    // capacity again for each index.
    uint32_t size = sizeof name;
    int rc = pf_reg_enum_key(k, i, name, &size);
    if (rc == PF_ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, 0);
    // An unexpected error would otherwise repeat at each index, and the loop would not end.
    if (rc != 0) break;
    // On input the size counts the whole buffer; on return it is the name's length without the
    // NUL.
    EXPECT_EQ(size, strlen(name));
    out.push_back(name);
  }
  return out;
}

std::vector<std::string> value_names(pf_hkey k) {
  std::vector<std::string> out;
  for (uint32_t i = 0;; i++) {
    char name[300];
    uint32_t size = sizeof name;
    // The three null arguments skip type and data, so only the name is fetched.
    int rc = pf_reg_enum_value(k, i, name, &size, nullptr, nullptr, nullptr);
    if (rc == PF_ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, 0);
    if (rc != 0) break;
    out.push_back(name);
  }
  return out;
}

TEST(Registry, StringAndDwordValuesRoundTrip) {
  TempRegistry reg;
  pf_hkey k = create(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\SQLHOSTS\\srv1");
  ASSERT_EQ(set_sz(k, "HOST", "dbhost"), 0);
  // DWORD data is passed as raw bytes, low byte first: 0x34, 0x12 is 0x1234.
  const uint8_t seed[4] = {0x34, 0x12, 0, 0};
  ASSERT_EQ(pf_reg_set_value(k, "UIDSeed", PF_REG_DWORD, seed, 4), 0);

  char buf[64];
  uint32_t size = sizeof buf, type = 0;
  ASSERT_EQ(pf_reg_query_value(k, "HOST", &type, buf, &size), 0);
  EXPECT_EQ(type, PF_REG_SZ);
  EXPECT_EQ(size, 7u);
  EXPECT_STREQ(buf, "dbhost");

  uint8_t dw[4];
  // size still holds 7 from the HOST query; left like that it would promise the call more room
  // than the 4 bytes of dw.
  size = sizeof dw;
  // The value was set as UIDSeed: value names are found regardless of case.
  ASSERT_EQ(pf_reg_query_value(k, "uidseed", &type, dw, &size), 0);
  EXPECT_EQ(type, PF_REG_DWORD);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(dw[0] | dw[1] << 8, 0x1234);

  // Replacing keeps one value; HKCU is a tree of its own.
  ASSERT_EQ(set_sz(k, "host", "other"), 0);
  // Setting "host" replaced HOST, so that and UIDSeed make two.
  EXPECT_EQ(value_names(k).size(), 2u);
  EXPECT_EQ(reg.get_string(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\SQLHOSTS\\srv1", "HOST"),
            "other");
  EXPECT_EQ(reg.get_string(PF_HKEY_CURRENT_USER, "Software\\Quelmara\\SQLHOSTS\\srv1", "HOST"),
            "<missing>");
  pf_reg_close_key(k);
}

TEST(Registry, SizeProtocol) {
  TempRegistry reg;
  pf_hkey k = create(PF_HKEY_LOCAL_MACHINE, "Software\\T");
  ASSERT_EQ(set_sz(k, "V", "abcdef"), 0);  // 7 bytes with the NUL
  // A value may have no data at all, which differs from an empty string stored with its NUL.
  ASSERT_EQ(pf_reg_set_value(k, "Empty", PF_REG_SZ, nullptr, 0), 0);
  // given is the capacity passed in and size_after what the call must leave there. A present value
  // reports its full size whether or not it fitted; a missing one leaves the size as it was, 10 in
  // the last row.
  struct Case {
    const char* name;
    bool null_buffer;
    uint32_t given;
    int rc;
    uint32_t size_after;
  } const cases[] = {
      {"V", true, 0, 0, 7},  // null buffer asks for the size
      {"V", true, 100, 0, 7},
      {"V", false, 7, 0, 7},                   // exact fit
      {"V", false, 6, PF_ERROR_MORE_DATA, 7},  // one byte short
      {"V", false, 0, PF_ERROR_MORE_DATA, 7},
      {"V", false, 100, 0, 7},
      {"Empty", false, 0, 0, 0},
      {"Missing", false, 10, PF_ERROR_FILE_NOT_FOUND, 10},
  };
  for (const auto& c : cases) {
    char buf[128];
    // The filler makes a partial copy visible: if even the first byte had been written, buf[0]
    // would no longer be 'x'.
    memset(buf, 'x', sizeof buf);
    uint32_t size = c.given;
    int rc = pf_reg_query_value(k, c.name, nullptr, c.null_buffer ? nullptr : buf, &size);
    EXPECT_EQ(rc, c.rc) << c.name << " given " << c.given;
    EXPECT_EQ(size, c.size_after) << c.name << " given " << c.given;
    if (c.rc == PF_ERROR_MORE_DATA) {
      EXPECT_EQ(buf[0], 'x') << "nothing copied on 234";
    }
  }
  pf_reg_close_key(k);
}

TEST(Registry, NamesAreCaseInsensitiveAndKeepTheirCase) {
  TempRegistry reg;
  pf_hkey k = create(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\SQLHOSTS\\MyServer");
  pf_reg_close_key(k);
  pf_hkey opened;
  ASSERT_EQ(pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, "SOFTWARE\\quelmara\\sqlhosts\\myserver",
                            PF_KEY_READ, &opened),
            0);
  pf_reg_close_key(opened);
  uint32_t disp = 0;
  // Creating a key that exists under another spelling opens it and reports so in the disposition,
  // instead of making a second key.
  k = create(PF_HKEY_LOCAL_MACHINE, "software\\QUELMARA", 0, &disp);
  EXPECT_EQ(disp, PF_REG_OPENED_EXISTING_KEY);
  pf_hkey hosts;
  ASSERT_EQ(pf_reg_open_key(k, "SqlHosts", PF_KEY_READ, &hosts), 0);
  // The later lookups in other cases have not changed the spelling given at creation.
  EXPECT_EQ(subkey_names(hosts), std::vector<std::string>{"MyServer"});
  pf_reg_close_key(hosts);
  pf_reg_close_key(k);
}

TEST(Registry, EnumerationIsAlphabeticalAndStable) {
  TempRegistry reg;
  pf_hkey k = create(PF_HKEY_LOCAL_MACHINE, "Software\\E");
  // Each name serves both as a subkey and as a value of k, which shows that the two kinds do not
  // collide.
  for (const char* n : {"zeta", "Alpha", "beta", "_under", "Gamma", "a2", "A1"}) {
    pf_hkey s = create(k, n);
    pf_reg_close_key(s);
    ASSERT_EQ(set_sz(k, n, n), 0);
  }
  // Upper-cased order: "_" (0x5F) sorts after the letters.
  const std::vector<std::string> expected = {"A1",    "a2",   "Alpha", "beta",
                                             "Gamma", "zeta", "_under"};
  // Compared in upper case, A1, A2 and ALPHA sort by their second character: '1', '2', then 'L'.
  // The listing is taken twice to show that one enumeration does not disturb the next.
  EXPECT_EQ(subkey_names(k), expected);
  EXPECT_EQ(subkey_names(k), expected);
  EXPECT_EQ(value_names(k), expected);

  char small[5];
  uint32_t size = sizeof small;
  EXPECT_EQ(pf_reg_enum_key(k, 2, small, &size), PF_ERROR_MORE_DATA);  // "Alpha" needs 6
  // Unlike a value query, a name that does not fit leaves the size as given and does not report
  // the 6 bytes needed.
  EXPECT_EQ(size, 5u);
  size = 6;
  char fits[6];
  EXPECT_EQ(pf_reg_enum_key(k, 2, fits, &size), 0);
  EXPECT_STREQ(fits, "Alpha");
  size = sizeof fits;
  // Seven subkeys have the indexes 0 to 6, so 7 is the first one past the end.
  EXPECT_EQ(pf_reg_enum_key(k, 7, fits, &size), PF_ERROR_NO_MORE_ITEMS);

  // Data through enumeration follows the size protocol as well.
  char name[16];
  uint32_t name_size = sizeof name, type = 0, data_size = 2;
  char data[16];
  EXPECT_EQ(pf_reg_enum_value(k, 0, name, &name_size, &type, data, &data_size), PF_ERROR_MORE_DATA);
  EXPECT_EQ(data_size, 3u);  // "A1" and its NUL
  // Both sizes were changed or used by the failed call, so both are set to full capacity before
  // the retry.
  data_size = sizeof data;
  name_size = sizeof name;
  EXPECT_EQ(pf_reg_enum_value(k, 0, name, &name_size, &type, data, &data_size), 0);
  EXPECT_STREQ(data, "A1");
  pf_reg_close_key(k);
}

TEST(Registry, HostileNamesStayInsideTheirKey) {
  TempRegistry reg;
  // The names look like paths, escapes or control bytes, and "meta" is also the name of a file the
  // store keeps in a key's directory. The last one has 255 characters, the longest name accepted.
  const std::vector<std::string> names = {"..",
                                          ".",
                                          "../../escape",
                                          "a/b",
                                          "/abs",
                                          "%2E%2E",
                                          "ctl\x01\x7f",
                                          "sp ace",
                                          "\xc3\xa9t\xc3\xa9",
                                          "meta",
                                          std::string(200, 'x'),
                                          std::string(255, '%')};
  pf_hkey k = create(PF_HKEY_LOCAL_MACHINE, "Software\\H");
  for (const auto& n : names) {
    pf_hkey s = create(k, n);
    ASSERT_NE(s, nullptr) << n;
    // The value inside the subkey has the same name and text as the subkey, so the read-back below
    // can tell if two names were mixed up.
    EXPECT_EQ(set_sz(s, n.c_str(), n), 0);
    pf_reg_close_key(s);
    EXPECT_EQ(set_sz(k, n.c_str(), n), 0);
  }
  // Equal counts mean that no two names landed on the same entry, for example ".." and "%2E%2E".
  EXPECT_EQ(subkey_names(k).size(), names.size());
  EXPECT_EQ(value_names(k).size(), names.size());
  for (const auto& n : names) {
    pf_hkey s;
    ASSERT_EQ(pf_reg_open_key(k, n.c_str(), PF_KEY_READ, &s), 0) << n;
    // Room for the text and its NUL, which is exactly what set_sz stored, so a longer value would
    // fail with PF_ERROR_MORE_DATA.
    std::vector<char> buf(n.size() + 1);
    uint32_t size = (uint32_t)buf.size();
    EXPECT_EQ(pf_reg_query_value(s, n.c_str(), nullptr, buf.data(), &size), 0);
    EXPECT_EQ(std::string(buf.data()), n);
    pf_reg_close_key(s);
  }
  // Nothing was written beside the store, and nothing inside it is a link.
  std::vector<std::string> top;
  for (const auto& e : std::filesystem::directory_iterator(reg.path())) {
    top.push_back(e.path().filename().string());
  }
  // A name that climbed out of the store would show up here as a second entry.
  EXPECT_EQ(top, std::vector<std::string>{"registry"});
  for (const auto& e : std::filesystem::recursive_directory_iterator(reg.path())) {
    EXPECT_FALSE(e.is_symlink()) << e.path();
    // 255 bytes is the usual limit for one file name, and the stored form has to respect it even
    // for the 255 percent signs.
    EXPECT_LE(e.path().filename().string().size(), 255u);
  }
  // Too long, empty and doubled separators are refused.
  pf_hkey bad;
  // 256 characters is one more than the longest name accepted above.
  EXPECT_EQ(pf_reg_create_key(k, std::string(256, 'y').c_str(), nullptr, 0, PF_KEY_ALL_ACCESS, &bad,
                              nullptr),
            PF_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(pf_reg_open_key(k, "a\\\\b", PF_KEY_READ, &bad), PF_ERROR_BAD_PATHNAME);
  EXPECT_EQ(pf_reg_open_key(k, "\\a", PF_KEY_READ, &bad), PF_ERROR_BAD_PATHNAME);
  pf_reg_close_key(k);
}

TEST(Registry, VolatileKeysVanishWithTheBoot) {
  TempRegistry reg;
  // The boot id stands in for a restart: volatile keys count only under the id they were created
  // with.
  pf_reg_set_boot_id("boot-1");
  pf_hkey users = create(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\Users");
  uint32_t disp = 0;
  pf_hkey lock = create(users, "Lock", PF_REG_OPTION_VOLATILE, &disp);
  EXPECT_EQ(disp, PF_REG_CREATED_NEW_KEY);
  pf_hkey child;
  // A permanent key below a volatile one would be left without its parent after a restart, so it
  // is refused.
  EXPECT_EQ(pf_reg_create_key(lock, "Child", nullptr, PF_REG_OPTION_NON_VOLATILE, PF_KEY_ALL_ACCESS,
                              &child, nullptr),
            PF_ERROR_CHILD_MUST_BE_VOLATILE);
  pf_reg_close_key(lock);
  ASSERT_EQ(set_sz(users, "Keep", "yes"), 0);

  pf_reg_set_boot_id("boot-2");  // the machine booted again
  pf_hkey again;
  // The handle to Users was opened before the change and still works, because that key is not
  // volatile; just the Lock key is gone.
  EXPECT_EQ(pf_reg_open_key(users, "Lock", PF_KEY_READ, &again), PF_ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(subkey_names(users).empty());
  lock = create(users, "Lock", PF_REG_OPTION_VOLATILE, &disp);
  // The stale Lock must not be reported as an existing key, or a lock held at the time of a crash
  // could not be taken again.
  EXPECT_EQ(disp, PF_REG_CREATED_NEW_KEY);
  pf_reg_close_key(lock);
  EXPECT_EQ(reg.get_string(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\Users", "Keep"), "yes");
  pf_reg_close_key(users);
  // The setting would otherwise carry over into later cases run in the same process.
  pf_reg_set_boot_id(nullptr);
}

// Each process takes the lock key, increments a counter value and releases
// the lock; no increment may be lost.
void lock_and_count(int rounds) {
  pf_hkey users;
  if (pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\Users", PF_KEY_ALL_ACCESS,
                      &users) != 0) {
    // _exit ends the forked child without running destructors or the test framework's exit code,
    // so the child does not clean up the store its siblings are using. The codes 2 to 6 tell the
    // parent which step failed.
    _exit(2);
  }
  for (int i = 0; i < rounds; i++) {
    for (;;) {
      pf_hkey lock;
      uint32_t disp = 0;
      // Creating the key both tests for the lock and takes it: of several processes just one gets
      // PF_REG_CREATED_NEW_KEY, and the others see an existing key and try again.
      if (pf_reg_create_key(users, "Lock", nullptr, PF_REG_OPTION_VOLATILE, PF_KEY_ALL_ACCESS,
                            &lock, &disp) != 0) {
        _exit(3);
      }
      // Closing the handle does not release the lock; the key itself is the lock and stays until
      // it is deleted.
      pf_reg_close_key(lock);
      if (disp == PF_REG_CREATED_NEW_KEY) break;
      usleep(100);
    }
    uint8_t v[4];
    uint32_t size = sizeof v;
    if (pf_reg_query_value(users, "UIDSeed", nullptr, v, &size) != 0) _exit(4);
    // The top byte is cast before the shift because a byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    uint32_t n = v[0] | v[1] << 8 | v[2] << 16 | (uint32_t)v[3] << 24;
    n++;
    uint8_t w[4] = {(uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16), (uint8_t)(n >> 24)};
    if (pf_reg_set_value(users, "UIDSeed", PF_REG_DWORD, w, 4) != 0) _exit(5);
    // Deleting the key is the release, so it has to follow the write; the other way round another
    // process could read the old count and an increment would be lost.
    if (pf_reg_delete_key(users, "Lock") != 0) _exit(6);
  }
  pf_reg_close_key(users);
  _exit(0);
}

TEST(Registry, VolatileLockKeySerialisesProcesses) {
  TempRegistry reg;
  // The counter must exist before the fork, since a child whose query fails exits with 4.
  reg.set_dword(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\Users", "UIDSeed", 0);
  const int kProcs = 3, kRounds = 40;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; p++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The call ends in _exit, so a child does not reach the line below or fork children of its
    // own.
    if (pid == 0) lock_and_count(kRounds);
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  pf_hkey users;
  ASSERT_EQ(
      pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\Users", PF_KEY_READ, &users), 0);
  uint8_t v[4];
  uint32_t size = sizeof v;
  ASSERT_EQ(pf_reg_query_value(users, "UIDSeed", nullptr, v, &size), 0);
  // 3 processes with 40 rounds each give 120, so the two low bytes are more than enough to
  // compare.
  EXPECT_EQ(v[0] | v[1] << 8, kProcs * kRounds);
  // A Lock key still present would mean that a child ended without releasing it.
  EXPECT_TRUE(subkey_names(users).empty());
  pf_reg_close_key(users);
}

TEST(Registry, OtherMachinesAreNamedRoots) {
  TempRegistry reg;
  pf_hkey remote;
  EXPECT_EQ(pf_reg_connect("\\\\NOSUCHBOX", PF_HKEY_LOCAL_MACHINE, &remote),
            PF_RPC_S_SERVER_UNAVAILABLE);
  // A failed connect hands back a null handle.
  EXPECT_EQ(remote, nullptr);
  EXPECT_EQ(pf_reg_connect("..", PF_HKEY_LOCAL_MACHINE, &remote), PF_RPC_S_SERVER_UNAVAILABLE);
  // "x" is not a known machine either, so this error shows that the root is checked before the
  // name is looked up.
  EXPECT_EQ(pf_reg_connect("x", PF_HKEY_CURRENT_USER, &remote), PF_ERROR_INVALID_PARAMETER);

  reg.add_machine("DBBOX");
  // The leading backslashes are optional, and the case of the machine name does not matter.
  ASSERT_EQ(pf_reg_connect("\\\\dbbox", PF_HKEY_LOCAL_MACHINE, &remote), 0);
  pf_hkey k = create(remote, "Software\\Quelmara\\SQLHOSTS\\far");
  pf_reg_close_key(k);
  pf_reg_close_key(remote);
  pf_hkey local;
  // The key was created under DBBOX, so the local tree must not have it.
  EXPECT_EQ(pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\SQLHOSTS\\far", PF_KEY_READ,
                            &local),
            PF_ERROR_FILE_NOT_FOUND);

  // This computer's own name and an empty name reach the local registry.
  char me[32];
  uint32_t size = sizeof me;
  ASSERT_EQ(pf_get_computer_name(me, &size), 0);
  reg.set_string(PF_HKEY_LOCAL_MACHINE, "Software\\Mine", "V", "here");
  // The three spellings are the name with backslashes, the empty name and the bare name; each must
  // find the value just written locally.
  for (std::string name : {std::string("\\\\") + me, std::string(""), std::string(me)}) {
    ASSERT_EQ(pf_reg_connect(name.c_str(), PF_HKEY_LOCAL_MACHINE, &remote), 0) << name;
    pf_hkey mine;
    EXPECT_EQ(pf_reg_open_key(remote, "Software\\Mine", PF_KEY_READ, &mine), 0);
    pf_reg_close_key(mine);
    pf_reg_close_key(remote);
  }
}

TEST(Registry, DeletionRules) {
  TempRegistry reg;
  pf_hkey k = create(PF_HKEY_LOCAL_MACHINE, "Software\\D\\Inner");
  pf_hkey parent;
  ASSERT_EQ(pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, "Software", PF_KEY_ALL_ACCESS, &parent), 0);
  // A key with subkeys is not deleted, so a tree has to be removed from the leaves up.
  EXPECT_EQ(pf_reg_delete_key(parent, "D"), PF_ERROR_ACCESS_DENIED);  // has a subkey
  EXPECT_EQ(pf_reg_delete_key(parent, "Missing"), PF_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(pf_reg_delete_value(k, "none"), PF_ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(set_sz(k, "v", "1"), 0);
  // The name may be a path below the given handle, in any case. A value does not block the
  // deletion: Inner still holds "v" here.
  EXPECT_EQ(pf_reg_delete_key(parent, "d\\inner"), 0);
  // The open handle now refers to a deleted key.
  EXPECT_EQ(set_sz(k, "v", "2"), PF_ERROR_KEY_DELETED);
  uint32_t size = 0;
  EXPECT_EQ(pf_reg_query_value(k, "v", nullptr, nullptr, &size), PF_ERROR_KEY_DELETED);
  // With Inner gone D has no subkeys left, and the call refused above now succeeds.
  EXPECT_EQ(pf_reg_delete_key(parent, "D"), 0);
  EXPECT_TRUE(subkey_names(parent).empty());
  // A handle to a deleted key still has to be closed.
  pf_reg_close_key(k);
  pf_reg_close_key(parent);
}

TEST(Registry, AccessRightsAndHandles) {
  TempRegistry reg;
  pf_hkey k = create(PF_HKEY_LOCAL_MACHINE, "Software\\A");
  pf_reg_close_key(k);
  pf_hkey ro;
  // The rights asked for at opening bind the handle, even though this user created the key with
  // full access.
  ASSERT_EQ(pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, "Software\\A", PF_KEY_READ, &ro), 0);
  EXPECT_EQ(set_sz(ro, "v", "x"), PF_ERROR_ACCESS_DENIED);
  // "v" does not exist, yet the answer is access denied and not file not found: the rights are
  // checked before the lookup.
  EXPECT_EQ(pf_reg_delete_value(ro, "v"), PF_ERROR_ACCESS_DENIED);
  pf_hkey sub;
  EXPECT_EQ(pf_reg_create_key(ro, "S", nullptr, 0, PF_KEY_ALL_ACCESS, &sub, nullptr),
            PF_ERROR_ACCESS_DENIED);
  EXPECT_EQ(pf_reg_close_key(ro), 0);
  // A closed handle is recognised and refused, both here and in the query below.
  EXPECT_EQ(pf_reg_close_key(ro), PF_ERROR_INVALID_HANDLE);  // already closed
  uint32_t size = 0;
  EXPECT_EQ(pf_reg_query_value(ro, "v", nullptr, nullptr, &size), PF_ERROR_INVALID_HANDLE);
  // Closing a predefined root succeeds without effect; the next call uses the same root.
  EXPECT_EQ(pf_reg_close_key(PF_HKEY_LOCAL_MACHINE), 0);
  EXPECT_EQ(pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, "Software", PF_KEY_READ, nullptr),
            PF_ERROR_INVALID_PARAMETER);
}

// A store that others can write, or that belongs to another user, could
// hand this user planted server entries: it is refused for every root.
TEST(Registry, StoresOthersCanChangeAreRefused) {
  TempRegistry reg;
  pf_hkey k = create(PF_HKEY_LOCAL_MACHINE, "Software\\A");
  pf_reg_close_key(k);
  const std::string store = (reg.path() / "registry").string();
  // The owner keeps full rights in each mode, so the system itself would let the owner in. The
  // refusal must come from the library looking at the owner and mode of the directory.
  struct Case {
    const char* what;
    mode_t mode;
    bool other_owner;
  };
  const Case cases[] = {{"group-writable", 0770, false},
                        {"world-writable", 0707, false},
                        {"another user's", 0700, true}};
  for (const Case& c : cases) {
    if (c.other_owner && geteuid() != 0) continue;  // only root can give a store away
    ASSERT_EQ(chmod(store.c_str(), c.mode), 0);
    if (c.other_owner) {
      ASSERT_EQ(chown(store.c_str(), 65534, 65534), 0);
    }
    pf_hkey out = nullptr;
    EXPECT_EQ(pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, "Software\\A", PF_KEY_READ, &out),
              PF_ERROR_ACCESS_DENIED)
        << c.what;
    EXPECT_EQ(pf_reg_open_key(PF_HKEY_CURRENT_USER, "Software", PF_KEY_READ, &out),
              PF_ERROR_ACCESS_DENIED)
        << c.what;
    // A null machine name means the local registry, so connecting is bound by the same check.
    EXPECT_EQ(pf_reg_connect(nullptr, PF_HKEY_LOCAL_MACHINE, &out), PF_ERROR_ACCESS_DENIED)
        << c.what;
    if (c.other_owner) {
      // The owner is put back before the next round, so that each row tests its own condition
      // alone.
      ASSERT_EQ(chown(store.c_str(), geteuid(), getegid()), 0);
    }
    ASSERT_EQ(chmod(store.c_str(), 0700), 0);
  }
  pf_hkey out = nullptr;
  // Once owner and mode are right the store opens again: the refusals are not remembered.
  ASSERT_EQ(pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, "Software\\A", PF_KEY_READ, &out), 0);
  pf_reg_close_key(out);
}

TEST(Registry, QueryInfoReportsCountsAndLongest) {
  TempRegistry reg;
  pf_hkey k = create(PF_HKEY_LOCAL_MACHINE, "Software\\Quelmara\\Velora\\srv\\Environment");
  ASSERT_EQ(set_sz(k, "DBDATE", "DMY4/"), 0);
  ASSERT_EQ(set_sz(k, "QUELMARADIR", "c:\\quelmara"), 0);
  // create gives Sub the same class string as its parent, which is what max_class_len is compared
  // with.
  pf_hkey s = create(k, "Sub");
  pf_reg_close_key(s);
  pf_reg_key_info info;
  ASSERT_EQ(pf_reg_query_info(k, &info), 0);
  EXPECT_STREQ(info.key_class, "Quelmara Registry Info");
  EXPECT_EQ(info.subkeys, 1u);
  EXPECT_EQ(info.max_subkey_len, 3u);
  EXPECT_EQ(info.max_class_len, strlen("Quelmara Registry Info"));
  EXPECT_EQ(info.values, 2u);
  // Name lengths leave out the NUL, so QUELMARADIR counts 11, but data sizes include it: the 11
  // characters of its path make 12 bytes.
  EXPECT_EQ(info.max_value_name_len, 11u);
  EXPECT_EQ(info.max_value_len, 12u);
  EXPECT_GT(info.last_write_time, 0);
  pf_reg_close_key(k);
}

TEST(Registry, DamagedFilesAreReportedNotTrusted) {
  TempRegistry reg;
  pf_hkey k = create(PF_HKEY_LOCAL_MACHINE, "Software\\C");
  ASSERT_EQ(set_sz(k, "Good", "1"), 0);
  ASSERT_EQ(set_sz(k, "Bad", "1"), 0);
  // This ties the test to the layout on disk: a key is a directory k_ and a value a file v_, each
  // followed by the upper-cased name.
  std::filesystem::path file = reg.path() / "registry/HKLM/k_SOFTWARE/k_C/v_BAD";
  ASSERT_TRUE(std::filesystem::exists(file));
  // The header announces 99999 bytes of data and none follow, so the length in the file cannot be
  // taken at its word.
  std::ofstream(file, std::ios::trunc) << "QMREG1 value\nname 3\nBad\ndata 99999\n";
  uint32_t size = 0;
  EXPECT_EQ(pf_reg_query_value(k, "Bad", nullptr, nullptr, &size), PF_ERROR_REGISTRY_CORRUPT);
  // The damage stays with the one value; its neighbour in the same key can still be read.
  EXPECT_EQ(pf_reg_query_value(k, "Good", nullptr, nullptr, &size), 0);
  // A key whose meta is damaged is not a key.
  std::ofstream(reg.path() / "registry/HKLM/k_SOFTWARE/meta", std::ios::trunc) << "junk";
  pf_hkey sw;
  // The directory is still there, so the error says that the key is bad and not that it is
  // missing.
  EXPECT_EQ(pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, "Software", PF_KEY_READ, &sw), PF_ERROR_BADKEY);
  pf_reg_close_key(k);
}

// A process may end with keys open (a remote root kept for its lifetime):
// that is no leak, as on the original platform the handles go with the
// process.  The leak checker runs when this case's process exits.
TEST(Registry, HandlesOpenAtExitAreReclaimedWithTheProcess) {
  TempRegistry reg;
  // The handle is left open on purpose, since closing it would take away what this case tests.
  pf_hkey k = create(PF_HKEY_LOCAL_MACHINE, "Software\\Kept");
  EXPECT_NE(k, nullptr);
}

}  // namespace
