// The tape layer: handle numbers and unit names, the block-size check
// before any write, write protection, ordinary files that hold the same
// blocks a tape holds, reading back, and the status classes.
#include "oslib/devices/nt_tape.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "base/thread_block.h"
#include "platform/error_codes.h"
#include "platform/error_text.h"
#include "platform/tape_config.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// The doubled backslashes are escapes: unit 7 gives \\.\TAPE7, the Windows form of a tape device
// name.
std::string drive(int unit) { return "\\\\.\\TAPE" + std::to_string(unit); }

// Each test gets its own directory of drives. The root is declared before the environment setting
// because members are built in order: the setting needs the path, and it is undone before the
// directory goes away.
class TapeLayer : public ::testing::Test {
 protected:
  tqtest::TempDir root{"tapelayer"};
  tqtest::ScopedEnv env{"QUELMARA_TAPE_DIR", root.str()};

  // A unit has a drive once its directory holds a drive.cfg. Unit 5, which never gets one, fails
  // to open with the file-not-found text.
  void make_drive(int unit, const std::string& cfg) {
    root.write(std::to_string(unit) + "/drive.cfg", cfg);
  }
  // Path of the file behind medium n of a unit. The layer's own naming function supplies the name,
  // so medium(2, 1) is 2/medium.001.
  std::filesystem::path medium(int unit, int n) {
    char name[32];
    pf_tape_medium_name(n, name, sizeof name);
    return root / (std::to_string(unit) + "/" + name);
  }
  static std::string stdout_of(const std::function<void()>& fn) {
    // Text still buffered from before the call would otherwise land in the capture; the second
    // flush makes sure the text printed by the call is in it.
    fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  // Blocks of a made-up export: each block filled with its own pattern.
  static std::vector<char> block(int i, size_t size) {
    std::vector<char> b(size);
    // Byte k of block i is (31 * i + k) mod 256: block 0 starts 0, 1, 2 and block 1 starts 31, 32,
    // 33. Blocks 0 to 2 differ in every byte, so a swapped or repeated block shows up.
    for (size_t k = 0; k < size; k++) b[k] = (char)((i * 31 + k) & 0xff);
    return b;
  }
};

TEST_F(TapeLayer, HandlesOfTheFirstAndLastUnit) {
  make_drive(0, "autoload = no\n");
  make_drive(31, "autoload = no\n");
  int h0 = tape_open(drive(0).c_str(), 1, 'w');
  int h31 = tape_open(drive(31).c_str(), 1, 'w');
  // A drive's handle is (unit + 1) * 100, so unit 0 gives 100 and unit 31 gives 3200.
  EXPECT_EQ(h0, 100);
  EXPECT_EQ(h31, 3200);
  EXPECT_EQ(tape_open(drive(0).c_str(), 1, 'w'), -1) << "one user per drive";
  EXPECT_EQ(tape_close(h0), 0);
  EXPECT_EQ(tape_close(h31), 0);
  EXPECT_EQ(tape_close(h0), -1) << "closed already";
  EXPECT_EQ(tape_open("\\\\.\\TAPE007", 1, 'r'), -1) << "unit 7 has no drive";
}

TEST_F(TapeLayer, UnitsOutsideTheRangeAndLettersAreRefusedSilently) {
  // A drive directory exists for each, so only the layer can refuse them.
  for (const char* unit : {"32", "999", "x", "0a", "0001", ""}) {
    root.write(std::string(unit).empty() ? "empty/drive.cfg" : std::string(unit) + "/drive.cfg",
               "autoload = no\n");
  }
  for (const char* name : {"\\\\.\\TAPE32", "\\\\.\\TAPE999", "\\\\.\\TAPEx", "\\\\.\\TAPE0a",
                           "\\\\.\\TAPE0001", "\\\\.\\TAPE"}) {
    // Starts at a value other than -1, so that the result checked below must come from the call.
    int h = 0;
    std::string out = stdout_of([&] { h = tape_open(name, 1, 'w'); });
    EXPECT_EQ(h, -1) << name;
    EXPECT_EQ(out, "") << name;
  }
}

TEST_F(TapeLayer, OpenFailureOfADrivePrintsTheSystemText) {
  int h = 0;
  std::string out = stdout_of([&] { h = tape_open(drive(5).c_str(), 1, 'w'); });
  EXPECT_EQ(h, -1);
  // The system text is printed between two newlines, and the error number is set as well.
  EXPECT_EQ(out, std::string("\n") + pf_error_text(PF_ERROR_FILE_NOT_FOUND) + "\n");
  EXPECT_EQ(nt_errno_get(), PF_ENOENT);

  // Here the drive itself exists but holds no medium, so the failure comes after the device was
  // found and must release it again.
  make_drive(1, "medium = 0\n");
  out = stdout_of([&] { h = tape_open(drive(1).c_str(), 1, 'w'); });
  EXPECT_EQ(h, -1) << "no medium in the drive";
  EXPECT_EQ(out, std::string("\n") + pf_error_text(PF_ERROR_NO_MEDIA_IN_DRIVE) + "\n");
  // The drive was closed: it opens again (and fails again the same way).
  EXPECT_EQ(tape_open(drive(1).c_str(), 1, 'w'), -1);
}

TEST_F(TapeLayer, BlockSizeAboveTheDriveMaximumIsRefusedBeforeAnyWrite) {
  make_drive(0, "max_block_size = 65536\nautoload = no\n");
  int h = 0;
  // The block size is given in units of 1024 bytes: 65 means 66560 and exceeds the maximum of
  // 65536, while 64 is exactly the maximum and passes below.
  std::string out = stdout_of([&] { h = tape_open(drive(0).c_str(), 65, 'w'); });
  EXPECT_EQ(h, -1);
  EXPECT_EQ(out, "\nDevice does not support the blocksize.\n");
  // The refusal has to come before the medium's file is created, or an unusable setting would
  // already have touched the tape.
  EXPECT_FALSE(std::filesystem::exists(medium(0, 1)));
  EXPECT_EQ(tape_open(drive(0).c_str(), -1, 'w'), -1);
  h = tape_open(drive(0).c_str(), 64, 'w');
  ASSERT_EQ(h, 100) << "the refused opens closed the drive again";
  std::vector<char> b = block(0, 65536);
  EXPECT_EQ(tape_write(h, b.data(), (int)b.size()), 65536);
  EXPECT_EQ(tape_close(h), 0);
}

TEST_F(TapeLayer, WriteProtectedMediumFailsTheFirstWriteQuietly) {
  make_drive(2, "write_protect = yes\nautoload = no\n");
  root.write("2/medium.001", "earlier export");
  // Protection does not stop the open, even for writing. It shows at the first write, which fails
  // without printing, leaves the medium as it was and closes the handle.
  int h = tape_open(drive(2).c_str(), 1, 'w');
  ASSERT_EQ(h, 300) << "a protected medium opens";
  std::vector<char> b = block(1, 1024);
  int n = 0;
  std::string out = stdout_of([&] { n = tape_write(h, b.data(), 1024); });
  EXPECT_EQ(n, -1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(tqtest::TempDir::read(medium(2, 1)), "earlier export");
  EXPECT_EQ(tape_write(h, b.data(), 1024), -1) << "the failure closed the drive";
  EXPECT_EQ(tape_close(h), -1);
  // It still reads.
  h = tape_open(drive(2).c_str(), 0, 'r');
  ASSERT_EQ(h, 300);
  // Exactly the 14 bytes of the text with no room for a terminator, hence the explicit length when
  // the string is built.
  char in[14];
  EXPECT_EQ(tape_read(h, in, 14), 14);
  EXPECT_EQ(std::string(in, 14), "earlier export");
  EXPECT_EQ(tape_close(h), 0);
}

TEST_F(TapeLayer, OrdinaryFileHoldsExactlyTheBlocksOfTheTape) {
  // Without autoloading the medium stays in the drive after the close. The read-back further down
  // needs that, since it opens the same unit again.
  make_drive(0, "max_block_size = 4096\nautoload = no\n");
  std::string file = (root / "export.tape").string();
  int hf = tape_open(file.c_str(), 4, 'w');
  ASSERT_GE(hf, 0);
  // A name without the device prefix opens an ordinary file, whose handle must not collide with
  // that of unit 0.
  EXPECT_NE(hf, 100);
  int ht = tape_open(drive(0).c_str(), 4, 'w');
  ASSERT_EQ(ht, 100);
  for (int i = 0; i < 3; i++) {
    std::vector<char> b = block(i, 4096);
    EXPECT_EQ(tape_write(hf, b.data(), 4096), 4096);
    EXPECT_EQ(tape_write(ht, b.data(), 4096), 4096);
  }
  EXPECT_EQ(tape_close(hf), 0);
  EXPECT_EQ(tape_close(ht), 0);
  std::string on_file = tqtest::TempDir::read(file);
  // Three blocks make 12288 bytes, so neither headers nor padding are added. The medium's file
  // must then be identical byte for byte.
  EXPECT_EQ(on_file.size(), 3u * 4096);
  EXPECT_EQ(on_file, tqtest::TempDir::read(medium(0, 1)));

  // Read back block by block; a read past the end fails and closes.
  hf = tape_open(file.c_str(), 4, 'r');
  ASSERT_GE(hf, 0);
  std::vector<char> in(4096);
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(tape_read(hf, in.data(), 4096), 4096);
    EXPECT_EQ(in, block(i, 4096));
  }
  // A failed read closes the handle, just as a failed write does, so the caller must not use or
  // close it afterwards.
  EXPECT_EQ(tape_read(hf, in.data(), 4096), -1);
  EXPECT_EQ(tape_close(hf), -1) << "the failed read closed the file";

  ht = tape_open(drive(0).c_str(), 4, 'r');
  ASSERT_EQ(ht, 100);
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(tape_read(ht, in.data(), 4096), 4096);
    EXPECT_EQ(in, block(i, 4096));
  }
  EXPECT_EQ(tape_read(ht, in.data(), 4096), -1) << "no data behind the last block";
  EXPECT_EQ(tape_close(ht), -1);
}

