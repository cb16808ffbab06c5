// BYTE and TEXT temp files of the record reader: names, safe creation,
// the locator the runtime reads them back through, removal after the row.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/tqrestore/reader_fixture.h"

using namespace imptest;
namespace fs = std::filesystem;

namespace {

// Holds one cell and the stream it is read from. The indicator starts at 7, a value the tests
// never expect back, so a 0 or -1 found later was written by the reader.
struct OneBlob : ReaderTest {
  unl_cell cell{};
  short ind = 7;
  std::string copy;
  FILE* f = nullptr;
  void open(const std::string& data, int type) {
    // fmemopen reads from this buffer without copying it, so the text is kept in a member that
    // lives as long as the stream.
    copy = data;
    f = fmemopen(copy.data(), copy.size(), "rb");
    cell.type = static_cast<short>(type);
    cell.indicator = &ind;
    unl_begin_row();
  }
  void TearDown() override {
    if (f) fclose(f);
    ReaderTest::TearDown();
  }
  // Valid only once cell.data points at a blob_temp_cell, which the tests rely on unl_read_field
  // to arrange.
  blob_temp_cell* tc() { return reinterpret_cast<blob_temp_cell*>(cell.data); }
};

// A file that is already where a value would be written (planted, or left
// over) is never written into: the field fails and the file keeps its bytes.
TEST_F(OneBlob, AnExistingFileAtTheTempNameIsNeverWrittenInto) {
  open("414243|\n", UNL_SQL_BYTE);
  ASSERT_EQ(unl_read_field(f, &cell, &cell, 0), 0);
  // The name is copied before the removal, then used to plant a file exactly where the next read
  // of column 0 will want to write.
  std::string name = tc()->name;
  unl_remove_blob_temps(&cell, 1);
  ASSERT_FALSE(fs::exists(name));
  {
    FILE* planted = fopen(name.c_str(), "w");
    ASSERT_NE(planted, nullptr);
    fputs("keep", planted);
    fclose(planted);
  }
  // open() overwrites f without closing it, so the first stream has to be closed here.
  fclose(f);
  f = nullptr;
  open("444546|\n", UNL_SQL_BYTE);
  EXPECT_EQ(unl_read_field(f, &cell, &cell, 0), -1);
  std::string kept;
  {
    FILE* back = fopen(name.c_str(), "r");
    ASSERT_NE(back, nullptr);
    char buf[16] = {};
    kept.assign(buf, fread(buf, 1, sizeof buf, back));
    fclose(back);
  }
  EXPECT_EQ(kept, "keep");
  fs::remove(name);
}

TEST_F(OneBlob, TempFileIsNamedByColumnAndRemovedAfterTheRow) {
  open("414243|\n", UNL_SQL_BYTE);
  // Column index 3 gives the suffix "_4" checked below.
  ASSERT_EQ(unl_read_field(f, &cell, &cell, 3), 0);
  std::string name = tc()->name;
  // In the temp directory, under a part no other process can guess, with
  // the column counted from 1.
  std::string prefix = tmp.str() + "/dbx" + std::to_string(gettid()) + "_";
  EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
  EXPECT_GT(name.size(), prefix.size() + 2) << "more than the thread id: " << name;
  EXPECT_EQ(name.substr(name.size() - 2), "_4") << name;
  struct stat st;
  // lstat does not follow links, so the mode checked is that of the entry itself: read and write
  // for the owner only.
  ASSERT_EQ(lstat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(tc()->locator.null_word, 0);
  // BYTE data is written as hex digits, so the six digits 414243 become the three bytes ABC.
  EXPECT_EQ(tc()->locator.value_size, 3);
  EXPECT_EQ(tc()->locator.sql_type, 11u);
  EXPECT_EQ(tc()->open_flags, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(tc()) % alignof(blob_temp_cell), 0u);

  // The runtime reads the value back through the locator's callbacks.
  unl_blob_locator* loc = &tc()->locator;
  ASSERT_EQ(loc->open_fn(loc, 1, loc->value_size), 0);
  char buf[16];
  EXPECT_EQ(loc->read_fn(loc, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "ABC");
  // The first read took all three bytes, so a second one returns 0 to mark the end before the
  // locator is closed.
  EXPECT_EQ(loc->read_fn(loc, buf, sizeof buf), 0);
  EXPECT_EQ(loc->close_fn(loc), 0);

  unl_remove_blob_temps(&cell, 1);
  EXPECT_FALSE(fs::exists(name));
}

TEST_F(OneBlob, TempFileIsNeverWrittenThroughALink) {
  char name[UNL_TEMP_NAME_SIZE];
  // Asks for the name that the read of column 0 will use, so that the link is in place before the
  // reader tries to create its file.
  unl_temp_name(name, 0);
  std::string victim = tmp.str() + "/victim";
  tmp.write("victim", "keep");
  ASSERT_EQ(symlink(victim.c_str(), name), 0);
  open("41|\n", UNL_SQL_BYTE);
  EXPECT_EQ(unl_read_field(f, &cell, &cell, 0), -1);
  EXPECT_EQ(tqtest::TempDir::read(victim), "keep");
  unl_remove_blob_temps(&cell, 1);
  EXPECT_TRUE(fs::is_symlink(name));  // nothing of ours to remove
  unlink(name);
}

TEST_F(OneBlob, EmptyValueIsNull) {
  open("|\n", UNL_SQL_TEXT);
  ASSERT_EQ(unl_read_field(f, &cell, &cell, 0), 0);
  // An empty field is still a successful read; null shows in the indicator, in null_word and in a
  // size of -1.
  EXPECT_EQ(ind, -1);
  EXPECT_EQ(tc()->locator.null_word, -1);
  EXPECT_EQ(tc()->locator.value_size, -1);
  unl_remove_blob_temps(&cell, 1);
}

TEST_F(OneBlob, OpticalColumnIsReadAsTextAndFlagged) {
  // Indexed by column: the read below passes column 1, whose flag is set. The reader is given a
  // pointer to this array, so it must outlive the read.
  int flags[2] = {0, 1};
  unl_rd.optical = 1;
  unl_rd.optical_columns = flags;
  unl_rd.optical_count = 2;
  open("descr 1\\|2|\n", UNL_SQL_BYTE);
  ASSERT_EQ(unl_read_field(f, &cell, &cell, 1), 0);
  // The column is BYTE, yet its text is kept as characters instead of being decoded as hex, and
  // the escaped delimiter loses its backslash.
  EXPECT_EQ(tqtest::TempDir::read(tc()->name), "descr 1|2");
  EXPECT_TRUE(tc()->locator.flags & UNL_LOC_OPTICAL);
  unl_remove_blob_temps(&cell, 1);
}

TEST_F(OneBlob, UnwritableTempDirectoryFailsTheField) {
  setenv("TMP", (tmp.str() + "/missing").c_str(), 1);
  // Must follow the change of TMP, so that the next name is built from the new directory.
  unl_temp_name_reset();
  open("41|\n", UNL_SQL_BYTE);
  EXPECT_EQ(unl_read_field(f, &cell, &cell, 0), -1);
  unl_remove_blob_temps(&cell, 1);
}

TEST_F(OneBlob, RemovalIgnoresCellsThisRowDidNotPlace) {
  open("41|\n", UNL_SQL_BYTE);
  blob_temp_cell stray{};
  snprintf(stray.name, sizeof stray.name, "%s/victim", tmp.str().c_str());
  tmp.write("victim", "keep");
  // The cell now names an existing file although no field was read since unl_begin_row, so the
  // removal has to go by what the row placed and not by the cell's contents.
  cell.data = reinterpret_cast<char*>(&stray);
  unl_remove_blob_temps(&cell, 1);
  EXPECT_TRUE(fs::exists(tmp / "victim"));
}

}  // namespace
