// The SQLSTATE map file reader: header, record count against the bytes
// there are, order, and the search.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sql/sql_alloc.h"
#include "sql/sqlstate_map.h"

namespace {

// Most significant byte first; the cast keeps the low eight bits of each shift. For example, -1803
// becomes FF FF F8 F5.
void put32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift);
}

// The count goes into the header as given, independent of the records, so that tests can make the
// two disagree. A record takes 13 bytes: two 32-bit numbers and five characters without a NUL.
// Diagnostic numbers run from 1 in file order.
std::string map_file(uint32_t count, std::initializer_list<std::pair<int, const char*>> records) {
  std::string s = "sqst00";
  put32(s, count);
  int diag = 1;
  for (auto& r : records) {
    put32(s, static_cast<uint32_t>(r.first));
    put32(s, static_cast<uint32_t>(diag++));
    s += std::string(r.second, 5);
  }
  return s;
}

// table and count must stay declared before status: members are initialised in that order, and the
// parse that sets status writes through pointers to both. The destructor frees the table, so a
// copy would free it twice.
struct Parsed {
  sqlstate_entry* table = nullptr;
  int count = 0;
  int status;
  explicit Parsed(const std::string& bytes)
      : status(sqlstate_map_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                  &table, &count)) {}
  ~Parsed() { sql_mem_free(table); }
};

TEST(MapParse, ReadsRecordsInOrder) {
  Parsed p(map_file(3, {{100, "02000"}, {0, "00000"}, {-1803, "08003"}}));
  ASSERT_EQ(p.status, 0);
  ASSERT_EQ(p.count, 3);
  EXPECT_EQ(p.table[2].sqlcode, -1803);
  EXPECT_STREQ(p.table[2].sqlstate, "08003");
  EXPECT_EQ(p.table[2].diag_number, 3);
  EXPECT_EQ(sqlstate_map_search(p.table, p.count, -1803), 2);
  EXPECT_EQ(sqlstate_map_search(p.table, p.count, 100), 0);
  EXPECT_EQ(sqlstate_map_search(p.table, p.count, -1), -1);
}

// Two whole records are kept; the two stray bytes after them are too few for a third.
TEST(MapParse, ACountBeyondTheBytesReadsWhatIsThere) {
  Parsed p(map_file(1000000, {{100, "02000"}, {0, "00000"}}) + "\x01\x02");
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(p.count, 2);
}

TEST(MapParse, AShortCountIgnoresTheRest) {
  Parsed p(map_file(1, {{100, "02000"}, {0, "00000"}}));
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(p.count, 1);
}

TEST(MapParse, RecordsOutOfOrderAreStillFound) {
  // The parser sorts by descending sqlcode, so 7 moves from second place to index 0.
  Parsed p(map_file(3, {{-5, "QM001"}, {7, "01000"}, {0, "00000"}}));
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(p.table[0].sqlcode, 7);
  EXPECT_GE(sqlstate_map_search(p.table, p.count, -5), 0);
  EXPECT_GE(sqlstate_map_search(p.table, p.count, 0), 0);
}

TEST(MapParse, BadHeadersAreMinus498) {
  for (const std::string& bytes :
       {std::string("sqst01") + std::string(4, '\0'), std::string("sqst0"), std::string(),
        std::string("sqst00\xff\xff\xff\xff", 10)}) {
    Parsed p(bytes);
    EXPECT_EQ(p.status, SQLSTATE_E_HEADER);
    EXPECT_EQ(p.table, nullptr);
  }
}

TEST(MapParse, NoMemoryIsMinus406) {
  sql_alloc_fail_at(1);
  Parsed p(map_file(1, {{100, "02000"}}));
  // Turns the forced failure off again before later tests allocate.
  sql_alloc_fail_at(0);
  EXPECT_EQ(p.status, SQLSTATE_E_NOMEM);
}

TEST(MapFile, TheInstalledMapLoadsAndIsSorted) {
  ASSERT_EQ(sqlstate_map_load(), 0);
  const sqlstate_entry* e = sqlstate_map_find(100);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->sqlstate, "02000");
  EXPECT_EQ(sqlstate_map_find(-31999), nullptr);
}

}  // namespace
