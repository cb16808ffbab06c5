// The texts that a reader scans back or recognises by their characters: the
// export's header comments, tape volume header and markers, the answers to
// the stop questions, and the usage and banner texts printed verbatim.
// Each test writes a text the way the writer does and reads it back the way
// the reader does, using the installed catalog.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "data/msg/tests/iem_reader.h"

namespace {

// Texts as a program holds them after loading: without the stored newline.
class ToolTexts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"tooltext.iem", "tqbulk.iem", "sql.iem"}) {
      const std::string path =
          (std::filesystem::path(TQ_DIST_DIR) / "msg/en_us/0333" / name).string();
      tqmsgtest::IemCatalog cat;
      std::string error;
      ASSERT_TRUE(tqmsgtest::read_iem_file(path, cat, error)) << error;
      for (const auto& e : cat.entries) {
        texts()[e.number] = e.text.substr(0, e.text.size() - 1);
      }
    }
  }
  static std::map<int32_t, std::string>& texts() {
    static std::map<int32_t, std::string> m;
    return m;
  }
  static const std::string& text(int32_t n) {
    auto it = texts().find(n);
    static const std::string none;
    EXPECT_NE(it, texts().end()) << "message " << n << " missing";
    return it == texts().end() ? none : it->second;
  }
  // The schema reader drops trailing white space before it classifies.
  static std::string trimmed(const std::string& s) {
    size_t end = s.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? "" : s.substr(0, end + 1);
  }
};

TEST_F(ToolTexts, TableHeaderScansBackToItsFourValues) {
  const std::string& t = text(19112);
  ASSERT_GE(t.size(), 12u);
  EXPECT_EQ(t[0], '{');
  EXPECT_EQ(t[2], 'T');
  EXPECT_LT(t.find("%s"), 11u) << "the name must end before the 12th character";
  EXPECT_EQ(t.compare(11, 10, "row size ="), 0) << t;
  EXPECT_EQ(t.find_first_of("(\"'"), std::string::npos) << "the table layout would break it";
  EXPECT_EQ(t.back(), '\n');
  EXPECT_EQ(trimmed(t).back(), '}');

  char line[512];
  std::snprintf(line, sizeof line, t.c_str(), "\"alice\".orders", 120, 7, 36);
  char name[512] = "";
  int rowsize = 0, ncols = 0, idxsize = 0;
  ASSERT_EQ(std::sscanf(line, t.c_str(), name, &rowsize, &ncols, &idxsize), 4) << line;
  EXPECT_STREQ(name, "\"alice\".orders");
  EXPECT_EQ(rowsize, 120);
  EXPECT_EQ(ncols, 7);
  EXPECT_EQ(idxsize, 36);

  // A delimited name with a blank converts alone; the reader then scans the
  // rest from "row size =" with the text's tail.
  std::snprintf(line, sizeof line, t.c_str(), "\"bob\".\"my table\"", 64, 2, 0);
  ASSERT_EQ(std::sscanf(line, t.c_str(), name, &rowsize, &ncols, &idxsize), 1);
  const char* rest = std::strstr(line, "row size =");
  ASSERT_NE(rest, nullptr);
  ASSERT_EQ(std::sscanf(rest, t.c_str() + 11, &rowsize, &ncols, &idxsize), 3);
  EXPECT_EQ(rowsize, 64);
  EXPECT_EQ(ncols, 2);
  EXPECT_EQ(std::string(line).find(" row size ="),
            std::string(line).find("\"my table\"") + std::strlen("\"my table\""));
}

TEST_F(ToolTexts, UnloadCommentScansBackToFileAndRows) {
  const std::string& t = text(19113);
  ASSERT_GE(t.size(), 24u);
  EXPECT_EQ(t[0], '{');
  EXPECT_EQ(t[2], 'u');
  EXPECT_EQ(t.compare(21, 2, "%s"), 0) << "the file name starts at the 22nd character";
  EXPECT_EQ(t.compare(23, 20, " number of rows = %d"), 0) << t;
  EXPECT_EQ(t.find_first_of("(\"'"), std::string::npos);
  EXPECT_EQ(trimmed(t).back(), '}');

  char line[512];
  std::snprintf(line, sizeof line, t.c_str(), "order00105.unl", 4711);
  char file[512] = "";
  int rows = 0;
  ASSERT_EQ(std::sscanf(line, t.c_str(), file, &rows), 2) << line;
  EXPECT_STREQ(file, "order00105.unl");
  EXPECT_EQ(rows, 4711);
  // With delimited names the reader takes the name from the 22nd character.
  EXPECT_EQ(std::strncmp(line + 21, "order00105.unl number of rows = ", 32), 0) << line;
  int again = 0;
  ASSERT_EQ(std::sscanf(std::strstr(line, "number of rows ="), "number of rows = %d ", &again), 1);
  EXPECT_EQ(again, 4711);
}

