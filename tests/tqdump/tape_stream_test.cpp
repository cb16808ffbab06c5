// The export's tape stream and console dialogue: volumes of whole blocks
// with their headers, the last block zero-padded, the markers with and
// without a schema file, Ctrl-C answered both ways, write failures that
// end the export, and the export directory on disk.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "oslib/devices/nt_sig.h"
#include "platform/tape_config.h"
#include "schema/put_text.h"
#include "schema/schema_settings.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/tqdump/export_fixture.h"
#include "tools/tqdump/exp_console.h"
#include "tools/tqdump/exp_output.h"
#include "tools/tqdump/exp_report.h"
#include "tools/tqdump/exp_settings.h"
#include "sql/sqlca.h"
#include "tools/tqdump/exp_tape.h"

namespace {

using export_test::ExportTest;

// Feeds bytes to the tape stream and compares what reaches the medium, either a plain file or a
// drive kept as files below dir. Console answers are queued before tape_begin, which asks for the
// tape to be mounted.
class TapeStream : public ExportTest {
 protected:
  void SetUp() override {
    // The base SetUp comes first so that it cannot undo the settings made here. Tape mode is kept
    // in both settings structures, and both must agree.
    ExportTest::SetUp();
    strcpy(export_settings.database, "stores");
    export_settings.tape_mode = 1;
    schema_settings.tape_mode = 1;
  }
  void use_file(long long block_kb, long long tape_kb) {
    snprintf(export_settings.device, sizeof export_settings.device, "%s",
             (dir / "tape.out").c_str());
    export_settings.block_size = block_kb * 1024;
    export_settings.tape_size = tape_kb * 1024;
  }
  // The drive is set up by its configuration file in folder 0 below dir, the directory
  // QUELMARA_TAPE_DIR names. Its media can be read back one by one with medium().
  void use_drive(const std::string& cfg, long long block_kb, long long tape_kb) {
    dir.write("0/drive.cfg", cfg);
    strcpy(export_settings.device, "\\\\.\\TAPE0");
    export_settings.block_size = block_kb * 1024;
    export_settings.tape_size = tape_kb * 1024;
  }
  std::string medium(int n) {
    char name[32];
    pf_tape_medium_name(n, name, sizeof name);
    return tqtest::TempDir::read(dir / ("0/" + std::string(name)));
  }
  std::string header(int volume) {
    char text[300];
    EXPECT_GT(tape_volume_header(volume, text, sizeof text), 0);
    return text;
  }
  // The letters repeat every 23 bytes, which does not divide a block: a 1 KB block begins 12
  // letters further on than the one before. Lost, repeated or swapped blocks therefore show, and
  // no data byte can be taken for zero padding.
  static std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('a' + i % 23);
    return s;
  }
  // Puts text into the stream byte by byte; the Ctrl-C arrives before
  // byte interrupt_at when it is not negative.
  int put_all(const std::string& text, long interrupt_at = -1) {
    for (size_t i = 0; i < text.size(); i++) {
      if (static_cast<long>(i) == interrupt_at) interrupt_flag_set(INTERRUPT_ARRIVED);
      // The cast keeps bytes above 127 from arriving as negative numbers where char is signed.
      if (tape_put_char(static_cast<unsigned char>(text[i])) != 0) return -1;
    }
    return 0;
  }
  // Must be declared before env, whose initializer reads its path.
  tqtest::TempDir dir{"tqdump_tape"};
  tqtest::ScopedEnv env{"QUELMARA_TAPE_DIR", dir.str()};
};

