// The BYTE/TEXT temp files shared by the export, the import and the bulk
// loader: names under TMP, TEMP or DBTEMP with an unguessable part, names
// that would not fit refused, files created exclusively with mode 0600,
// links and existing files never written through, and removal.
#include "tools/tqdump/blob_temp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// Exercises the temp file names, the cell set-up and the open, read, write and close callbacks
// against a private directory. blob_temp_name builds a base name from the environment and keeps it
// until blob_temp_reset, so the fixture resets before and after each test and points TMP at its
// own directory. blob_temp_cell_init then ties a locator to a name, and the tests drive that
// locator through open, write or read, and close, mostly ending with blob_temp_remove. Links and
// existing files are planted under the name to show what creation does with them.
class BlobTemp : public ::testing::Test {
 protected:
  void SetUp() override {
    blob_temp_reset();
    env.set("TMP", dir.str()).unset("TEMP");
  }
  void TearDown() override { blob_temp_reset(); }
  std::string name_of(int column) {
    char out[BLOB_TEMP_NAME_SIZE];
    EXPECT_EQ(blob_temp_name(out, column), 0);
    return out;
  }
  tqtest::TempDir dir{"tqdump_blobtemp"};
  tqtest::ScopedEnv env;
};

TEST_F(BlobTemp, NamesUnderTmpOnePerColumnWithAnUnguessablePart) {
  std::string one = name_of(1), two = name_of(2);
  // With TMP=/t and thread id 42 the first column gives /t/dbx42_, eight hexadecimal digits and
  // _1. The two names differ in the last two characters alone, so one random part serves the
  // columns until a reset.
  std::string base = dir.str() + "/dbx" + std::to_string(gettid()) + "_";
  EXPECT_EQ(one.rfind(base, 0), 0u) << one;
  EXPECT_EQ(one.substr(0, one.size() - 2), two.substr(0, two.size() - 2));
  EXPECT_EQ(one.substr(one.size() - 2), "_1");
  EXPECT_EQ(two.substr(two.size() - 2), "_2");
  EXPECT_EQ(one.size(), base.size() + 8 + 2) << "eight hexadecimal digits";
  blob_temp_reset();
  EXPECT_NE(name_of(1), one) << "a new base each time one is built";
}

TEST_F(BlobTemp, TempThenDbtempWhenTmpIsUnset) {
  tqtest::TempDir other{"tqdump_blobtemp_b"};
  env.unset("TMP").set("TEMP", other.str());
  EXPECT_EQ(name_of(3).rfind(other.str() + "/dbx", 0), 0u);
  // The base is kept from the name just built; without the reset the change of variables would
  // have no effect.
  blob_temp_reset();
  env.unset("TEMP").set("DBTEMP", dir.str());
  EXPECT_EQ(name_of(3).rfind(dir.str() + "/dbx", 0), 0u);
}

TEST_F(BlobTemp, ADirectoryTooLongForTheNameIsRefusedNotCut) {
  env.set("TMP", "/" + std::string(120, 'x'));
  // Filled beforehand so that the check below proves the name was cleared on failure, leaving no
  // cut-off path to be used by mistake.
  char out[BLOB_TEMP_NAME_SIZE] = "junk";
  EXPECT_EQ(blob_temp_name(out, 1), -1);
  EXPECT_STREQ(out, "");
  blob_temp_cell cell;
  EXPECT_EQ(blob_temp_cell_init(&cell, 12, 1, BLOB_TEMP_WRITE), -1);
}

