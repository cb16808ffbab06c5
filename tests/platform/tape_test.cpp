// The tape drive stand-in: drives as directories, the settings file, media
// as plain byte files, status and parameter codes, exclusive use, write
// protection, end of media and the autoloader's volume changes.
#include "platform/tape.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/tape_config.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// With the escapes resolved this is \\.\TAPE0, the name of unit 0.
const char* const k_tape0 = "\\\\.\\TAPE0";

// Gives each test an empty directory as the tape root. A drive is a numbered subdirectory holding
// drive.cfg and its media files, so tests set up a drive by writing files and check it by reading
// them back after the close.
class TapeDrive : public ::testing::Test {
 protected:
  // The order of these two members matters: env is initialised with root's path, so root must be
  // built first. Destruction runs the other way round.
  tqtest::TempDir root{"tapes"};
  tqtest::ScopedEnv env{"QUELMARA_TAPE_DIR", root.str()};

  // Replaces the whole settings file, so keys left out of cfg fall back to their defaults,
  // including which medium is loaded.
  void make_drive(const std::string& cfg, int unit = 0) {
    root.write(std::to_string(unit) + "/drive.cfg", cfg);
  }
  // Returns the raw bytes of medium n; number 1 of unit 0 is the file 0/medium.001. Use has_medium
  // to ask whether the file exists at all.
  std::string medium(int n, int unit = 0) {
    char name[32];
    pf_tape_medium_name(n, name, sizeof name);
    return tqtest::TempDir::read(root / (std::to_string(unit) + "/" + name));
  }
  bool has_medium(int n, int unit = 0) {
    char name[32];
    pf_tape_medium_name(n, name, sizeof name);
    return std::filesystem::exists(root / (std::to_string(unit) + "/" + name));
  }
  // Parses the settings as they now stand on disk, which shows what the drive saved there, such as
  // the medium number after a change.
  pf_tape_config config(int unit = 0) {
    pf_tape_config cfg;
    std::string text = tqtest::TempDir::read(root / (std::to_string(unit) + "/drive.cfg"));
    EXPECT_EQ(pf_tape_config_parse(text.data(), text.size(), &cfg), 0) << text;
    return cfg;
  }
};

TEST(TapeNames, UnitsOfDeviceNames) {
  // One to three digits must follow the prefix and end the name, so 999 is the highest unit.
  // Leading zeros are accepted (007 is 7), and the prefix is matched with its case. Anything else
  // gives -1.
  const std::pair<const char*, int> cases[] = {{"\\\\.\\TAPE0", 0},
                                               {"\\\\.\\TAPE31", 31},
                                               {"\\\\.\\TAPE007", 7},
                                               {"\\\\.\\TAPE999", 999},
                                               {"\\\\.\\TAPE", -1},
                                               {"\\\\.\\TAPE1000", -1},
                                               {"\\\\.\\TAPEx", -1},
                                               {"\\\\.\\TAPE1a", -1},
                                               {"\\\\.\\tape0", -1},
                                               {"TAPE0", -1},
                                               {"", -1}};
  for (const auto& [name, unit] : cases) EXPECT_EQ(pf_tape_unit_of(name), unit) << name;
  EXPECT_EQ(pf_tape_unit_of(nullptr), -1);
}

