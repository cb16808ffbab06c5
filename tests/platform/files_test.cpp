/*
 * Runs the Windows-style file calls against real files in temporary directories and checks both
 * their effect and the Windows error numbers. pf_create_file returns a handle, or -1 with the
 * reason in pf_get_last_error, while reads, writes, seeks and closes return 0 or the error code
 * itself. Handles are opened, used and closed within one test, and results are often confirmed
 * through stat or a direct read of the file. The process-exit test runs in a forked child because
 * the call does not return.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using tqtest::TempDir;

// One call of pf_create_file; error is the last error expected afterwards, which is 0 for a
// successful open too.
struct OpenCase {
  const char* what;
  bool exists;
  uint32_t access;
  uint32_t disposition;
  bool ok;
  uint32_t error;
};

TEST(Files, DispositionsOnExistingAndMissingFiles) {
  const OpenCase cases[] = {
      {"open missing", false, PF_GENERIC_READ, PF_OPEN_EXISTING, false, PF_ERROR_FILE_NOT_FOUND},
      {"open existing", true, PF_GENERIC_READ, PF_OPEN_EXISTING, true, 0},
      {"create-new existing", true, PF_GENERIC_WRITE, PF_CREATE_NEW, false,
       PF_ERROR_ALREADY_EXISTS},
      {"create-new missing", false, PF_GENERIC_WRITE, PF_CREATE_NEW, true, 0},
      {"create-always existing", true, PF_GENERIC_WRITE, PF_CREATE_ALWAYS, true, 0},
      {"open-always missing", false, PF_GENERIC_READ | PF_GENERIC_WRITE, PF_OPEN_ALWAYS, true, 0},
      {"truncate missing", false, PF_GENERIC_WRITE, PF_TRUNCATE_EXISTING, false,
       PF_ERROR_FILE_NOT_FOUND},
      {"bad disposition", true, PF_GENERIC_READ, 9, false, PF_ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so a file made by one disposition cannot exist for the next.
    TempDir dir;
    std::string name = (dir / "f.unl").string();
    if (c.exists) dir.write("f.unl", "old");
    int h = pf_create_file(name.c_str(), c.access, PF_FILE_SHARE_READ, c.disposition,
                           PF_FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(h >= 0, c.ok) << c.what;
    // Read before the handle is closed, since a later call could replace the last error.
    EXPECT_EQ(pf_get_last_error(), c.error) << c.what;
    if (h >= 0) {
      EXPECT_EQ(pf_close_handle(h), 0);
    }
  }
}

TEST(Files, MissingDirectoryIsPathNotFound) {
  TempDir dir;
  std::string name = (dir / "nodir" / "f").string();
  // Creating a file does not create its directory. The missing parent gives its own code, distinct
  // from the one for a missing file in an existing directory.
  EXPECT_EQ(pf_create_file(name.c_str(), PF_GENERIC_WRITE, 0, PF_CREATE_ALWAYS, 0), -1);
  EXPECT_EQ(pf_get_last_error(), (uint32_t)PF_ERROR_PATH_NOT_FOUND);
}

TEST(Files, ReadWriteSeekAndEndOfFile) {
  TempDir dir;
  // With this root, c:\data\t.unl becomes data/t.unl inside the temporary directory; without it
  // the name would point below the real root directory.
  tqtest::ScopedEnv env("QUELMARA_DRIVE_ROOT", dir.str());
  // A Windows-form name lands under the drive root.
  int h = pf_create_file("c:\\data\\..\\t.unl", PF_GENERIC_READ | PF_GENERIC_WRITE, 0,
                         PF_CREATE_ALWAYS, 0);
  // The ".." is not folded in the text: data/../t.unl reaches the system as it is, and that needs
  // data to exist. Folding it first would have given t.unl and a successful create.
  ASSERT_EQ(h, -1);  // c:\data does not exist yet
  std::filesystem::create_directory(dir / "data");
  h = pf_create_file("c:\\data\\t.unl", PF_GENERIC_READ | PF_GENERIC_WRITE, 0, PF_CREATE_ALWAYS, 0);
  ASSERT_GE(h, 0);
  uint32_t n = 0;
  ASSERT_EQ(pf_write_file(h, "hello world", 11, &n), 0);
  EXPECT_EQ(n, 11u);
  int64_t pos = -1;
  // The file is cut at the current position, so the seek must come first: 11 bytes become 5, and
  // the seek to the end below confirms it.
  ASSERT_EQ(pf_set_file_pointer(h, 5, PF_FILE_BEGIN, &pos), 0);
  EXPECT_EQ(pos, 5);
  ASSERT_EQ(pf_set_end_of_file(h), 0);
  ASSERT_EQ(pf_set_file_pointer(h, 0, PF_FILE_END, &pos), 0);
  EXPECT_EQ(pos, 5);
  // The position is 5, so moving by -10 would end at -5.
  EXPECT_EQ(pf_set_file_pointer(h, -10, PF_FILE_CURRENT, &pos), PF_ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(pf_set_file_pointer(h, 0, 3, &pos), PF_ERROR_INVALID_PARAMETER);
  // The new position is optional; null means the caller does not want it.
  ASSERT_EQ(pf_set_file_pointer(h, 0, PF_FILE_BEGIN, nullptr), 0);
  char buf[16] = {0};
  ASSERT_EQ(pf_read_file(h, buf, sizeof buf, &n), 0);
  EXPECT_EQ(std::string(buf, n), "hello");
  // Reading at the end is a success with a count of 0, not an error, and n is overwritten from its
  // former 5.
  ASSERT_EQ(pf_read_file(h, buf, sizeof buf, &n), 0);
  EXPECT_EQ(n, 0u);  // end of file
  EXPECT_EQ(pf_close_handle(h), 0);
  // Nothing is opened in between, so the old number names no handle and the second close can be
  // told from the first.
  EXPECT_EQ(pf_close_handle(h), PF_ERROR_INVALID_HANDLE);
  EXPECT_EQ(pf_read_file(h, buf, 1, &n), PF_ERROR_INVALID_HANDLE);
  // Read through the native path, which also shows where the drive name landed.
  EXPECT_EQ(TempDir::read(dir / "data" / "t.unl"), "hello");
}

TEST(Files, WrongDirectionIsAccessDenied) {
  TempDir dir;
  std::string name = dir.write("r", "abc").string();
  int h = pf_create_file(name.c_str(), PF_GENERIC_READ, 0, PF_OPEN_EXISTING, 0);
  ASSERT_GE(h, 0);
  uint32_t n = 0;
  // Linux answers a write on a read-only descriptor with EBADF, the same as for a closed one, so
  // the layer has to tell a wrong direction from an invalid handle.
  EXPECT_EQ(pf_write_file(h, "x", 1, &n), PF_ERROR_ACCESS_DENIED);
  EXPECT_EQ(pf_set_end_of_file(h), PF_ERROR_ACCESS_DENIED);
  pf_close_handle(h);
  h = pf_create_file(name.c_str(), PF_GENERIC_WRITE, 0, PF_OPEN_EXISTING, 0);
  char c;
  EXPECT_EQ(pf_read_file(h, &c, 1, &n), PF_ERROR_ACCESS_DENIED);
  pf_close_handle(h);
}

TEST(Files, DirectoriesOpenOnlyWithBackupSemantics) {
  TempDir dir;
  // Linux opens a directory for reading without complaint, so this refusal has to be the layer's
  // own check.
  EXPECT_EQ(pf_create_file(dir.str().c_str(), PF_GENERIC_READ, 0, PF_OPEN_EXISTING, 0), -1);
  EXPECT_EQ(pf_get_last_error(), (uint32_t)PF_ERROR_ACCESS_DENIED);
  int h = pf_create_file(dir.str().c_str(), PF_GENERIC_READ, 0, PF_OPEN_EXISTING,
                         PF_FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_GE(h, 0);
  pf_close_handle(h);
}

TEST(Files, OwnerOnlyFilesAreMode0600) {
  TempDir dir;
  std::string name = (dir / "trace").string();
  int h = pf_create_file(name.c_str(), PF_GENERIC_WRITE, 0, PF_CREATE_NEW, PF_FILE_OWNER_ONLY);
  ASSERT_GE(h, 0);
  pf_close_handle(h);
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Files, AccessTests) {
  TempDir dir;
  std::string f = dir.write("f", "x").string();
  // An access of 0 asks only whether the name exists, and a directory counts.
  EXPECT_EQ(pf_file_access(dir.str().c_str(), 0), 0);
  EXPECT_EQ(pf_file_access(f.c_str(), PF_GENERIC_READ | PF_GENERIC_WRITE), 0);
  EXPECT_EQ(pf_file_access((dir / "none").c_str(), 0), PF_ERROR_FILE_NOT_FOUND);
  // Here the parent "none" is missing, not just the last part, which changes the code from file to
  // path not found.
  EXPECT_EQ(pf_file_access((dir / "none" / "x").c_str(), 0), PF_ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(pf_file_access(f.c_str(), 0x1), PF_ERROR_INVALID_PARAMETER);
  if (geteuid() != 0) {  // root may write anything
    chmod(f.c_str(), 0400);
    EXPECT_EQ(pf_file_access(f.c_str(), PF_GENERIC_WRITE), PF_ERROR_ACCESS_DENIED);
  }
}

TEST(Files, StandardHandlesAndWindowsDirectory) {
  EXPECT_EQ(pf_get_std_handle(PF_STD_OUTPUT_HANDLE), 1);
  EXPECT_EQ(pf_get_std_handle(PF_STD_ERROR_HANDLE), 2);
  EXPECT_EQ(pf_get_std_handle(7), -1);
  tqtest::ScopedEnv env;
  env.unset("QUELMARA_WINDOWS_DIR");
  char buf[64];
  EXPECT_EQ(pf_get_windows_directory(buf, sizeof buf), 10u);
  EXPECT_STREQ(buf, "C:\\WINDOWS");
  // A result that fits returns the length without the terminator, 10 here; one that does not
  // returns the room needed with it, 10 + 1 = 11. A caller detects the short buffer by a result
  // larger than its size.
  EXPECT_EQ(pf_get_windows_directory(buf, 5), 11u);  // size needed
  env.set("QUELMARA_WINDOWS_DIR", "D:\\WINNT");
  EXPECT_EQ(pf_get_windows_directory(buf, sizeof buf), 8u);
  EXPECT_STREQ(buf, "D:\\WINNT");
}

}  // namespace

namespace {

TEST(Files, ExitProcessSkipsExitHandlers) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A handler that would change the status if it ran.
    atexit([] { _exit(99); });
    // A normal exit would run the handler above and end with 99, so a status of 7 shows that it
    // was skipped.
    pf_exit_process(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
