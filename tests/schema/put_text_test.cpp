// put_text's sinks: the output file, standard output, the copy stream and
// the tape hook; failed writes (a full disk) counted and reported.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "schema/put_text.h"
#include "schema/schema_settings.h"
#include "schema/stmt_buffer.h"
#include "tests/schema/hook_recorder.h"
#include "tests/support/temp_dir.h"

namespace {

using schema_test::hooks;
using schema_test::tape_text;

// Every case starts from the settings a program starts with.
class PutText : public ::testing::Test {
 protected:
  void SetUp() override {
    // The values are positional, so a field added to or moved in the settings struct must be
    // matched here. The lone 1 lands on no_echo, which the last test checks by name.
    schema_settings = {0, 0, 1, 0, 0, 0, nullptr, nullptr, 0};
    hooks.tape_pieces.clear();
    hooks.tape_result = 0;
  }
  // Resets again so that no stream pointer, error count or tape result reaches a later test in
  // this process. It closes nothing: a test that opens a stream ends it with schema_output_finish
  // or fclose.
  void TearDown() override { SetUp(); }
};

TEST_F(PutText, WritesToTheOutputFile) {
  tqtest::TempDir dir;
  std::string path = (dir / "schema.sql").string();
  schema_settings.output = fopen(path.c_str(), "w");
  ASSERT_NE(schema_settings.output, nullptr);
  schema_settings.no_echo = 1;
  testing::internal::CaptureStdout();
  // put_text adds no separator or newline of its own, so the two calls join into one line of the
  // file.
  EXPECT_EQ(put_text("create table t"), 0);
  EXPECT_EQ(put_text(";\n"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(schema_output_finish(), 0);
  EXPECT_EQ(schema_settings.output, nullptr);
  EXPECT_EQ(tqtest::TempDir::read(path), "create table t;\n");
  EXPECT_TRUE(hooks.tape_pieces.empty());
}

TEST_F(PutText, EchoesToStandardOutputAndCopiesWhenAsked) {
  tqtest::TempDir dir;
  std::string path = (dir / "log").string();
  schema_settings.copy = fopen(path.c_str(), "w");
  schema_settings.no_echo = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(put_text("abc"), 0);
  EXPECT_EQ(put_text("\n"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "abc\n");
  // The test closes the copy stream itself and then clears the pointer, since the settings would
  // otherwise hold a closed stream.
  fclose(schema_settings.copy);
  schema_settings.copy = nullptr;
  EXPECT_EQ(tqtest::TempDir::read(path), "abc\n");
}

TEST_F(PutText, TapeModeSendsEveryPieceToTheHook) {
  tqtest::TempDir dir;
  std::string path = (dir / "schema.sql").string();
  schema_settings.tape_mode = 1;
  schema_settings.no_echo = 1;
  ASSERT_EQ(stmt_reset(), 0);
  ASSERT_EQ(stmt_append("create view v as select a from t;"), 0);
  EXPECT_EQ(stmt_flush(STMT_VIEW), 0);
  EXPECT_EQ(tape_text(), "create view v as \n  select a from t;\n");
  EXPECT_GT(hooks.tape_pieces.size(), 1u);  // piece by piece
}

// The tape receives exactly the text that a file would, in every style.
TEST_F(PutText, TapeAndFileGetTheSameTextInEveryStyle) {
  const char* text =
      "create table t (a int #default# 0, b char(10)) fragment by expression (a < 1) in d1, "
      "remainder in d2 extent size 16";
  for (int style = 0; style <= 5; style++) {
    tqtest::TempDir dir;
    std::string path = (dir / "schema.sql").string();
    schema_settings.tape_mode = 0;
    schema_settings.no_echo = 1;
    schema_settings.output = fopen(path.c_str(), "w");
    ASSERT_EQ(stmt_reset(), 0);
    ASSERT_EQ(stmt_append(text), 0);
    EXPECT_EQ(stmt_flush(style), 0);
    // Completes the file and clears output, so the second flush has only the tape to go to.
    ASSERT_EQ(schema_output_finish(), 0);
    hooks.tape_pieces.clear();
    schema_settings.tape_mode = 1;
    // No reset or append comes before this flush: the comparison relies on stmt_flush leaving the
    // statement in the buffer.
    EXPECT_EQ(stmt_flush(style), 0);
    schema_settings.tape_mode = 0;
    EXPECT_EQ(tape_text(), tqtest::TempDir::read(path)) << style;
  }
}

// schema_to_file takes precedence over tape_mode: with both set the text goes to the output stream
// and the hook is not called.
TEST_F(PutText, TapeModeWithSchemaFileWritesTheFileNotTheTape) {
  tqtest::TempDir dir;
  std::string path = (dir / "schema.sql").string();
  schema_settings.tape_mode = 1;
  schema_settings.schema_to_file = 1;
  schema_settings.no_echo = 1;
  schema_settings.output = fopen(path.c_str(), "w");
  EXPECT_EQ(put_text("grant dba to u;\n"), 0);
  EXPECT_EQ(schema_output_finish(), 0);
  EXPECT_TRUE(hooks.tape_pieces.empty());
  EXPECT_EQ(tqtest::TempDir::read(path), "grant dba to u;\n");
}

TEST_F(PutText, AFailingTapeHookStopsThePieceBeforeTheStreams) {
  tqtest::TempDir dir;
  std::string path = (dir / "log").string();
  schema_settings.tape_mode = 1;
  // Echo and copy are both on, so text that got past the failing hook would show up in one of
  // them.
  schema_settings.no_echo = 0;
  schema_settings.copy = fopen(path.c_str(), "w");
  hooks.tape_result = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(put_text("lost"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  fclose(schema_settings.copy);
  schema_settings.copy = nullptr;
  EXPECT_EQ(tqtest::TempDir::read(path), "");
  // The recorder keeps a piece even when it reports failure, so this shows that the hook did run.
  EXPECT_EQ(tape_text(), "lost");
}

// A full disk: an unbuffered stream fails on the write itself.
TEST_F(PutText, AFullDiskFailsTheWriteAndIsCounted) {
  FILE* full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // /dev/full opens normally but refuses each write with ENOSPC. setvbuf has to run before any
  // other use of the stream.
  setvbuf(full, nullptr, _IONBF, 0);
  schema_settings.output = full;
  schema_settings.no_echo = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(put_text("create table t;\n"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // stops before the echo
  EXPECT_EQ(schema_settings.write_errors, 1);
  EXPECT_EQ(put_text("more"), -1);
  EXPECT_EQ(schema_settings.write_errors, 2);
  testing::internal::CaptureStderr();
  // Both failures were already returned to the caller, yet the finish still gives -1 and writes a
  // message to stderr.
  EXPECT_EQ(schema_output_finish(), -1);
  EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
}

// A buffered stream takes the text and fails only when flushed: the end of
// the run still finds the loss.
TEST_F(PutText, AFullDiskFoundWhenTheBufferedOutputIsFlushed) {
  schema_settings.output = fopen("/dev/full", "w");
  ASSERT_NE(schema_settings.output, nullptr);
  schema_settings.no_echo = 1;
  // The 16 bytes fit in the stdio buffer, so nothing reaches the device yet and the call succeeds.
  EXPECT_EQ(put_text("create table t;\n"), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(schema_output_finish(), -1);
  EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
  EXPECT_GE(schema_settings.write_errors, 1);
  // The pointer is cleared even when the finish fails, so nothing later can write to a finished
  // stream.
  EXPECT_EQ(schema_settings.output, nullptr);
}

TEST_F(PutText, AFullCopyStreamIsCountedAfterTheOutputWasWritten) {
  tqtest::TempDir dir;
  std::string path = (dir / "schema.sql").string();
  schema_settings.output = fopen(path.c_str(), "w");
  schema_settings.no_echo = 1;
  FILE* full = fopen("/dev/full", "w");
  setvbuf(full, nullptr, _IONBF, 0);
  schema_settings.copy = full;
  EXPECT_EQ(put_text("abc"), -1);
  EXPECT_EQ(schema_settings.write_errors, 1);
  // Detached before the finish, whose -1 must then come from the error count, as the output file
  // itself took its text.
  schema_settings.copy = nullptr;
  fclose(full);
  testing::internal::CaptureStderr();
  EXPECT_EQ(schema_output_finish(), -1);  // the run lost a write
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(tqtest::TempDir::read(path), "abc");
}

TEST_F(PutText, StandardOutputAsTheOutputIsFlushedNotClosed) {
  schema_settings.output = stdout;
  schema_settings.no_echo = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(put_text("x"), 0);
  EXPECT_EQ(schema_output_finish(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "x");
  // The pointer stays because stdout was not closed; later tests in the process still capture it.
  EXPECT_EQ(schema_settings.output, stdout);
}

TEST_F(PutText, SettingsStartWithEchoOff) {
  EXPECT_EQ(schema_settings.no_echo, 1);
  EXPECT_EQ(schema_settings.output, nullptr);
  EXPECT_EQ(schema_settings.copy, nullptr);
  EXPECT_EQ(schema_settings.tape_mode, 0);
  EXPECT_EQ(schema_settings.write_errors, 0);
}

}  // namespace
