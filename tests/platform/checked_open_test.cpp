// Checked opens: links, FIFOs and other non-files are refused before a
// byte is read (a FIFO must not hang the caller), and the owner and mode
// rules hold on the descriptor that is then read.
#include "platform/checked_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// Any call below that blocked on a FIFO would end the test here.
class CheckedOpen : public ::testing::Test {
 protected:
  // SIGALRM is left at its default action, so a call that hangs for 20 seconds kills the whole
  // test process instead of stalling the run.
  void SetUp() override { alarm(20); }
  // An alarm left armed would go off in a later test of the same process.
  void TearDown() override { alarm(0); }
  tqtest::TempDir dir_{"checked"};
};

TEST_F(CheckedOpen, OnlyRegularFilesOpenAndNeverThroughALink) {
  std::string file = dir_.write("plain", "text\n").string();
  std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string link = (dir_ / "link").string();
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  struct Case {
    std::string path;
    int why;
  };
  // The link leads to a file that passes on its own, so its refusal can come only from the link;
  // it is reported as missing, like an absent or empty name.
  const Case cases[] = {{file, PF_CHECK_OK},
                        {fifo, PF_CHECK_NOT_REGULAR},
                        {link, PF_CHECK_MISSING},
                        {dir_.str(), PF_CHECK_NOT_REGULAR},
                        {"/dev/null", PF_CHECK_NOT_REGULAR},
                        {(dir_ / "missing").string(), PF_CHECK_MISSING},
                        {"", PF_CHECK_MISSING}};
  for (const Case& c : cases) {
    // Reset for each case, so a reason left by the previous case cannot satisfy the check.
    int why = -1;
    FILE* f = pf_fopen_checked(c.path.c_str(), nullptr, &why);
    EXPECT_EQ(why, c.why) << c.path;
    EXPECT_EQ(f != nullptr, c.why == PF_CHECK_OK) << c.path;
    if (f != nullptr) {
      char buf[8] = {};
      // The file holds five bytes and the buffer eight, so fread runs into the end of the file and
      // returns 5.
      EXPECT_EQ(fread(buf, 1, sizeof buf, f), 5u) << "reads block normally again";
      fclose(f);
    }
  }
}

TEST_F(CheckedOpen, OwnerAndModeRules) {
  std::string file = dir_.write("f", "x").string();
  struct Case {
    mode_t mode;
    pf_check_rule rule;
    int why;
  };
  // The second field of a rule lists mode bits that must be clear: 0640 & 077 leaves 040 and is
  // refused, while 0644 & 022 leaves 0 and passes.
  const Case cases[] = {
      {0600, {PF_CHECK_OWNER_SELF, 077}, PF_CHECK_OK},
      {0640, {PF_CHECK_OWNER_SELF, 077}, PF_CHECK_WRONG_MODE},
      {0604, {PF_CHECK_OWNER_SELF_OR_ROOT, 077}, PF_CHECK_WRONG_MODE},
      {0644, {PF_CHECK_OWNER_SELF_OR_ROOT, 022}, PF_CHECK_OK},
      {0664, {PF_CHECK_OWNER_SELF_OR_ROOT, 022}, PF_CHECK_WRONG_MODE},
      {0606, {PF_CHECK_ANY_OWNER, 002}, PF_CHECK_WRONG_MODE},
  };
  for (const Case& c : cases) {
    // Unlike a mode given at creation, chmod ignores the umask, so the group and other bits are
    // exactly those of the case.
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    int why = -1;
    int fd = pf_open_checked(file.c_str(), &c.rule, &why);
    EXPECT_EQ(why, c.why) << std::oct << c.mode;
    if (fd >= 0) close(fd);
  }
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    // A mask of 0 forbids no mode bits, which leaves the owner as the one thing that can fail.
    pf_check_rule self = {PF_CHECK_OWNER_SELF, 0};
    int why = -1;
    EXPECT_EQ(pf_open_checked(file.c_str(), &self, &why), -1);
    EXPECT_EQ(why, PF_CHECK_WRONG_OWNER);
  }
}

TEST_F(CheckedOpen, AppendCreatesPrivatelyAndRefusesLinksAndFifos) {
  std::string log = (dir_ / "log").string();
  FILE* f = pf_fopen_append_checked(log.c_str(), nullptr, nullptr);
  ASSERT_NE(f, nullptr);
  fputs("one\n", f);
  fclose(f);
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string target = dir_.write("victim", "keep").string();
  std::string link = (dir_ / "planted").string();
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(pf_fopen_append_checked(link.c_str(), nullptr, nullptr), nullptr);
  // The refusal has to come before anything is written or truncated through the link.
  EXPECT_EQ(tqtest::TempDir::read(target), "keep");
  std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // With no reader, a plain blocking open for writing would wait here until the alarm.
  EXPECT_EQ(pf_fopen_append_checked(fifo.c_str(), nullptr, nullptr), nullptr);
}

}  // namespace