TEST_F(BlobTemp, WrittenFilesAreNewPrivateAndReadBack) {
  blob_temp_cell cell;
  ASSERT_EQ(blob_temp_cell_init(&cell, 11, 1, BLOB_TEMP_WRITE), 0);
  blob_locator* loc = &cell.locator;
  EXPECT_EQ(loc->location, LOC_CALLBACKS);
  EXPECT_EQ(loc->user_data, static_cast<void*>(cell.name));
  // With the mask at 0 the 0600 checked below must come from the creating call itself, not from
  // the test's environment.
  mode_t old = umask(0);
  ASSERT_EQ(loc->open_fn(loc, LOC_MODE_WRITE, 3), 0);
  umask(old);
  EXPECT_EQ(loc->write_fn(loc, "abc", 3), 3);
  EXPECT_EQ(loc->close_fn(loc), 0);
  struct stat st;
  ASSERT_EQ(stat(cell.name, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(tqtest::TempDir::read(cell.name), "abc");
  // Read back as the import does.
  blob_temp_cell reader = cell;
  // The copied locator still points at the name inside cell, so it is turned to reader's own copy.
  reader.locator.user_data = reader.name;
  reader.open_flags = BLOB_TEMP_READ;
  char buf[8];
  ASSERT_EQ(blob_tmp_open(&reader.locator, LOC_MODE_READ, -1), 0);
  EXPECT_EQ(blob_tmp_read(&reader.locator, buf, sizeof buf), 3);
  EXPECT_EQ(blob_tmp_read(&reader.locator, buf, -1), -1) << "no read of an unknown size";
  EXPECT_EQ(blob_tmp_close(&reader.locator), 0);
  EXPECT_EQ(blob_temp_remove(&cell), 0);
  EXPECT_FALSE(std::filesystem::exists(cell.name));
  EXPECT_EQ(blob_temp_remove(&cell), 0) << "a missing file is fine";
}

TEST_F(BlobTemp, ALinkUnderTheNameIsNeverWrittenThrough) {
  blob_temp_cell cell;
  ASSERT_EQ(blob_temp_cell_init(&cell, 12, 1, BLOB_TEMP_WRITE), 0);
  std::filesystem::path target = dir / "victim";
  dir.write("victim", "keep");
  // The callback replaces what it finds under its own name, but creation
  // itself never follows a link or reuses a file.
  std::filesystem::create_symlink(target, cell.name);
  EXPECT_EQ(blob_temp_create(cell.name), -1);
  // Replacing means that the link itself gives way to a regular file, while its target keeps its
  // text.
  ASSERT_EQ(cell.locator.open_fn(&cell.locator, LOC_MODE_WRITE, 1), 0);
  cell.locator.write_fn(&cell.locator, "x", 1);
  cell.locator.close_fn(&cell.locator);
  EXPECT_EQ(tqtest::TempDir::read(target), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(cell.name));
  dir.write("plain", "old");
  EXPECT_EQ(blob_temp_create((dir / "plain").c_str()), -1) << "exclusive";
  EXPECT_EQ(blob_temp_remove(&cell), 0);
}

TEST_F(BlobTemp, AHeldValueMakesNoFileUntilItOutgrowsTheMemory) {
  blob_temp_cell cell;
  ASSERT_EQ(blob_temp_cell_init(&cell, 12, 1, BLOB_TEMP_WRITE_HELD), 0);
  blob_locator* loc = &cell.locator;
  // A file already under the name is neither read nor written for a held
  // value.
  dir.write(std::filesystem::path(cell.name).filename().string(), "old");
  ASSERT_EQ(loc->open_fn(loc, LOC_MODE_WRITE, 3), 0);
  EXPECT_EQ(loc->write_fn(loc, "abc", 3), 3);
  EXPECT_EQ(loc->close_fn(loc), 0);
  const char* data = nullptr;
  int length = 0;
  // A result of 1 means the value is in memory, and data then points at it; the file under the
  // name is untouched, as the check of its old text shows.
  ASSERT_EQ(blob_temp_held(&cell, &data, &length), 1);
  EXPECT_EQ(std::string(data, static_cast<size_t>(length)), "abc");
  EXPECT_EQ(tqtest::TempDir::read(cell.name), "old");
  EXPECT_EQ(blob_temp_remove(&cell), 0);
  // Cleared by hand so that the existence check after the full-size write starts from no file.
  std::filesystem::remove(cell.name);
  // One byte more than the memory holds: a new private file with every
  // byte, the held ones first.
  std::string big(BLOB_TEMP_HOLD, 'x');
  ASSERT_EQ(loc->open_fn(loc, LOC_MODE_WRITE, -1), 0);
  mode_t old = umask(0);
  // A value of exactly BLOB_TEMP_HOLD bytes is still held; the two bytes after it move the value
  // to a file.
  EXPECT_EQ(loc->write_fn(loc, big.data(), BLOB_TEMP_HOLD), BLOB_TEMP_HOLD);
  EXPECT_FALSE(std::filesystem::exists(cell.name));
  EXPECT_EQ(loc->write_fn(loc, "yz", 2), 2);
  umask(old);
  EXPECT_EQ(loc->close_fn(loc), 0);
  EXPECT_EQ(blob_temp_held(&cell, &data, &length), 0);
  struct stat st;
  ASSERT_EQ(stat(cell.name, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(tqtest::TempDir::read(cell.name), big + "yz");
  EXPECT_EQ(blob_temp_remove(&cell), 0);
  EXPECT_FALSE(std::filesystem::exists(cell.name));
  // The next value is held again.
  ASSERT_EQ(loc->open_fn(loc, LOC_MODE_WRITE, 1), 0);
  EXPECT_EQ(loc->write_fn(loc, "q", 1), 1);
  EXPECT_EQ(loc->close_fn(loc), 0);
  // Opening again must have dropped the file state of the previous value, or this would give 0.
  ASSERT_EQ(blob_temp_held(&cell, &data, &length), 1);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(blob_temp_remove(&cell), 0);
  EXPECT_EQ(cell.held, nullptr);
}

TEST_F(BlobTemp, AHeldValueThatOutgrowsTheMemoryIsNeverWrittenThroughALink) {
  blob_temp_cell cell;
  ASSERT_EQ(blob_temp_cell_init(&cell, 12, 1, BLOB_TEMP_WRITE_HELD), 0);
  std::filesystem::path target = dir / "victim";
  dir.write("victim", "keep");
  std::filesystem::create_symlink(target, cell.name);
  blob_locator* loc = &cell.locator;
  ASSERT_EQ(loc->open_fn(loc, LOC_MODE_WRITE, -1), 0);
  std::string big(BLOB_TEMP_HOLD + 1, 'x');
  // One write larger than the memory, with nothing held before it, so the value outgrows the
  // memory in its first call.
  loc->write_fn(loc, big.data(), static_cast<int>(big.size()));
  loc->close_fn(loc);
  EXPECT_EQ(tqtest::TempDir::read(target), "keep");
  EXPECT_EQ(blob_temp_remove(&cell), 0);
}

TEST_F(BlobTemp, ReadingAMissingFileFails) {
  blob_temp_cell cell;
  // Setting up a cell for reading does not look for the file, so the failure shows at open.
  ASSERT_EQ(blob_temp_cell_init(&cell, 12, 4, BLOB_TEMP_READ), 0);
  EXPECT_EQ(cell.locator.open_fn(&cell.locator, LOC_MODE_READ, -1), -1);
  EXPECT_EQ(cell.locator.status, -1);
  char buf[4];
  EXPECT_EQ(cell.locator.read_fn(&cell.locator, buf, 4), -1);
}

}  // namespace
