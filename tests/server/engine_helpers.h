// Test helpers for the engine: a scratch data directory with a session,
// statements that must succeed, and query results as text rows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/engine.h"
#include "tests/support/temp_dir.h"

namespace tqtest {

using TextRows = std::vector<std::vector<std::string>>;

// The rows of a result as text, NULL for a null value.
inline TextRows text_rows(const tqs::Result& r) {
  TextRows out;
  for (const tqs::Row& row : r.rows) {
    std::vector<std::string> line;
    for (const tqs::Value& v : row) line.push_back(v.is_null() ? "NULL" : v.str());
    out.push_back(line);
  }
  return out;
}

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() : store_(dir_.str() + "/data") {
    session_ = std::make_unique<tqs::Session>(store_, "dbo");
  }

  // Runs a statement that must succeed.
  tqs::Result ok(const std::string& sql, const std::vector<tqs::Value>& params = {}) {
    tqs::Result r = session_->execute(sql, params);
    EXPECT_EQ(r.sqlcode, 0) << sql << "\n" << r.message;
    return r;
  }
  // The sqlcode of a statement.
  int code(const std::string& sql, const std::vector<tqs::Value>& params = {}) {
    return session_->execute(sql, params).sqlcode;
  }
  TextRows rows(const std::string& sql, const std::vector<tqs::Value>& params = {}) {
    return text_rows(ok(sql, params));
  }
  // A second session of another user on the same data directory.
  std::unique_ptr<tqs::Session> as(const std::string& user) {
    return std::make_unique<tqs::Session>(store_, user);
  }

  TempDir dir_;
  tqs::ServerStore store_;
  std::unique_ptr<tqs::Session> session_;
};

inline tqs::Value I(long long v) { return tqs::Value::integer(v); }
inline tqs::Value S(const std::string& v) { return tqs::Value::text(v); }

}  // namespace tqtest