// A volume of 1000 KB has room for 15 whole blocks of 64 KB, 960 KB in all, and the remaining 40
// KB stay unused. Twenty blocks of data therefore run on to a second volume.
TEST_F(TapeStream, FifteenBlocksPerVolumeAndTheNextVolumeBeginsWithItsHeader) {
  use_drive("autoload = yes\n", 64, 1000);
  console_input("\n\n\n");
  ASSERT_EQ(tape_begin(), 0);
  ASSERT_EQ(write_export_header(), 0);
  std::string data = pattern(20 * 65536);
  ASSERT_EQ(put_all(data), 0);
  ASSERT_EQ(tape_end(), 0);
  EXPECT_EQ(tape_volume_number(), 2);
  std::string v1 = medium(1), v2 = medium(2);
  ASSERT_EQ(v1.size(), 15u * 65536);
  ASSERT_EQ(v2.size() % 65536, 0u);
  // This is the stream as it would be on one endless tape. It is cut after 15 blocks wherever that
  // falls in the data, and the second volume puts its own header before the rest.
  std::string stream = header(1) + data + exp_text(19124);
  EXPECT_EQ(v1, stream.substr(0, v1.size()));
  std::string rest = header(2) + stream.substr(v1.size());
  ASSERT_LE(rest.size(), v2.size());
  EXPECT_EQ(v2.substr(0, rest.size()), rest);
  EXPECT_EQ(v2.find_first_not_of('\0', rest.size()), std::string::npos) << "zero padding";
  EXPECT_NE(header(2).find("volume 2"), std::string::npos);
  EXPECT_NE(console_output().find(exp_text(19133)), std::string::npos);
}

TEST_F(TapeStream, SmallExportIsOneWholeZeroPaddedBlock) {
  use_file(1, 100);
  console_input("\n");
  ASSERT_EQ(tape_begin(), 0);
  ASSERT_EQ(write_export_header(), 0);
  ASSERT_EQ(put_all("abc"), 0);
  ASSERT_EQ(tape_end(), 0);
  std::string tape = tqtest::TempDir::read(dir / "tape.out");
  std::string used = header(1) + "abc" + exp_text(19124);
  ASSERT_EQ(tape.size(), 1024u);
  EXPECT_EQ(tape.substr(0, used.size()), used);
  EXPECT_EQ(tape.find_first_not_of('\0', used.size()), std::string::npos);
  // The count covers the bytes put into the stream, not the padding that fills the block to 1024.
  EXPECT_EQ(tape_bytes_on_volume(), static_cast<long long>(used.size()));
}

// With a schema file the output is split: put_text goes to schema.sql and tape_put_char to the
// tape. The tape then starts with a blank and ends with text 19135, while the end text 19124, on
// the tape in the other tests, goes to the schema file.
TEST_F(TapeStream, SchemaFileTakesTheBlankTheBeginMarkerAndTheSchema) {
  use_file(1, 100);
  export_settings.schema_to_file = 1;
  schema_settings.schema_to_file = 1;
  snprintf(export_settings.schema_path, sizeof export_settings.schema_path, "%s",
           (dir / "schema.sql").c_str());
  console_input("\n");
  ASSERT_EQ(tape_begin(), 0);
  ASSERT_EQ(write_export_header(), 0);
  ASSERT_EQ(put_text("create table t (a int);\n"), 0);
  ASSERT_EQ(tape_mark_begin(), 0);
  ASSERT_EQ(put_all("1|\n"), 0);
  ASSERT_EQ(tape_mark_end(), 0);
  ASSERT_EQ(finish_output(), 0);
  std::string tape = tqtest::TempDir::read(dir / "tape.out");
  std::string used = " " + header(1) + "1|\n" + exp_text(19135);
  EXPECT_EQ(tape.substr(0, used.size()), used);
  EXPECT_EQ(tqtest::TempDir::read(dir / "schema.sql"),
            std::string("create table t (a int);\n") + exp_text(19134) + exp_text(19124));
}

TEST_F(TapeStream, InterruptThenResumeWritesWhatAnUninterruptedRunWrites) {
  std::string data = pattern(5000);
  use_file(1, 100);
  console_input("\n");
  ASSERT_EQ(tape_begin(), 0);
  ASSERT_EQ(put_all(data), 0);
  ASSERT_EQ(tape_end(), 0);
  std::string plain = tqtest::TempDir::read(dir / "tape.out");
  // Clears the state of the finished run so that tape_begin can start again at volume 1.
  tape_stream_reset();
  // The same run, with Ctrl-C in the middle of a block and at a block's
  // end, each answered with something other than the stop answer.
  for (long at : {1500L, 2048L}) {
    // The empty line answers the mount prompt and "no" answers the interrupt question. Position
    // 1500 lies inside a 1 KB block, and 2048 is exactly two blocks.
    console_input("\nno\n");
    ASSERT_EQ(tape_begin(), 0);
    ASSERT_EQ(put_all(data, at), 0);
    ASSERT_EQ(tape_end(), 0);
    EXPECT_EQ(tqtest::TempDir::read(dir / "tape.out"), plain) << at;
    EXPECT_NE(console_output().find(exp_text(21204)), std::string::npos);
    EXPECT_FALSE(exp_abort_requested());
    tape_stream_reset();
  }
}