TEST_F(TapeLayer, WindowsFormFileNamesAndOneFileAtATime) {
  // Maps the drive letter form into the test directory: c:\out.tape ends up as out.tape under the
  // root.
  tqtest::ScopedEnv drive_root("QUELMARA_DRIVE_ROOT", root.str());
  int h = tape_open("c:\\out.tape", 1, 'w');
  ASSERT_GE(h, 0);
  // A second ordinary file is refused while the first is open. Drives do not count towards this:
  // the previous test holds a file and a drive open together.
  EXPECT_EQ(tape_open((root / "second").c_str(), 1, 'w'), -1);
  EXPECT_EQ(nt_errno_get(), PF_EBUSY);
  EXPECT_EQ(tape_write(h, "abc", 3), 3);
  EXPECT_EQ(tape_close(h), 0);
  EXPECT_EQ(tqtest::TempDir::read(root / "out.tape"), "abc");

  EXPECT_EQ(tape_open((root / "no/such/dir/file").c_str(), 1, 'w'), -1);
  EXPECT_EQ(nt_errno_get(), PF_ENOENT);
  EXPECT_EQ(tape_open((root / "missing").c_str(), 1, 'r'), -1);
  EXPECT_EQ(tape_open((root / "missing").c_str(), 1, 0), -1) << "mode 0 reads too";
  // Opening for reading must fail on a missing file without creating it.
  EXPECT_FALSE(std::filesystem::exists(root / "missing"));
}

