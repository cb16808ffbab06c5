// The exact schema tqddl writes for the fixture database, on both server
// kinds and with -ss, and the round trip: the schema run into an empty
// database and printed again is byte-identical.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "server/catalog_schema.h"
#include "tests/tqddl/ddl_run.h"

namespace tqddl_test {
namespace {

class SchemaGolden : public DdlRun {
 protected:
  // Stores the rows of the fixture's catalog tables in the reverse order
  // (as deletes and new inserts would leave them): the server hands rows
  // out in another order wherever a query does not say which.  The users
  // and role grants keep theirs: their rows come in the order the rights
  // were granted, which no column records.
  void reverse_catalog_storage() {
    ASSERT_EQ(session_->execute("database fixture").sqlcode, 0);
    tqs::Db& db = session_->db();
    for (const tqs::CatalogTable& t : tqs::catalog_tables()) {
      std::string name = tqs::sq_ident(t.name);
      if (name == "\"sysusers\"" || name == "\"sysroleauth\"") continue;
      db.exec("CREATE TEMP TABLE reversed AS SELECT * FROM " + name + " ORDER BY rowid DESC");
      db.exec("DELETE FROM " + name);
      db.exec("INSERT INTO " + name + " SELECT * FROM reversed ORDER BY rowid");
      db.exec("DROP TABLE reversed");
    }
    session_->execute("close database");
  }
};

TEST_F(SchemaGolden, FullServer) {
  run_result r = run({"-q", "-d", "fixture"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  expect_golden("fixture_full.sql", r.schema);
}

TEST_F(SchemaGolden, FullServerWithServerSyntax) {
  run_result r = run({"-q", "-d", "fixture", "-ss"});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_golden("fixture_full_ss.sql", r.schema);
}

TEST_F(SchemaGolden, Distributions) {
  run_result r = run({"-q", "-d", "fixture", "-hd", "all"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The build date varies: it is the line after the column line.
  std::string text = r.schema;
  for (size_t at = text.find("Constructed on "); at != std::string::npos;
       at = text.find("Constructed on ", at + 1)) {
    size_t end = text.find('\n', at);
    text.replace(at, end - at, "Constructed on DATE");
  }
  expect_golden("fixture_distributions.txt", text);
}

TEST_F(SchemaGolden, StandardServer) {
  rebuild_standard();
  run_result r = run({"-q", "-d", "fixture"});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_golden("fixture_standard.sql", r.schema);
  run_result ss = run({"-q", "-d", "fixture", "-ss"});
  ASSERT_EQ(ss.status, 0) << ss.out;
  expect_golden("fixture_standard_ss.sql", ss.schema);
}

// Grants, columns, constraints, indexes, synonyms, procedures and triggers
// come out in the order of their keys, not in the order rows are stored.
TEST_F(SchemaGolden, TheCatalogsStorageOrderLeavesTheSchemaAsItIs) {
  reverse_catalog_storage();
  run_result r = run({"-q", "-d", "fixture"});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_golden("fixture_full.sql", r.schema);
  run_result ss = run({"-q", "-d", "fixture", "-ss"});
  ASSERT_EQ(ss.status, 0) << ss.out;
  expect_golden("fixture_full_ss.sql", ss.schema);
  rebuild_standard();
  reverse_catalog_storage();
  run_result standard = run({"-q", "-d", "fixture", "-ss"});
  ASSERT_EQ(standard.status, 0) << standard.out;
  expect_golden("fixture_standard_ss.sql", standard.schema);
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The schema run into an empty database and printed again holds the same
// statements (the catalog may hand rows out in another order: the copy's
// tables get other ids), and from then on the print is byte-identical.
TEST_F(SchemaGolden, RoundTripReproducesTheSchema) {
  for (const char* option : {"", "-ss"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> args = {"-q", "-d", "fixture"};
    if (*option) args.push_back(option);
    run_result first = run(args);
    ASSERT_EQ(first.status, 0) << first.out;
    replay_into("copy1", first.schema);
    args[2] = "copy1";
    run_result second = run(args);
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(sorted_lines(second.schema), sorted_lines(first.schema));
    replay_into("copy2", second.schema);
    args[2] = "copy2";
    run_result third = run(args);
    ASSERT_EQ(third.status, 0) << third.out;
    EXPECT_EQ(third.schema, second.schema);
    session_->execute("drop database copy1");
    session_->execute("drop database copy2");
  }
}

}  // namespace
}  // namespace tqddl_test