TEST(TapeConfig, ParsesWritesBackAndRefusesDamage) {
  pf_tape_config cfg;
  // Mixes a comment line, both line endings and uneven spaces around keys and values, all of which
  // the parser must accept.
  const char text[] =
      "# drive\r\nmax_block_size = 1024\r\n capacity=4096 \nwrite_protect = yes\n"
      "autoload = no\nmedia = 3\nmedium = 2\n";
  // The size leaves out the terminating NUL, because a NUL inside the text counts as damage, as
  // the last bad case below shows.
  ASSERT_EQ(pf_tape_config_parse(text, sizeof text - 1, &cfg), 0);
  EXPECT_EQ(cfg.max_block_size, 1024u);
  EXPECT_EQ(cfg.capacity, 4096);
  EXPECT_EQ(cfg.write_protect, 1);
  EXPECT_EQ(cfg.autoload, 0);
  EXPECT_EQ(cfg.media, 3);
  EXPECT_EQ(cfg.medium, 2);
  char buf[512];
  size_t n = pf_tape_config_format(&cfg, buf, sizeof buf);
  pf_tape_config again;
  ASSERT_EQ(pf_tape_config_parse(buf, n, &again), 0);
  EXPECT_EQ(again.capacity, 4096);
  EXPECT_EQ(again.medium, 2);
  // Ten bytes cannot hold the settings, and the result is 0 instead of a shortened text.
  EXPECT_EQ(pf_tape_config_format(&cfg, buf, 10), 0u);

  // The number is the line at fault, counted from 1 with blank lines included: a repeated key is
  // reported where it appears the second time. 16777217 is 2^24 + 1 and 1099511627777 is 2^40 + 1,
  // both too large. The last text is built with an explicit length of 12, since without it the
  // string would end at the NUL.
  const std::pair<std::string, int> bad[] = {
      {"colour = red\n", 1},
      {"media = 2\nmedia = 3\n", 2},
      {"\nmax_block_size = 0\n", 2},
      {"max_block_size = 16777217\n", 1},
      {"capacity = 1099511627777\n", 1},
      {"capacity = -5\n", 1},
      {"capacity = 12k\n", 1},
      {"write_protect = maybe\n", 1},
      {"media = 1000\n", 1},
      {"media = 2\nmedium = 3\n", 2},
      {"no equals sign\n", 1},
      {std::string("medium = 1\0\n", 12), 1},
  };
  for (const auto& [t, line] : bad) {
    EXPECT_EQ(pf_tape_config_parse(t.data(), t.size(), &cfg), line) << t;
    // cfg still held 1024 from the good text, so seeing 262144 proves that a failed parse puts the
    // defaults back and leaves no old or half-read values.
    EXPECT_EQ(cfg.max_block_size, 262144u) << "defaults after a failure";
  }
}

TEST_F(TapeDrive, MissingDriveBusyDriveAndDamagedSettings) {
  EXPECT_EQ(pf_tape_open(k_tape0), nullptr);
  EXPECT_EQ(pf_get_last_error(), (uint32_t)PF_ERROR_FILE_NOT_FOUND);
  // A name that is no tape name gives the same error as a drive whose directory is absent.
  EXPECT_EQ(pf_tape_open("\\\\.\\TAPEx"), nullptr);
  EXPECT_EQ(pf_get_last_error(), (uint32_t)PF_ERROR_FILE_NOT_FOUND);

  std::filesystem::create_directories(root / "0");  // no settings file: defaults
  pf_tape* t = pf_tape_open(k_tape0);
  ASSERT_NE(t, nullptr);
  // The first handle is still open here. The opens after pf_tape_close no longer report a sharing
  // violation.
  EXPECT_EQ(pf_tape_open(k_tape0), nullptr) << "a drive is used unshared";
  EXPECT_EQ(pf_get_last_error(), (uint32_t)PF_ERROR_SHARING_VIOLATION);
  pf_tape_drive_params dp;
  ASSERT_EQ(pf_tape_get_drive_params(t, &dp), 0u);
  EXPECT_EQ(dp.maximum_block_size, 262144u);
  EXPECT_EQ(pf_tape_close(t), 0u);

  make_drive("max_block_size = lots\n");
  EXPECT_EQ(pf_tape_open(k_tape0), nullptr);
  EXPECT_EQ(pf_get_last_error(), (uint32_t)PF_ERROR_GEN_FAILURE);
  // The old file has to go first, because create_symlink fails when the name is taken.
  std::filesystem::remove(root / "0/drive.cfg");
  std::filesystem::create_symlink("/etc/passwd", root / "0/drive.cfg");
  EXPECT_EQ(pf_tape_open(k_tape0), nullptr) << "settings are never read through a link";
  EXPECT_EQ(pf_get_last_error(), (uint32_t)PF_ERROR_GEN_FAILURE);
}