TEST_F(TapeLayer, HandlesThatNameNothing) {
  char b[4] = {};
  // 100 and 3200 have the right form but are not open, 150 lies between two units, and 3300 would
  // be the unit after the last one, 31.
  for (int h : {-1, 0, 99, 100, 150, 3200, 3300}) {
    EXPECT_EQ(tape_close(h), -1) << h;
    EXPECT_EQ(tape_write(h, b, 4), -1) << h;
    EXPECT_EQ(tape_read(h, b, 4), -1) << h;
  }
  EXPECT_EQ(tape_open(nullptr, 1, 'w'), -1);
}

TEST_F(TapeLayer, EndOfMediaEndsTheWritesOnADrive) {
  // The capacity of 2048 holds two blocks of 1024. The third write fails and closes the drive, and
  // the file keeps the two complete blocks.
  make_drive(0, "max_block_size = 1024\ncapacity = 2048\nautoload = no\n");
  int h = tape_open(drive(0).c_str(), 1, 'w');
  ASSERT_EQ(h, 100);
  std::vector<char> b = block(0, 1024);
  EXPECT_EQ(tape_write(h, b.data(), 1024), 1024);
  EXPECT_EQ(tape_write(h, b.data(), 1024), 1024);
  EXPECT_EQ(tape_write(h, b.data(), 1024), -1) << "at the end of the medium";
  EXPECT_EQ(tape_close(h), -1);
  EXPECT_EQ(std::filesystem::file_size(medium(0, 1)), 2048u);
}

