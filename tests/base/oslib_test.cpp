// The OS layer: error mapping, the file layer with its open flags and
// diagnostics, machine names and the international settings.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <string>

#include "base/thread_block.h"
#include "oslib/nt_exit.h"
#include "oslib/nt_filio.h"
#include "oslib/nt_names.h"
#include "platform/error_codes.h"
#include "platform/lookup.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_registry.h"

using tqtest::ScopedEnv;
using tqtest::TempDir;
using tqtest::TempRegistry;

// Several codes share one errno. A result of 0 does not prove success: 1, 80, 112 and 99999 give
// it just as 0 does.
TEST(W32ToErrno, Table) {
  struct Case {
    int w32;
    int e;
  } cases[] = {{2, 2},     {3, 2},    {20, 2},   {55, 2},   {161, 2},  {267, 2},  {5, 13},
               {32, 13},   {33, 13},  {65, 13},  {6, 9},    {8, 12},   {14, 12},  {1453, 12},
               {1454, 12}, {38, 6},   {54, 16},  {148, 16}, {87, 22},  {110, 5},  {995, 5},
               {996, 5},   {1117, 5}, {111, 38}, {183, 17}, {997, 36}, {1455, 7}, {1784, 14},
               {0, 0},     {1, 0},    {80, 0},   {112, 0},  {99999, 0}};
  for (const auto& c : cases) EXPECT_EQ(nt_w32_to_errno(c.w32), c.e) << c.w32;
}