TEST_F(TapeStream, InterruptAnsweredWithStopEndsTheExport) {
  use_file(1, 100);
  console_input("\ny\n");
  ASSERT_EQ(tape_begin(), 0);
  EXPECT_EQ(put_all(pattern(5000), 1500), -1);
  EXPECT_TRUE(exp_abort_requested());
  EXPECT_EQ(tape_end(), -1) << "no block is written after a stop";
  char told[256];
  snprintf(told, sizeof told, exp_text(19129), "export");
  EXPECT_NE(console_output().find(told), std::string::npos) << "names the program";
}

// Running out of input counts as a stop, so an export without a console cannot wait or loop at the
// question. The arrived Ctrl-C is used up as well.
TEST_F(TapeStream, EndOfInputAtTheQuestionStops) {
  console_input("");
  interrupt_flag_set(INTERRUPT_ARRIVED);
  EXPECT_EQ(confirm_interrupt(1), -1);
  EXPECT_EQ(interrupt_flag_get(), 0);
}

TEST_F(TapeStream, StopAnswersAreTheFirstTwoCharactersOf21203) {
  const std::string yes = exp_text(21203);
  ASSERT_GE(yes.size(), 2u);
  for (const std::string& answer : {yes.substr(0, 1), yes.substr(1, 1)}) {
    // A stop answer leaves this flag set, so it is cleared before each answer to keep the rounds
    // independent.
    schema_settings.abort_requested = 0;
    console_input(answer + "\n");
    EXPECT_EQ(confirm_interrupt(0), -1) << answer;
  }
  // Only the first character of the line counts. An empty line goes on, and so does " y", because
  // the leading blank is not skipped.
  for (const char* answer : {"\n", "n\n", "x\n", " y\n"}) {
    schema_settings.abort_requested = 0;
    console_input(answer);
    EXPECT_EQ(confirm_interrupt(0), 0) << answer;
  }
}

TEST_F(TapeStream, WriteProtectedTapeFailsTheExport) {
  use_drive("write_protect = yes\n", 1, 100);
  console_input("\n");
  // The failure may come when the tape is opened or at the first block write, and the test accepts
  // both. The 1024 bytes fill one block, so the write happens inside put_all.
  int rc = tape_begin();
  if (rc == 0) {
    EXPECT_EQ(put_all(pattern(1024)), -1) << "the first block write fails";
    EXPECT_EQ(tape_end(), -1);
  }
  EXPECT_GE(export_settings.error_count, 1);
}

TEST_F(TapeStream, ADeviceThatCannotBeOpenedAsksAgainThenGivesUp) {
  use_drive("autoload = yes\n", 1, 100);
  strcpy(export_settings.device, "\\\\.\\TAPE5");  // no such drive
  // The first open fails and "n" is not a stop answer, so the mount prompt comes again. After the
  // second failure no input is left, which ends the attempts.
  console_input("\nn\n\n");                        // mount, go on, mount, then end of input
  EXPECT_EQ(tape_begin(), -1);
  std::string out = console_output();
  size_t first = out.find(exp_text(19127));
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(out.find(exp_text(19127), first + 1), std::string::npos) << "asked twice";
  EXPECT_NE(out.find(exp_text(19130)), std::string::npos);
}

// The device /dev/full can be opened, but every write to it fails with a full disk. So tape_begin
// succeeds, and the error comes with the byte that completes the first 1024-byte block.
TEST_F(TapeStream, FailedBlockWriteOnAFullDiskEndsTheExport) {
  strcpy(export_settings.device, "/dev/full");
  export_settings.block_size = 1024;
  export_settings.tape_size = 100 * 1024;
  console_input("\n");
  ASSERT_EQ(tape_begin(), 0);
  EXPECT_EQ(put_all(pattern(1024)), -1);
  EXPECT_EQ(export_settings.error_count, 1);
  EXPECT_NE(console_output().find(exp_text(19122)), std::string::npos);
}

