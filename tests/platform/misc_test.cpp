// Mutexes, string resources and formatting, error numbers and texts.
#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/error_codes.h"
#include "platform/error_text.h"
#include "platform/last_error.h"
#include "platform/mutex.h"
#include "platform/resources.h"
#include "platform/wsa_state.h"

namespace {

TEST(Mutex, RecursiveForItsOwnerOnly) {
  pf_mutex* m = nullptr;
  ASSERT_EQ(pf_mutex_create(&m), 0);
  ASSERT_EQ(pf_mutex_lock(m), 0);
  ASSERT_EQ(pf_mutex_lock(m), 0);  // the owner again
  // 99 is none of the results expected below, so a thread that stored nothing would fail the
  // checks.
  std::atomic<uint32_t> other_wait{99}, other_unlock{99};
  // The mutex would let its owner in again, so a refusal can be seen only from another thread;
  // join comes before the results are read.
  std::thread t([&] {
    // A refused unlock must not lower the owner's count, or the mutex would come free one unlock
    // too early below.
    other_unlock = (uint32_t)pf_mutex_unlock(m);
    other_wait = pf_mutex_wait(m, 50);
  });
  t.join();
  EXPECT_EQ(other_unlock.load(), (uint32_t)PF_ERROR_NOT_OWNER);
  EXPECT_EQ(other_wait.load(), PF_WAIT_TIMEOUT);
  // Two locks need two unlocks: this one takes the count from 2 to 1, and the other thread must
  // still time out.
  EXPECT_EQ(pf_mutex_unlock(m), 0);
  std::thread t2([&] { other_wait = pf_mutex_wait(m, 50); });
  t2.join();
  EXPECT_EQ(other_wait.load(), PF_WAIT_TIMEOUT);  // still held once
  EXPECT_EQ(pf_mutex_unlock(m), 0);
  EXPECT_EQ(pf_mutex_unlock(m), PF_ERROR_NOT_OWNER);
  std::thread t3([&] {
    other_wait = pf_mutex_wait(m, 1000);
    // Ownership belongs to the thread that got the lock, so this thread has to release it before
    // the mutex is destroyed.
    pf_mutex_unlock(m);
  });
  t3.join();
  EXPECT_EQ(other_wait.load(), PF_WAIT_OBJECT_0);
  EXPECT_EQ(pf_mutex_destroy(m), 0);
  EXPECT_EQ(pf_mutex_lock(nullptr), PF_ERROR_INVALID_HANDLE);
}

TEST(Resources, TextsById) {
  const std::pair<uint32_t, const char*> cases[] = {
      {1, "Software"}, {2, "Quelmara"},       {4, "QUELMARASERVER"}, {20, "HOST"},
      {23, "SERVICE"}, {24, "PROTOCOL"},      {27, "AskPassword"},   {40, "SqlHosts"},
      {41, "netrc"},   {42, "OPTIONS"},       {46, "PLXHosts"},      {51, "DBALSBC"},
      {63, "DBSS3"},   {70, "Control Panel"}, {75, "intl"},
  };
  for (const auto& [id, text] : cases) {
    char buf[64];
    // The length leaves out the terminator.
    EXPECT_EQ(pf_load_string(id, buf, sizeof buf), (int)strlen(text));
    EXPECT_STREQ(buf, text);
  }
  char buf[5];
  // Five bytes hold four characters and the terminator; the return value is the copied length, not
  // the 8 of the full text.
  EXPECT_EQ(pf_load_string(1, buf, sizeof buf), 4);  // cut, as LoadString does
  EXPECT_STREQ(buf, "Soft");
  // An id without text gives length 0 and an empty string, so the "Soft" of the previous call does
  // not stay in the buffer.
  EXPECT_EQ(pf_load_string(6, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(pf_string_resource(999), nullptr);
}

TEST(Resources, BoundedFormatting) {
  char buf[64];
  // The parts are 8 + 8 + 6 + 3 + 11 characters long, and four backslashes make 40.
  EXPECT_EQ(pf_wsprintf(buf, sizeof buf, "Software\\%s\\%s\\%s\\%s", "Quelmara", "Velora", "srv",
                        "Environment"),
            40);
  EXPECT_STREQ(buf, "Software\\Quelmara\\Velora\\srv\\Environment");
  EXPECT_EQ(pf_wsprintf(buf, sizeof buf, "UID%d", 17), 5);
  EXPECT_STREQ(buf, "UID17");
  // %-4s pads "ab" on the right to four and %05ld fills 42 with zeros to five; with the bars,
  // "ff", "z" and "%" that is 16 characters.
  EXPECT_EQ(pf_wsprintf(buf, sizeof buf, "%-4s|%05ld|%x|%c%%", "ab", 42L, 255u, 'z'), 16);
  EXPECT_STREQ(buf, "ab  |00042|ff|z%");
  char small[8];
  // Unlike pf_load_string, this does not cut: 13 characters do not fit in 8 bytes, so the result
  // is -1 and an empty string.
  EXPECT_EQ(pf_wsprintf(small, sizeof small, "%s", "too long here"), -1);
  EXPECT_STREQ(small, "");
  // Conversions wsprintf lacks are refused, not guessed.
  const char* unsupported[] = {"%f", "%n", "%*d", "%p", "%ls", "%lld", "%12345d"};
  for (const char* f : unsupported) {
    // Refilled for each format, so the empty string afterwards proves that this call cleared the
    // buffer.
    strcpy(buf, "unchanged");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // No argument follows the format, so each conversion has to be refused before its argument is
    // fetched.
    EXPECT_EQ(pf_wsprintf(buf, sizeof buf, f), -1) << f;
#pragma GCC diagnostic pop
    EXPECT_STREQ(buf, "") << f;
  }
}

TEST(ErrorNumbers, TheSystemsNumbering) {
  // The numbers the layers above branch on, by name.
  const std::pair<int, int> pairs[] = {
      {PF_ERROR_FILE_NOT_FOUND, 2},
      {PF_ERROR_ACCESS_DENIED, 5},
      {PF_ERROR_INVALID_PARAMETER, 87},
      {PF_ERROR_MORE_DATA, 234},
      {PF_ERROR_NO_MORE_ITEMS, 259},
      {PF_ERROR_BADKEY, 1010},
      {PF_RPC_S_SERVER_UNAVAILABLE, 1722},
      {PF_ERROR_OUTOFMEMORY, 14},
      {PF_ERROR_ALREADY_EXISTS, 183},
      {PF_ERROR_IO_PENDING, 997},
      {PF_WSAEWOULDBLOCK, 10035},
      {PF_WSAECONNREFUSED, 10061},
      {PF_WSANOTINITIALISED, 10093},
      {PF_WSAHOST_NOT_FOUND, 11001},
      {PF_ENOENT, 2},
      {PF_EINTR, 4},
      {PF_EBADF, 9},
      {PF_EACCES, 13},
      {PF_EEXIST, 17},
      {PF_EINVAL, 22},
      {PF_EWOULDBLOCK, 35},
      {PF_EINPROGRESS, 36},
      {PF_ENOTSOCK, 38},
      {PF_ENETDOWN, 50},
      {PF_ECONNREFUSED, 61},
      {PF_ENAMETOOLONG, 38},
  };
  // The PF_E numbers are not those of Linux: PF_EWOULDBLOCK is 35 where Linux has 11, so a raw
  // errno must not be compared with them.
  for (const auto& [named, number] : pairs) EXPECT_EQ(named, number);
}

TEST(ErrorNumbers, LinuxErrnoToWin32) {
  // Several errno values share one code: EACCES, EPERM and EISDIR all become 5, so the way back is
  // not unique. 0 stays 0.
  const std::pair<int, uint32_t> cases[] = {
      {ENOENT, 2},         {ENOTDIR, 3}, {EACCES, 5},   {EPERM, 5},    {EISDIR, 5}, {EBADF, 6},
      {ENOMEM, 8},         {EMFILE, 4},  {EEXIST, 183}, {ENOSPC, 112}, {EROFS, 19}, {EBUSY, 32},
      {ENAMETOOLONG, 206}, {EINVAL, 87}, {EPIPE, 109},  {EIO, 1117},   {0, 0},      {EXDEV, 31},
  };
  for (const auto& [e, w] : cases) EXPECT_EQ(pf::win32_from_errno(e), w) << e;
}

TEST(ErrorNumbers, LinuxErrnoToWindowsSockets) {
  // The same errno can map differently here than for files: EBADF is 10038 instead of 6, and EPIPE
  // is 10054 instead of 109. EAGAIN and EINPROGRESS both become 10035, so a connect still under
  // way looks like a call that would block.
  const std::pair<int, int> cases[] = {
      {EINTR, 10004},           {EBADF, 10038},         {ENOTSOCK, 10038},
      {EACCES, 10013},          {EFAULT, 10014},        {EINVAL, 10022},
      {EMFILE, 10024},          {EAGAIN, 10035},        {EINPROGRESS, 10035},
      {EALREADY, 10037},        {EDESTADDRREQ, 10039},  {EMSGSIZE, 10040},
      {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},   {EPROTONOSUPPORT, 10043},
      {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},    {EAFNOSUPPORT, 10047},
      {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},
      {ENETUNREACH, 10051},     {ENETRESET, 10052},     {ECONNABORTED, 10053},
      {ECONNRESET, 10054},      {EPIPE, 10054},         {ENOBUFS, 10055},
      {EISCONN, 10056},         {ENOTCONN, 10057},      {ESHUTDOWN, 10058},
      {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},  {EHOSTUNREACH, 10065},
      {ENOSPC, 10022},
  };
  for (const auto& [e, w] : cases) EXPECT_EQ(pf::wsa_from_errno(e), w) << e;
}

TEST(ErrorText, SystemTexts) {
  char buf[128];
  EXPECT_GT(pf_format_message(PF_ERROR_FILE_NOT_FOUND, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "The system cannot find the file specified.");
  // Eight bytes hold seven characters and the terminator, so the text is cut and the cut length
  // returned.
  EXPECT_EQ(pf_format_message(PF_RPC_S_SERVER_UNAVAILABLE, buf, 8), 7u);
  EXPECT_STREQ(buf, "The RPC");
  // An unknown code gives length 0, which callers can tell from a cut text.
  EXPECT_EQ(pf_format_message(123456, buf, sizeof buf), 0u);
  char* p = pf_format_message_alloc(PF_WSAECONNRESET);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(strstr(p, "forcibly closed"), nullptr);
  // The text was allocated for the caller, who hands it back through pf_local_free.
  pf_local_free(p);
  EXPECT_EQ(pf_format_message_alloc(123456), nullptr);
  // Every code the layer itself produces has a text.
  for (uint32_t code : {2u, 3u, 5u, 6u, 87u, 122u, 126u, 127u, 161u, 183u, 234u, 259u, 288u, 1010u,
                        1015u, 1016u, 1018u, 1021u, 1326u, 1332u, 1337u, 1722u, 2453u, 10035u,
                        10038u, 10054u, 10061u, 10093u, 11001u,
                        // service manager and tape drives
                        317u, 1060u, 1065u, 1072u, 19u, 21u, 50u, 1100u, 1101u, 1102u, 1103u, 1104u,
                        1105u, 1106u, 1107u, 1108u, 1109u, 1110u, 1111u, 1112u}) {
    // A code added to the layer needs a text as well; this list is kept by hand and has to grow
    // with it.
    EXPECT_NE(pf_error_text(code), nullptr) << code;
  }
}

}  // namespace