TEST(FileLayer, MissingFileFailsQuietly) {
  TempDir d;
  // The capture has to start before the call. A missing file is reported through the return value
  // and errno alone, with no diagnostic.
  testing::internal::CaptureStderr();
  EXPECT_EQ(os_open((d / "missing").c_str(), 0), -1);
  EXPECT_EQ(nt_errno_get(), PF_ENOENT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FileLayer, ExclusiveCreateOfAnExistingFileFailsWithADiagnostic) {
  TempDir d;
  auto p = d.write("f", "x");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(os_open(p.c_str(), OS_O_WRONLY | OS_O_CREAT | OS_O_EXCL), -1);
  // Both captures end before the text is checked, so a failure in those checks prints normally.
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(nt_errno_get(), PF_EEXIST);
  EXPECT_EQ(out, "");  // never into the standard output a tool writes SQL to
  // rfind with position 0 is a starts-with test, so whatever follows the last colon may vary. 183
  // is the code that the mapping table turns into 17.
  EXPECT_EQ(err.rfind("CreateFile(): w32ec=183 at nt_filio:", 0), 0u) << err;
}

TEST(FileLayer, CreateWriteSeekReadAppend) {
  TempDir d;
  std::string p = (d / "f").string();
  // OS_O_EXCL succeeds because the directory is new and holds no "f" yet.
  int h = os_open(p.c_str(), OS_O_RDWR | OS_O_CREAT | OS_O_EXCL);
  ASSERT_GE(h, 0);
  EXPECT_EQ(os_write(h, "hello", 5), 5);
  EXPECT_EQ(os_seek(h, 1, 0), 1);
  // os_read stores three bytes and the zeroed rest supplies the terminator that EXPECT_STREQ
  // needs.
  char buf[8] = {};
  EXPECT_EQ(os_read(h, buf, 3), 3);
  EXPECT_STREQ(buf, "ell");
  // Whence 2 counts from the end, so offset 0 returns the size, 5. The next seek, whence 1, counts
  // from there: 5 - 1 = 4.
  EXPECT_EQ(os_seek(h, 0, 2), 5);
  EXPECT_EQ(os_seek(h, -1, 1), 4);
  EXPECT_EQ(os_close(h), 0);

  // OS_O_APPEND alone is enough to write. The new handle adds its byte after the five already
  // there.
  h = os_open(p.c_str(), OS_O_APPEND);
  ASSERT_GE(h, 0);
  EXPECT_EQ(os_write(h, "!", 1), 1);
  os_close(h);
  EXPECT_EQ(TempDir::read(p), "hello!");

  // os_creat on an existing file succeeds and empties it, unlike the exclusive create.
  h = os_creat(p.c_str(), 0);
  ASSERT_GE(h, 0);
  os_close(h);
  EXPECT_EQ(TempDir::read(p), "");
}

TEST(FileLayer, SeekWithABadWhenceTouchesNothing) {
  TempDir d;
  auto p = d.write("f", "abc");
  int h = os_open(p.c_str(), 0);
  ASSERT_GE(h, 0);
  // Cleared first, so the PF_EINVAL below must come from this seek.
  nt_errno_set(0);
  EXPECT_EQ(os_seek(h, 0, 3), -1);
  EXPECT_EQ(nt_errno_get(), PF_EINVAL);
  // Offset 0 from the current position moves nothing and reports where the file stands: still 0
  // after the refused seek.
  EXPECT_EQ(os_seek(h, 0, 1), 0);
  os_close(h);
}

TEST(FileLayer, BadHandleFailsQuietly) {
  char b[2];
  testing::internal::CaptureStderr();
  EXPECT_EQ(os_read(-1, b, 1), -1);
  // Read before os_close, which also fails and could set errno itself.
  EXPECT_EQ(nt_errno_get(), PF_EBADF);
  EXPECT_EQ(os_close(-1), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FileLayer, PrefixesOpenTheRestOfTheName) {
  TempDir d;
  auto p = d.write("f", "abc");
  int h = os_open(("*" + p.string()).c_str(), 0);
  ASSERT_GE(h, 0);
  os_close(h);
  h = os_open(("**" + p.string()).c_str(), OS_O_RDWR);
  ASSERT_GE(h, 0);
  os_close(h);
  // "**" always opens an existing file, whatever the flags say.
  EXPECT_EQ(os_open(("**" + (d / "new").string()).c_str(), OS_O_RDWR | OS_O_CREAT), -1);
  // PF_ENOENT shows that OS_O_CREAT had no effect behind the prefix.
  EXPECT_EQ(nt_errno_get(), PF_ENOENT);
}

TEST(FileLayer, AccessModes) {
  TempDir d;
  auto p = d.write("f", "x");
  EXPECT_EQ(os_access(d.str().c_str(), 0), 0);
  for (int mode : {0, 1, 2, 4, 6, 7}) EXPECT_EQ(os_access(p.c_str(), mode), 0) << mode;
  EXPECT_EQ(os_access((d / "missing").c_str(), 0), -1);
  EXPECT_EQ(nt_errno_get(), PF_ENOENT);
  // The mode is not a plain set of independent bits: 1, 4 and 7 pass on this same file, yet 5,
  // which is 4 + 1, is refused.
  EXPECT_EQ(os_access(p.c_str(), 5), -1);
  EXPECT_EQ(nt_errno_get(), PF_EACCES);
}

TEST(FileLayer, WindowsFormPathsAreOpenedNatively) {
  TempDir d;
  d.write("sub/f", "abc");
  // The variable's directory stands in for the drive, so c:\sub\f reaches sub/f in the temporary
  // directory.
  ScopedEnv env("QUELMARA_DRIVE_ROOT", d.str());
  int h = os_open("c:\\sub\\f", 0);
  ASSERT_GE(h, 0);
  os_close(h);
}

namespace {
int fake_host_name(char* buf, size_t size) {
  const char* n = "dbhost";
  // "dbhost" takes 7 bytes with its terminator, so the bare name would fit a buffer of 8; with
  // ".example.org" added it takes 19.
  if (strlen(n) + 1 > size) return PF_WSAEFAULT;
  strcpy(buf, n);
  return 0;
}
int failing_host_name(char*, size_t) { return PF_WSANOTINITIALISED; }
int fake_by_addr(const void*, int, int, pf_host_result* out) {
  *out = pf_host_result{};
  strcpy(out->name, "peer");
  out->addrtype = 2;
  out->length = 4;
  out->count = 1;
  out->addrs[0][0] = 127;
  out->addrs[0][3] = 1;
  return 0;
}
int unknown_by_name(const char*, pf_host_result*) { return PF_WSAHOST_NOT_FOUND; }
const char* kTcpip = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
}  // namespace

TEST(HostNames, HostNameGetsTheDnsDomain) {
  TempRegistry reg;
  nt_names_reset();
  // The slots go by position: host name, look-up by name, look-up by address. The fourth stays
  // null throughout these tests.
  pf_lookup_hooks hooks{fake_host_name, nullptr, nullptr, nullptr};
  pf_set_lookup_hooks(&hooks);
  char buf[64];
  ASSERT_EQ(nt_gethostname(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "dbhost");
  reg.set_string(PF_HKEY_LOCAL_MACHINE, kTcpip, "Domain", "example.org");
  nt_names_reset();
  ASSERT_EQ(nt_gethostname(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "dbhost.example.org");
  // A buffer that cannot take the whole name: an error, nothing written past it.
  char small[10];
  // The call is told 8 of the 10 bytes, so small[8] is a guard byte that is still inside the
  // array.
  memset(small, 'Z', sizeof small);
  EXPECT_EQ(nt_gethostname(small, 8), -1);
  EXPECT_EQ(nt_errno_get(), PF_EFAULT);
  EXPECT_EQ(small[8], 'Z');
  pf_set_lookup_hooks(nullptr);
}

TEST(HostNames, FailingHostNameFallsBackToTheLowerCaseComputerName) {
  TempRegistry reg;
  nt_names_reset();
  // The computer name is read once per process; here before the host name
  // look-up starts failing.
  ASSERT_NE(nt_computer_name(), nullptr);
  // A copy, so the lower-casing below leaves the library's own string alone.
  std::string expect = nt_computer_name();
  pf_lookup_hooks hooks{failing_host_name, nullptr, nullptr, nullptr};
  pf_set_lookup_hooks(&hooks);
  char buf[64];
  ASSERT_EQ(nt_gethostname(buf, sizeof buf), 0);
  for (auto& c : expect) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(buf, expect);
  pf_set_lookup_hooks(nullptr);
}

TEST(HostNames, LookupsRecordTheSocketError) {
  TempRegistry reg;
  nt_names_reset();
  reg.set_string(PF_HKEY_LOCAL_MACHINE, kTcpip, "Domain", "example.org");
  pf_lookup_hooks hooks{nullptr, unknown_by_name, fake_by_addr, nullptr};
  pf_set_lookup_hooks(&hooks);
  EXPECT_EQ(nt_gethostbyname("nowhere"), nullptr);
  EXPECT_EQ(nt_errno_get(), PF_WSAHOST_NOT_FOUND);
  EXPECT_EQ(nt_socket_errno(), PF_WSAHOST_NOT_FOUND);
  // The address is passed as raw bytes, not as text.
  const char addr[4] = {127, 0, 0, 1};
  nt_hostent* h = nt_gethostbyaddr(addr, 4, 2);
  ASSERT_NE(h, nullptr);
  // The failed look-up left an error in errno; a successful one sets it back to 0.
  EXPECT_EQ(nt_errno_get(), 0);
  EXPECT_STREQ(h->h_name, "peer.example.org");
  EXPECT_EQ(h->h_length, 4);
  ASSERT_NE(h->h_addr_list[0], nullptr);
  // The address list ends with a null pointer, here after its one entry.
  EXPECT_EQ(h->h_addr_list[1], nullptr);
  EXPECT_EQ(static_cast<unsigned char>(h->h_addr_list[0][3]), 1);
  pf_set_lookup_hooks(nullptr);
}

TEST(MachineNames, ComputerNameWindowsDirAndTime) {
  const char* cn = nt_computer_name();
  ASSERT_NE(cn, nullptr);
  EXPECT_LE(strlen(cn), 15u);
  ScopedEnv env;
  env.unset("QUELMARA_WINDOWS_DIR");
  char buf[32];
  EXPECT_EQ(nt_get_windows_dir(buf, sizeof buf), strlen("c:\\windows"));
  EXPECT_STRCASEEQ(buf, "c:\\windows");
  // When the buffer is too small, the result is the size needed with the terminator, 11; on
  // success it is the length without it, 10. A result above the buffer size therefore means
  // failure.
  EXPECT_EQ(nt_get_windows_dir(buf, 5), strlen("c:\\windows") + 1);
  env.set("QUELMARA_WINDOWS_DIR", "d:\\win");
  EXPECT_EQ(nt_get_windows_dir(buf, sizeof buf), 6u);
  EXPECT_STREQ(buf, "d:\\win");
  long long s = 0;
  // Starts at 7 so that the 0 expected below must have been written by the call.
  long us = 7;
  EXPECT_EQ(nt_time_of_day(&s, &us), 0);
  EXPECT_GT(s, 1600000000);
  EXPECT_EQ(us, 0);
  EXPECT_EQ(nt_time_of_day(nullptr, nullptr), 0);
}

TEST(Langinfo, LanguageAndDateOrder) {
  TempRegistry reg;
  const char* key = "Control Panel\\International";
  EXPECT_STREQ(nt_nl_langinfo(100), "");
  EXPECT_STREQ(nt_nl_langinfo(1), "");
  reg.set_string(PF_HKEY_CURRENT_USER, key, "sLanguage", "ENU");
  reg.set_string(PF_HKEY_CURRENT_USER, key, "sDate", "/");
  reg.set_string(PF_HKEY_CURRENT_USER, key, "sShortdate", "M/d/yyyy");
  EXPECT_STREQ(nt_nl_langinfo(100), "ENU");
  // The first character comes from sDate. The rest is the picture with each run of letters reduced
  // to one capital: M/d/yyyy becomes M/D/Y.
  EXPECT_STREQ(nt_nl_langinfo(1), "/M/D/Y");
  EXPECT_STREQ(nt_nl_langinfo(2), "");
  // The inner separators come from the picture, not from sDate: dd.MM.yyyy gives "/" and then
  // D.M.Y. Mixed separators, a missing day, no separators and an empty picture each give an empty
  // string.
  struct Case {
    const char* picture;
    const char* result;
  } cases[] = {{"dd.MM.yyyy", "/D.M.Y"}, {"yyyy-MM-dd", "/Y-M-D"}, {"M/d-yyyy", ""},
               {"MM/yyyy", ""},          {"MMddyyyy", ""},         {"", ""}};
  for (const auto& c : cases) {
    reg.set_string(PF_HKEY_CURRENT_USER, key, "sShortdate", c.picture);
    EXPECT_STREQ(nt_nl_langinfo(1), c.result) << c.picture;
  }
  reg.set_string(PF_HKEY_CURRENT_USER, key, "sDate", "");
  // A valid picture is put back because the last case left an empty one, which would give "" by
  // itself and hide the effect of the empty sDate.
  reg.set_string(PF_HKEY_CURRENT_USER, key, "sShortdate", "M/d/yyyy");
  EXPECT_STREQ(nt_nl_langinfo(1), "");
}

namespace {
// An exit handler takes no arguments, so the child passes it the path through this pointer.
const char* atexit_marker = nullptr;
void write_marker() {
  if (FILE* f = fopen(atexit_marker, "w")) fclose(f);
}
}  // namespace

// nt_exit flushes the C streams but runs no exit processing.
TEST(NtExit, FlushesStreamsAndSkipsExitHandlers) {
  TempDir d;
  std::string marker = (d / "atexit-ran").string();
  std::string out = (d / "out").string();
  // nt_exit ends its process, so it runs in a child, which also keeps the exit handler out of the
  // test program.
  pid_t pid = fork();
  if (pid == 0) {
    atexit_marker = marker.c_str();
    atexit(write_marker);
    FILE* f = fopen(out.c_str(), "w");
    fputs("buffered", f);  // never flushed by hand
    nt_exit(3);
  }
  int st = 0;
  // The child must have ended before its files are examined.
  waitpid(pid, &st, 0);
  // The exit status below has a meaning only if the child exited normally and was not killed by a
  // signal.
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 3);
  EXPECT_EQ(TempDir::read(out), "buffered");
  EXPECT_FALSE(std::filesystem::exists(marker));
}