TEST_F(ToolTexts, DatabaseHeaderScansBackToNameAndDelimiter) {
  const std::string& t = text(19114);
  EXPECT_EQ(t[0], '{');
  EXPECT_EQ(t[2], 'D');
  EXPECT_EQ(t.back(), '\n');
  EXPECT_EQ(trimmed(t).back(), '}');
  char line[512];
  std::snprintf(line, sizeof line, t.c_str(), "stores@srv1", '|');
  char name[512] = "";
  char delim = 0;
  ASSERT_EQ(std::sscanf(line, t.c_str(), name, &delim), 2) << line;
  EXPECT_STREQ(name, "stores@srv1");
  EXPECT_EQ(delim, '|');
}

TEST_F(ToolTexts, OpticalCommentIsACompleteCommentWithE) {
  const std::string& t = text(21269);
  EXPECT_EQ(t[0], '{');
  EXPECT_EQ(t[2], 'E');
  EXPECT_EQ(t.back(), '\n');
  EXPECT_EQ(trimmed(t).back(), '}');
  EXPECT_EQ(t.find('%'), std::string::npos);
}

TEST_F(ToolTexts, TapeMarkersAreRecognisedByTheirCharacters) {
  const std::string& begin = text(19134);
  EXPECT_EQ(begin.compare(0, 3, "***"), 0);
  EXPECT_GT(trimmed(begin).size(), 4u);
  EXPECT_EQ(trimmed(begin).substr(trimmed(begin).size() - 3), "***");
  EXPECT_EQ(begin.back(), '\n') << "the rows must start on their own line";

  const std::string& end = text(19135);
  EXPECT_EQ(end[0], '*');
  EXPECT_EQ(end.back(), '\n');

  // The end-of-export texts are compared whole with a statement from which
  // trailing white space was cut, and must look like a finished statement.
  for (int32_t n : {19123, 19124}) {
    const std::string& t = text(n);
    EXPECT_EQ(t, trimmed(t)) << n;
    EXPECT_EQ(t.front(), '{') << n;
    EXPECT_EQ(t.back(), '}') << n;
    EXPECT_EQ(std::strchr("DTuEe", t[2]), nullptr) << n << ": would classify as a header";
    EXPECT_EQ(t.find('%'), std::string::npos) << n;
  }
  EXPECT_NE(text(19123), text(19124));
}

TEST_F(ToolTexts, VolumeHeaderScansBackToItsFiveValues) {
  const std::string& t = text(19118);
  ASSERT_FALSE(t.empty());
  EXPECT_NE(t[0], ' ') << "a leading blank marks a separate schema file";
  EXPECT_EQ(t.back(), '\n');
  char line[300];
  const int n = std::snprintf(line, sizeof line, t.c_str(), "stores@srv1", 3, '|', 65536, 10485760);
  EXPECT_LE(n, 255 - 99 + 11) << "a 99-character name must still fit 255 bytes";
  char name[300] = "";
  int volume = 0, block = 0, tape = 0;
  char delim = 0;
  ASSERT_EQ(std::sscanf(line, t.c_str(), name, &volume, &delim, &block, &tape), 5) << line;
  EXPECT_STREQ(name, "stores@srv1");
  EXPECT_EQ(volume, 3);
  EXPECT_EQ(delim, '|');
  EXPECT_EQ(block, 65536);
  EXPECT_EQ(tape, 10485760);
  EXPECT_EQ(std::string(line).find('\n'), std::string(line).size() - 1);
}

TEST_F(ToolTexts, StopAnswersAreTheFirstTwoCharacters) {
  for (int32_t n : {21203, 16235}) {
    const std::string& t = text(n);
    ASSERT_GE(t.size(), 2u) << n;
    EXPECT_NE(t[0], ' ');
    EXPECT_NE(t[1], ' ');
  }
}

TEST_F(ToolTexts, VerbatimTextsHoldNoConversions) {
  // Usage lines are printed as they stand and each ends its own line.
  const int32_t usage[] = {19015, 19025, 21284, 19026, 19027, 19028, 21280, 19029, 19030,
                           21295, 21296, 21276, 21277, 19031, 19032, 19033, 19034, 21281,
                           21282, 21283, 19098, 19099, 19100, 19101, 19105, 19106, 19107,
                           19108, 19109, 19110, 16220, 16221, 16222, 16223, 16224, 16225,
                           16226, 16227, 16228, 16229, 16251, 16255, 16256};
  for (int32_t n : usage) {
    const std::string& t = text(n);
    EXPECT_EQ(t.find('%'), std::string::npos) << n;
    EXPECT_FALSE(t.empty()) << n;
    if (!t.empty()) {
      EXPECT_EQ(t.back(), '\n') << n;
    }
  }
  // Banner titles stand left-aligned in 30 columns.
  for (int32_t n : {21217, 21218}) {
    EXPECT_LE(text(n).size(), 30u) << n;
    EXPECT_EQ(text(n).find_first_of("%\n"), std::string::npos) << n;
  }
  // Texts that another text embeds as an argument, cut at their first line.
  for (int32_t n : {42305, -272, 19166, 19163}) {
    EXPECT_EQ(text(n).find_first_of("%\n"), std::string::npos) << n;
  }
}

}  // namespace
