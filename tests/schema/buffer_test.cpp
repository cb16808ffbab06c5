// grow_buffer and the statement buffer: growth in steps, the limits, and
// out-of-memory failures that leave the old buffer as it was.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "schema/grow_buffer.h"
#include "schema/stmt_buffer.h"
#include "tests/support/alloc_failure.h"

namespace {

// Every reallocation of grow_buffer fails from here on, until
// realloc_restored().
void realloc_fails() {
  // The budget is zero before budget_realloc goes in, so the first call through the hook already
  // fails. realloc_restored() undoes the two steps in the opposite order.
  tqtest::alloc_budget_set(0);
  grow_buffer_set_realloc(tqtest::budget_realloc);
}
// Both settings outlive the test that made them, so this must run before the test ends. Between
// the two calls the tests use EXPECT and not ASSERT: a failed ASSERT returns at once and would
// leave the failing realloc in place for the tests after it.
void realloc_restored() {
  grow_buffer_set_realloc(nullptr);
  tqtest::alloc_budget_set(-1);
}

// result is 1 when the buffer grew and 0 when it was large enough already. new_capacity is the old
// capacity plus the fewest whole steps that cover needed.
struct GrowCase {
  int capacity;
  int needed;
  int step;
  int result;
  int new_capacity;
};

// Steps are counted from the old capacity, not from zero: 100 with 101 needed and a step of 256
// gives 356, not 512. From 1024 to 5000 the shortfall is 3976, so four steps of 1024 are added and
// the result is 5120.
TEST(GrowBuffer, GrowsInWholeStepsOnlyWhenNeeded) {
  const GrowCase cases[] = {
      {0, 0, 1024, 0, 0},          {1024, 1024, 1024, 0, 1024}, {1024, 10, 1024, 0, 1024},
      {0, 1, 1024, 1, 1024},       {0, 1024, 1024, 1, 1024},    {0, 1025, 1024, 1, 2048},
      {1024, 5000, 1024, 1, 5120}, {100, 101, 256, 1, 356},     {10, 11, 1, 1, 11},
  };
  for (const GrowCase& c : cases) {
    // A capacity of 0 goes with a null pointer, the state of a buffer that was never allocated.
    char* buffer =
        c.capacity ? static_cast<char*>(malloc(static_cast<size_t>(c.capacity))) : nullptr;
    int capacity = c.capacity;
    EXPECT_EQ(grow_buffer(&buffer, c.needed, &capacity, c.step), c.result)
        << c.capacity << " " << c.needed;
    EXPECT_EQ(capacity, c.new_capacity) << c.capacity << " " << c.needed;
    // The row with nothing needed keeps its null pointer and has no byte to write to.
    if (c.new_capacity > 0) {
      ASSERT_NE(buffer, nullptr);
      memset(buffer, 'z', static_cast<size_t>(capacity));  // the whole capacity is writable
    }
    free(buffer);
  }
}

// The text takes 9 characters and its terminator, exactly the 10 bytes asked for. The second
// request is 6250 steps of 16, so the capacity lands on 100000 with nothing over.
TEST(GrowBuffer, KeepsTheContentsWhenItMoves) {
  char* buffer = nullptr;
  int capacity = 0;
  ASSERT_EQ(grow_buffer(&buffer, 10, &capacity, 16), 1);
  strcpy(buffer, "abcdefghi");
  ASSERT_EQ(grow_buffer(&buffer, 100000, &capacity, 16), 1);
  EXPECT_STREQ(buffer, "abcdefghi");
  EXPECT_EQ(capacity, 100000);
  free(buffer);
}

TEST(GrowBuffer, RefusesWhatCannotBeHadAndLeavesTheBufferAlone) {
  struct Bad {
    const char* what;
    int capacity;
    int needed;
    int step;
  } bad[] = {
      {"zero step", 16, 17, 0},
      {"negative step", 16, 17, -5},
      {"past INT_MAX", 16, INT_MAX, 1024},
      {"negative capacity", -1, 17, 16},
  };
  // In the INT_MAX row, 2097152 steps of 1024 on top of 16 would make 2147483664, more than an int
  // holds, so the request must be refused before any memory is asked for.
  for (const Bad& b : bad) {
    char* buffer = static_cast<char*>(malloc(16));
    // The address is compared afterwards, which shows that a refusal neither moved nor replaced
    // the block; the test still owns it and frees it.
    char* before = buffer;
    int capacity = b.capacity;
    testing::internal::CaptureStdout();
    EXPECT_EQ(grow_buffer(&buffer, b.needed, &capacity, b.step), -1) << b.what;
    std::string printed = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the start, so this checks how the message begins.
    EXPECT_EQ(printed.rfind("\n**", 0), 0u) << b.what << ": " << printed;
    EXPECT_EQ(buffer, before) << b.what;
    EXPECT_EQ(capacity, b.capacity) << b.what;
    free(buffer);
  }
}

// Asking for 17 bytes with 16 at hand forces a reallocation, which a request that already fits
// would never reach.
TEST(GrowBuffer, OutOfMemoryIsReportedAndLeavesTheBufferAlone) {
  char* buffer = static_cast<char*>(malloc(16));
  strcpy(buffer, "kept");
  int capacity = 16;
  realloc_fails();
  testing::internal::CaptureStdout();
  EXPECT_EQ(grow_buffer(&buffer, 17, &capacity, 16), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("\n**", 0), 0u);
  realloc_restored();
  EXPECT_STREQ(buffer, "kept");
  EXPECT_EQ(capacity, 16);
  free(buffer);
}

TEST(StmtBuffer, ResetMakesAnEmptyTextOfAtLeast1024Bytes) {
  ASSERT_EQ(stmt_reset(), 0);
  EXPECT_GE(stmt_buffer.capacity, 1024);
  EXPECT_EQ(stmt_buffer.estimate, 0);
  EXPECT_STREQ(stmt_text(), "");
  ASSERT_EQ(stmt_append("abc"), 0);
  ASSERT_EQ(stmt_clear(), 0);
  EXPECT_STREQ(stmt_text(), "");
}

// The pieces add up to 4390 characters, and with one more for each piece the estimate ends at
// 4890, well past a first step of 1024.
TEST(StmtBuffer, AppendsAndGrowsPastManySteps) {
  ASSERT_EQ(stmt_reset(), 0);
  std::string expected;
  for (int i = 0; i < 500; i++) {
    std::string piece = "piece" + std::to_string(i) + " ";
    ASSERT_EQ(stmt_append(piece.c_str()), 0);
    expected += piece;
  }
  EXPECT_EQ(std::string(stmt_text()), expected);
  // The statement buffer is shared by all these tests and may start larger than 1024, so the check
  // is for whole steps and not for one number.
  EXPECT_EQ(stmt_buffer.capacity % 1024, 0);
  EXPECT_GE(stmt_buffer.capacity, stmt_buffer.estimate);
  // Strictly greater, because the terminator needs a byte too.
  EXPECT_GT(stmt_buffer.capacity, static_cast<int>(expected.size()));
  // A reset keeps the memory: the buffer never shrinks.
  int capacity = stmt_buffer.capacity;
  ASSERT_EQ(stmt_reset(), 0);
  EXPECT_EQ(stmt_buffer.capacity, capacity);
}

TEST(StmtBuffer, EstimateCountsEveryPieceWithOneMore) {
  ASSERT_EQ(stmt_reset(), 0);
  ASSERT_EQ(stmt_append("abc"), 0);
  ASSERT_EQ(stmt_append("de"), 0);
  ASSERT_EQ(stmt_append(""), 0);
  // The empty piece still adds one, so the estimate is 8 while the text has 5 characters. It is an
  // upper bound on the bytes needed, not the length of the text.
  EXPECT_EQ(stmt_buffer.estimate, 4 + 3 + 1);
  EXPECT_STREQ(stmt_text(), "abcde");
  ASSERT_EQ(stmt_clear(), 0);
  EXPECT_EQ(stmt_buffer.estimate, 0);
}

TEST(StmtBuffer, OnePieceLargerThanTheBuffer) {
  ASSERT_EQ(stmt_reset(), 0);
  std::string big(5000, 'q');
  ASSERT_EQ(stmt_append(big.c_str()), 0);
  EXPECT_EQ(std::string(stmt_text()), big);
  // The estimate is 5001, which takes five steps of 1024. A buffer that an earlier test left at
  // 5120 is large enough and stays there.
  EXPECT_EQ(stmt_buffer.capacity, 5120);
}

TEST(StmtBuffer, AppendFailureIsReportedAndKeepsTheText) {
  ASSERT_EQ(stmt_reset(), 0);
  ASSERT_EQ(stmt_append("create table t"), 0);
  int capacity = stmt_buffer.capacity;
  // The size follows the current capacity, so the append must grow the buffer however large
  // earlier tests have made it.
  std::string big(static_cast<size_t>(capacity) + 10, 'w');
  realloc_fails();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(stmt_append(big.c_str()), -1);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  realloc_restored();
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(out.empty());
  EXPECT_STREQ(stmt_text(), "create table t");
  EXPECT_EQ(stmt_buffer.capacity, capacity);
}

// A reset that finds memory needs no reallocation and could not fail here, so the buffer is first
// taken back to a null pointer and capacity 0.
TEST(StmtBuffer, FirstResetFailureIsReported) {
  free(stmt_buffer.text);  // as before the first reset, whatever ran before
  stmt_buffer.text = nullptr;
  stmt_buffer.capacity = 0;
  stmt_buffer.estimate = 0;
  realloc_fails();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(stmt_reset(), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
  realloc_restored();
  // With no memory behind it, stmt_text() must still give an empty string.
  EXPECT_STREQ(stmt_text(), "");
}

// An all-blank text shrinks to nothing without running past its start. In the last row the cut
// stops at the tab: only the blank after it goes, and the blanks before it stay.
TEST(StmtBuffer, TrimCutsTrailingBlanksOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"abc   ", "abc"}, {"abc", "abc"}, {"   ", ""}, {"", ""}, {"a b \t ", "a b \t"}};
  for (const auto& c : cases) {
    ASSERT_EQ(stmt_reset(), 0);
    ASSERT_EQ(stmt_append(c.in), 0);
    stmt_trim();
    EXPECT_STREQ(stmt_text(), c.out) << '"' << c.in << '"';
  }
}

}  // namespace