TEST_F(TapeLayer, VolumeChangeOnTheAutoloader) {
  // Autoloading is left on here, so closing after the first round moves on to the next medium. The
  // same unit and handle then write medium 2 in the second round.
  make_drive(0, "max_block_size = 1024\nmedia = 2\n");
  for (int v = 0; v < 2; v++) {
    int h = tape_open(drive(0).c_str(), 1, 'w');
    ASSERT_EQ(h, 100);
    std::vector<char> b = block(v, 1024);
    EXPECT_EQ(tape_write(h, b.data(), 1024), 1024);
    EXPECT_EQ(tape_close(h), 0);
  }
  // The length is passed because block 0 begins with a zero byte; a string built from the bare
  // pointer would be empty.
  EXPECT_EQ(tqtest::TempDir::read(medium(0, 1)), std::string(block(0, 1024).data(), 1024));
  EXPECT_EQ(tqtest::TempDir::read(medium(0, 2)), std::string(block(1, 1024).data(), 1024));
}

// The codes that end in -1 are not one solid range: 1100 to 1109 and 1112 do, but 1110, 1111 and
// 1113 give 0. A simple range check would therefore fail here. 19 alone gives 1.
TEST(TapeStatusClass, SystemCodes) {
  const std::pair<uint32_t, int> cases[] = {
      {0, 0},     {19, 1},    {21, -1},   {50, -1},   {1100, -1}, {1101, -1}, {1102, -1},
      {1103, -1}, {1104, -1}, {1105, -1}, {1106, -1}, {1107, -1}, {1108, -1}, {1109, -1},
      {1110, 0},  {1111, 0},  {1112, -1}, {1113, 0},  {1099, 0},  {20, 0},    {87, 0}};
  for (const auto& [code, cls] : cases) EXPECT_EQ(tape_status_class(code), cls) << code;
}

TEST(TapeOsError, PrintsTheTextAndSetsTheOsError) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  tape_os_error(PF_ERROR_ACCESS_DENIED);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("\n") + pf_error_text(PF_ERROR_ACCESS_DENIED) + "\n");
  EXPECT_EQ(nt_errno_get(), PF_EACCES);
  testing::internal::CaptureStdout();
  // A code without a system text prints nothing at all, not even the two newlines that surround a
  // known text.
  tape_os_error(0x7fff0000u);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no text, nothing printed";
}

}  // namespace