// Sets the paths but leaves stores.exp uncreated. The schema file lies inside it, so
// make_export_dir has to come before anything is written.
class DiskOutput : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    strcpy(export_settings.database, "stores");
    snprintf(export_settings.export_dir, sizeof export_settings.export_dir, "%s",
             (dir / "stores.exp").c_str());
    snprintf(export_settings.schema_path, sizeof export_settings.schema_path, "%s",
             (dir / "stores.exp/stores.sql").c_str());
  }
  tqtest::TempDir dir{"tqdump_disk"};
};

TEST_F(DiskOutput, ExportDirectoryAndSchemaFileWithTheDatabaseHeader) {
  ASSERT_EQ(make_export_dir(), 0);
  ASSERT_EQ(write_export_header(), 0);
  // The schema file is read back only after this call, since buffered text might not have reached
  // the disk before it.
  ASSERT_EQ(finish_output(), 0);
  char header[256];
  snprintf(header, sizeof header, exp_text(19114), "stores", '|');
  EXPECT_EQ(tqtest::TempDir::read(dir / "stores.exp/stores.sql"), header);
}

TEST_F(DiskOutput, DescriptorsAddTheirHeaderLine) {
  export_settings.descriptors = 1;
  ASSERT_EQ(make_export_dir(), 0);
  ASSERT_EQ(write_export_header(), 0);
  ASSERT_EQ(finish_output(), 0);
  std::string text = tqtest::TempDir::read(dir / "stores.exp/stores.sql");
  EXPECT_NE(text.find(exp_text(21269)), std::string::npos);
}

TEST_F(DiskOutput, AnExistingExportDirectoryStopsBeforeAnythingIsWritten) {
  std::filesystem::create_directory(dir / "stores.exp");
  EXPECT_EQ(make_export_dir(), -1);
  EXPECT_FALSE(std::filesystem::exists(dir / "stores.exp/stores.sql"));
  EXPECT_NE(console_output().find(exp_text(19149)), std::string::npos);
  EXPECT_EQ(export_settings.error_count, 1);
}

// The result of put_text is not checked, because buffering decides whether the error shows there
// or later. What matters is that finish_output returns it.
TEST_F(DiskOutput, AFullDiskForTheSchemaFileFailsTheOutput) {
  schema_settings.output = fopen("/dev/full", "w");
  ASSERT_NE(schema_settings.output, nullptr);
  std::string text(100000, 'x');
  put_text(text.c_str());
  EXPECT_EQ(finish_output(), -1);
}

TEST_F(DiskOutput, AFailedUnloadWriteIsReported) {
  FILE* full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // Without a buffer each write fails at once. With one, the character would be held in memory and
  // the call would seem to succeed. The setting has to come before any other use of the stream.
  setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(unl_put_char('x', full), -1);
  EXPECT_EQ(unl_put_string("abc", full), -1);
  fclose(full);
  // One error is counted for each failing call, not for each byte of "abc".
  EXPECT_EQ(export_settings.error_count, 2);
}

// Both codes are printed without their sign: -201 from sqlcode follows the message as "201 - ",
// and -111 from sqlerrd[1] starts a line of its own.
TEST_F(ExportTest, SqlErrorReportGoesToTheLogAndTheConsole) {
  export_test::MemoryStream log;
  export_settings.log = log.get();
  sqlca.sqlcode = -201;
  sqlca.sqlerrd[1] = -111;
  snprintf(sqlca.sqlerrm, sizeof sqlca.sqlerrm, "%s", "");
  EXPECT_EQ(report_sql_msg(21293), -1);
  std::string text = log.text();
  // The log is detached before log goes out of scope, so the settings do not keep a pointer to a
  // closed stream.
  export_settings.log = nullptr;
  EXPECT_EQ(text.rfind(std::string("*** ") + exp_text(21293) + "\n201 - ", 0), 0u) << text;
  EXPECT_NE(text.find("\n111 - "), std::string::npos);
  EXPECT_NE(console_output().find("201 - "), std::string::npos);
  EXPECT_EQ(export_settings.error_count, 1);
  // sqlca is global, so the made-up error is cleared for the tests that follow.
  sqlca = {};
}

}  // namespace