TEST_F(TapeDrive, WritesAndReadsBackAtTheTapePosition) {
  make_drive("max_block_size = 1024\ncapacity = 4096\nautoload = no\n");
  pf_tape* t = pf_tape_open(k_tape0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(pf_tape_get_status(t), 0u);
  // 2048 is above the drive's maximum of 1024, so the call is refused; 512 is within it.
  EXPECT_EQ(pf_tape_set_media_block_size(t, 2048), (uint32_t)PF_ERROR_INVALID_PARAMETER);
  ASSERT_EQ(pf_tape_set_media_block_size(t, 512), 0u);
  std::vector<char> block(1024, 'a');
  uint32_t done = 0;
  // With a fixed block size, lengths must be multiples of it: 100 is not one of 512, while 1024
  // makes two blocks.
  EXPECT_EQ(pf_tape_write(t, block.data(), 100, &done), (uint32_t)PF_ERROR_INVALID_BLOCK_LENGTH);
  ASSERT_EQ(pf_tape_write(t, block.data(), 1024, &done), 0u);
  EXPECT_EQ(done, 1024u);
  std::fill(block.begin(), block.end(), 'b');
  ASSERT_EQ(pf_tape_write(t, block.data(), 512, &done), 0u);
  pf_tape_media_params mp;
  ASSERT_EQ(pf_tape_get_media_params(t, &mp), 0u);
  EXPECT_EQ(mp.capacity, 4096);
  // 1024 + 512 = 1536 bytes are used, which leaves 2560.
  EXPECT_EQ(mp.remaining, 4096 - 1536);
  EXPECT_EQ(mp.block_size, 512u);

  // Load rewinds; reading gets what was written, then no data.
  ASSERT_EQ(pf_tape_prepare(t, PF_TAPE_LOAD, 0), 0u);
  std::vector<char> in(2048);
  ASSERT_EQ(pf_tape_read(t, in.data(), 1024, &done), 0u);
  EXPECT_EQ(std::string(in.data(), 1024), std::string(1024, 'a'));
  // Only 512 of the 1536 bytes are left, so the read succeeds with fewer bytes than asked for. The
  // error comes with the next read, which finds nothing, so callers must look at done.
  ASSERT_EQ(pf_tape_read(t, in.data(), 1024, &done), 0u);
  EXPECT_EQ(done, 512u) << "a short read at the end of the data";
  EXPECT_EQ(pf_tape_read(t, in.data(), 512, &done), (uint32_t)PF_ERROR_NO_DATA_DETECTED);

  // Writing after a rewind cuts off what stood behind, as a tape does.
  ASSERT_EQ(pf_tape_prepare(t, PF_TAPE_LOAD, 0), 0u);
  // A length of 0 is accepted, puts nothing on the tape and leaves the position at the start, so
  // "head" below still lands at the beginning.
  ASSERT_EQ(pf_tape_write(t, "xyz.", 0, &done), 0u);
  // Block size 0 allows any length. Under the 512 set earlier, a 4-byte write would be refused.
  ASSERT_EQ(pf_tape_set_media_block_size(t, 0), 0u);
  ASSERT_EQ(pf_tape_write(t, "head", 4, &done), 0u);
  EXPECT_EQ(pf_tape_close(t), 0u);
  // The 1536 bytes from before are gone: the write at the start cut the medium down to its own 4
  // bytes.
  EXPECT_EQ(medium(1), "head");
}

TEST_F(TapeDrive, EndOfMediaWritesNothing) {
  make_drive("max_block_size = 1024\ncapacity = 2500\nautoload = no\n");
  pf_tape* t = pf_tape_open(k_tape0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(pf_tape_set_media_block_size(t, 1024), 0u);
  std::vector<char> block(1024, 'z');
  uint32_t done = 0;
  ASSERT_EQ(pf_tape_write(t, block.data(), 1024, &done), 0u);
  ASSERT_EQ(pf_tape_write(t, block.data(), 1024, &done), 0u);
  // Two blocks use 2048 of 2500 bytes, leaving 452. The third block does not fit, and it is
  // refused whole instead of filling the rest, so done is 0 and the file stays at 2048 bytes.
  EXPECT_EQ(pf_tape_write(t, block.data(), 1024, &done), (uint32_t)PF_ERROR_END_OF_MEDIA);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(pf_tape_close(t), 0u);
  EXPECT_EQ(medium(1).size(), 2048u);

  // Now the capacity is exactly two blocks. Opening starts at the beginning again, so both writes
  // fit although the file was already full. No write has failed, yet the status already reports
  // the end of the media.
  make_drive("max_block_size = 1024\ncapacity = 2048\nautoload = no\n");
  t = pf_tape_open(k_tape0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(pf_tape_write(t, block.data(), 1024, &done), 0u);
  ASSERT_EQ(pf_tape_write(t, block.data(), 1024, &done), 0u);
  EXPECT_EQ(pf_tape_get_status(t), (uint32_t)PF_ERROR_END_OF_MEDIA);
  EXPECT_EQ(pf_tape_close(t), 0u);
}

TEST_F(TapeDrive, WriteProtectionByDriveAndByMediumFile) {
  make_drive("write_protect = yes\n");
  root.write("0/medium.001", "old data");
  pf_tape* t = pf_tape_open(k_tape0);
  ASSERT_NE(t, nullptr);
  // Protection shows in the status before anything is written, but it is no bar to opening or
  // reading.
  EXPECT_EQ(pf_tape_get_status(t), (uint32_t)PF_ERROR_WRITE_PROTECT);
  uint32_t done = 0;
  EXPECT_EQ(pf_tape_write(t, "new", 3, &done), (uint32_t)PF_ERROR_WRITE_PROTECT);
  char buf[16] = {};
  ASSERT_EQ(pf_tape_read(t, buf, sizeof buf, &done), 0u) << "a protected tape reads";
  // The buffer has 16 bytes and the medium 8, so done gives the length to compare.
  EXPECT_EQ(std::string(buf, done), "old data");
  EXPECT_EQ(pf_tape_close(t), 0u);
  EXPECT_EQ(medium(1), "old data");

  if (geteuid() != 0) {  // root writes through a read-only mode
    // These settings drop the drive's own protection, so only the file mode can cause the refusal
    // below. They also name no medium, which loads number 1 again whatever the earlier close
    // saved.
    make_drive("autoload = no\n");
    chmod((root / "0/medium.001").c_str(), 0444);
    t = pf_tape_open(k_tape0);
    // The open must succeed on a file that cannot be written; the medium then counts as protected
    // instead of failing.
    ASSERT_NE(t, nullptr);
    pf_tape_media_params mp;
    ASSERT_EQ(pf_tape_get_media_params(t, &mp), 0u);
    EXPECT_EQ(mp.write_protected, 1);
    EXPECT_EQ(pf_tape_write(t, "new", 3, &done), (uint32_t)PF_ERROR_WRITE_PROTECT);
    EXPECT_EQ(pf_tape_close(t), 0u);
  }
}

TEST_F(TapeDrive, NoMediumInTheDrive) {
  // Medium 0 stands for an empty drive. Opening it still works, and the calls that need a medium
  // report the error one by one.
  make_drive("medium = 0\n");
  pf_tape* t = pf_tape_open(k_tape0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(pf_tape_get_status(t), (uint32_t)PF_ERROR_NO_MEDIA_IN_DRIVE);
  pf_tape_media_params mp;
  EXPECT_EQ(pf_tape_get_media_params(t, &mp), (uint32_t)PF_ERROR_NO_MEDIA_IN_DRIVE);
  EXPECT_EQ(pf_tape_prepare(t, PF_TAPE_LOAD, 0), (uint32_t)PF_ERROR_NO_MEDIA_IN_DRIVE);
  uint32_t done = 0;
  EXPECT_EQ(pf_tape_write(t, "x", 1, &done), (uint32_t)PF_ERROR_NO_MEDIA_IN_DRIVE);
  EXPECT_EQ(pf_tape_close(t), 0u);
}

TEST_F(TapeDrive, AutoloaderMovesOnAfterWritingOrReadingToTheEnd) {
  // Autoload is not named here because it is on by default, and the drive starts with medium 1.
  make_drive("media = 2\n");
  uint32_t done = 0;
  // Open and close without I/O, or a read that stops short: same medium.
  root.write("0/medium.001", "volume one");
  pf_tape* t = pf_tape_open(k_tape0);
  ASSERT_NE(t, nullptr);
  char buf[4];
  // 4 of the 10 bytes are read, so 6 remain and the close keeps medium 1 in the drive.
  ASSERT_EQ(pf_tape_read(t, buf, 4, &done), 0u);
  ASSERT_EQ(pf_tape_close(t), 0u);
  EXPECT_EQ(config().medium, 1);

  // Read to the end: the next medium goes in.
  t = pf_tape_open(k_tape0);
  ASSERT_NE(t, nullptr);
  // Ten bytes is exactly the length of "volume one". Taking the last byte is enough to count as
  // the end; no further read that finds no data is needed.
  char all[10];
  ASSERT_EQ(pf_tape_read(t, all, 10, &done), 0u);
  ASSERT_EQ(pf_tape_close(t), 0u);
  EXPECT_EQ(config().medium, 2);

  // Written: the next one again, which is none after the last.
  t = pf_tape_open(k_tape0);
  ASSERT_NE(t, nullptr);
  // This goes to medium 2, whose file did not exist until now. A write makes the close move on,
  // with no need to fill the medium.
  ASSERT_EQ(pf_tape_write(t, "volume two", 10, &done), 0u);
  ASSERT_EQ(pf_tape_close(t), 0u);
  EXPECT_EQ(medium(2), "volume two");
  // The next number would be 3, but media is 2, so the drive is saved as empty. It does not start
  // over at medium 1, which keeps the first volume from being overwritten.
  EXPECT_EQ(config().medium, 0);
  t = pf_tape_open(k_tape0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(pf_tape_get_status(t), (uint32_t)PF_ERROR_NO_MEDIA_IN_DRIVE);
  ASSERT_EQ(pf_tape_close(t), 0u);
}

TEST_F(TapeDrive, UnloadEjectsOrChanges) {
  make_drive("autoload = no\nmedia = 3\n");
  pf_tape* t = pf_tape_open(k_tape0);
  ASSERT_NE(t, nullptr);
  // Without autoload, unloading only ejects, although media = 3 would leave others to load. The
  // close then saves the empty drive as medium 0.
  ASSERT_EQ(pf_tape_prepare(t, PF_TAPE_UNLOAD, 0), 0u);
  EXPECT_EQ(pf_tape_get_status(t), (uint32_t)PF_ERROR_NO_MEDIA_IN_DRIVE);
  ASSERT_EQ(pf_tape_close(t), 0u);
  EXPECT_EQ(config().medium, 0);

  make_drive("autoload = yes\nmedia = 3\nmedium = 2\n");
  t = pf_tape_open(k_tape0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(pf_tape_prepare(t, PF_TAPE_UNLOAD, 0), 0u);
  // The change from medium 2 to 3 happens within the unload itself, so the same handle can write
  // to the new medium at once.
  EXPECT_EQ(pf_tape_get_status(t), 0u);
  uint32_t done = 0;
  ASSERT_EQ(pf_tape_write(t, "third", 5, &done), 0u);
  ASSERT_EQ(pf_tape_close(t), 0u);
  EXPECT_EQ(medium(3), "third");
  // Medium 2 was loaded but never written, and passing over it leaves no empty file behind.
  EXPECT_FALSE(has_medium(2));
  EXPECT_EQ(pf_tape_prepare(nullptr, PF_TAPE_LOAD, 0), (uint32_t)PF_ERROR_INVALID_HANDLE);
}

TEST_F(TapeDrive, MediumThatIsNotAFileIsRefused) {
  make_drive("autoload = no\n");
  // A directory stands where the medium's file belongs, and already the open fails, before any
  // read or write is tried.
  std::filesystem::create_directories(root / "0/medium.001");
  EXPECT_EQ(pf_tape_open(k_tape0), nullptr);
  EXPECT_EQ(pf_get_last_error(), (uint32_t)PF_ERROR_GEN_FAILURE);
  std::filesystem::remove(root / "0/medium.001");
  // The link's target is an ordinary readable file, so the link itself is the only reason left for
  // the open to fail.
  root.write("elsewhere", "secret");
  std::filesystem::create_symlink(root / "elsewhere", root / "0/medium.001");
  EXPECT_EQ(pf_tape_open(k_tape0), nullptr) << "media are never read through a link";
}

}  // namespace
