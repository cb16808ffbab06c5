// Requests and replies between a UTF-8 client and a Latin-1 database:
// statement text converted on the way out, error texts and column names
// converted on the way in (the name offsets rebuilt), and PREPARE text that
// holds no character of the client locale; and the DBAPICODE translation
// that takes the place of the conversion.
#include <gtest/gtest.h>

#include <string>

#include "sql/conn.h"
#include "sql/dbapicode.h"
#include "sql/fetch_row.h"
#include "sql/sqlda.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sqlca.h"
#include "sql/sqli_messages.h"
#include "sql/sqli_stream.h"
#include "sql/stmt.h"
#include "tests/sql/memory_peer.h"
#include "tests/support/install_tree.h"
#include "tests/support/scoped_env.h"

using sqltest::be16;
using sqltest::be32;
using sqltest::MemoryPeer;

namespace {

const std::string kNul(1, '\0');

struct CodesetTest : ::testing::Test {
  tqtest::ScopedEnv env;
  MemoryPeer peer;
  sql_runtime* rt = nullptr;
  void start(const char* client, const char* db) {
    env.set("CLIENT_LOCALE", client).set("DB_LOCALE", db);
    rt = sqltest::runtime_over(peer);
    ASSERT_NE(rt, nullptr);
  }
};

}  // namespace

TEST_F(CodesetTest, PrepareRefusesBytesThatAreNoCharacter) {
  start("en_US.utf8", "en_US.utf8");
  EXPECT_EQ(sqli_send_prepare("select '\xff' from t", rt), -1);
  EXPECT_EQ(sqlca.sqlcode, -202);
  sql_clear_sqlca(rt);
  ASSERT_EQ(sqli_send_prepare("select '\xc3\xa9' from t where a = ?", rt), 0);
  ASSERT_EQ(sqli_flush(rt->current->stream), 0);
  std::string text = "select '\xc3\xa9' from t where a = ?";
  EXPECT_EQ(peer.all_sent(), be16(2) + be16(1) + be16(30) + text);
}

TEST_F(CodesetTest, TextGoesOutInTheServerCodeSet) {
  start("en_US.utf8", "en_US.8859-1");
  char text[] = "select '\xc3\xa9t\xc3\xa9'";  // 14 bytes, 12 once converted
  char* pieces[] = {text, nullptr};
  ASSERT_EQ(sqli_send_text(pieces, 0, rt), 0);
  ASSERT_EQ(sqli_flush(rt->current->stream), 0);
  EXPECT_EQ(peer.all_sent(), be16(1) + be16(0) + be16(12) + "select '\xe9t\xe9'");
}

TEST_F(CodesetTest, ErrorTextAndColumnNamesComeInTheClientCodeSet) {
  start("en_US.utf8", "en_US.8859-1");
  // Names "\xe9" and "ab" (Latin-1), each with its terminator: 5 bytes.
  std::string reply = be16(8) + be16(2) + be16(1) + be32(0) + be16(4) + be16(2) + be16(5) +  //
                      be16(0) + be16(0) + be16(1) + be16(2) +                                //
                      be16(2) + be16(2) + be16(1) + be16(2) +                                //
                      "\xe9" + kNul + "ab" + kNul + kNul +                                   //
                      be16(13) + be16(-206) + be16(-111) + be16(0) + be16(3) + "t\xe9t" + kNul +
                      be16(12);
  peer.reply(reply);
  sql_stmt record{};
  sql_stmt_init(&record);
  sqli_read_reply(&record, 0, rt);
  EXPECT_EQ(sqlca.sqlcode, -206);
  EXPECT_EQ(std::string(sqlca.sqlerrm), "t\xc3\xa9t");
  ASSERT_EQ(record.column_count, 2);
  EXPECT_EQ(record.columns[0].name_offset, 0);
  EXPECT_EQ(record.columns[1].name_offset, 3);
  EXPECT_EQ(std::string(record.names + record.columns[0].name_offset), "\xc3\xa9");
  EXPECT_EQ(std::string(record.names + record.columns[1].name_offset), "ab");
  sql_mem_free(record.columns);
  sql_mem_free(record.names);
  sql_mem_free(record.fetch_buffer);
}

namespace {
unsigned char upper(int b) { return static_cast<unsigned char>(b >= 'a' && b <= 'z' ? b - 32 : b); }
unsigned char plus_one(int b) { return static_cast<unsigned char>(b + 1); }
}  // namespace

TEST(DbapicodeMessages, TextIsTranslatedOutAndNamesIn) {
  tqtest::TempInstallTree tree;
  std::string table = "crtc00";
  for (int b = 0; b < 256; b++) table += static_cast<char>(upper(b));
  for (int b = 0; b < 256; b++) table += static_cast<char>(plus_one(b));
  tree.write("msg/en_us/0333/upper.tbl", table);
  tqtest::ScopedEnv env("DBAPICODE", "upper.tbl");
  MemoryPeer peer;
  sql_runtime* rt = sqltest::runtime_over(peer);
  ASSERT_NE(rt, nullptr);
  dbapicode_install();
  ASSERT_TRUE(sql_translation_on());
  char text[] = "abc";
  char* pieces[] = {text, nullptr};
  ASSERT_EQ(sqli_send_text(pieces, 0, rt), 0);
  peer.reply(be16(8) + be16(2) + be16(1) + be32(0) + be16(4) + be16(1) + be16(3) +  //
             be16(0) + be16(0) + be16(2) + be16(4) + "id" + kNul + kNul + be16(12));
  sql_stmt record{};
  sql_stmt_init(&record);
  sqli_read_reply(&record, 0, rt);
  EXPECT_EQ(sqlca.sqlcode, 0);
  EXPECT_EQ(peer.all_sent(), be16(1) + be16(0) + be16(3) + "bcd" + kNul + be16(12));
  ASSERT_NE(record.translated_names, nullptr);
  EXPECT_STREQ(record.names, "id");
  EXPECT_STREQ(record.translated_names, "ID");
  sql_mem_free(record.columns);
  sql_mem_free(record.names);
  sql_mem_free(record.translated_names);
  sql_mem_free(record.fetch_buffer);
}

// A cut of converted text is judged by the converted length: a value that
// fits after conversion is whole, one that does not is flagged.
TEST_F(CodesetTest, ACutOfConvertedTextIsJudgedAfterConversion) {
  start("en_US.utf8", "en_US.8859-1");
  for (int type : {SQL_VARCHAR, SQL_CHAR}) {
    sql_column_desc col{0, 0, static_cast<short>(type),
                        static_cast<short>(type == SQL_CHAR ? 2 : 4), 1};
    std::string row =
        type == SQL_CHAR ? std::string("\xe9\xe9") : std::string("\x02\xe9\xe9\0\0", 5);
    sql_stmt record{};
    sql_stmt_init(&record);
    record.columns = &col;
    record.column_count = 1;
    record.tuple_size = static_cast<short>(row.size());
    record.fetch_buffer = row.data();
    record.current_row = row.data();
    for (int room : {5, 4}) {
      char out[8] = {};
      short ind = 9;
      sqlvar var{};
      var.type = SQL_HOST_CHAR;
      var.length = static_cast<short>(room);
      var.data = out;
      var.indicator = &ind;
      sql_clear_sqlca(rt);
      ASSERT_EQ(sql_row_to_hosts(&record, 1, &var, nullptr, 0, 0, 0, 0, rt), 0)
          << type << " " << room;
      if (room == 5) {
        EXPECT_EQ(ind, 0) << type;
        EXPECT_EQ(std::string(out), "\xc3\xa9\xc3\xa9") << type;
        EXPECT_EQ(sqlca.sqlwarn[1], ' ') << type;
      } else {
        EXPECT_GT(ind, 0) << type;
        EXPECT_EQ(sqlca.sqlwarn[1], 'W') << type;
      }
    }
  }
}

// The bind values message with CHAR values that grow on conversion, sent
// through send buffers of every size from 2 bytes up, so that the converted
// text is split at every place across the flushes: the bytes are the same
// as through one large buffer, message after message, from typed values
// and from host variables.
TEST_F(CodesetTest, BindValuesConvertedOnceAndSplitAtEveryPlace) {
  start("en_US.819", "en_US.utf8");
  typed_value values[3];
  value_init(&values[0], SQL_CHAR);
  values[0].indicator = 0;
  values[0].v.text.ptr =
      "\xe9t\xe9 \xfc"
      "ber";
  values[0].v.text.len = 8;
  value_init(&values[1], SQL_INTEGER);
  values[1].indicator = 0;
  values[1].v.integer = 7;
  value_init(&values[2], SQL_VARCHAR);
  values[2].indicator = 0;
  values[2].v.text.ptr = "caf\xe9";
  values[2].v.text.len = 4;
  char host_text[] = "Z\xfcrich";
  sqlvar hosts[1] = {};
  hosts[0].type = SQL_HOST_CHAR;
  hosts[0].data = host_text;
  sql_host_list list = {1, hosts};
  const std::string expected = be16(5) + be16(3) +                       //
                               be16(0) + be16(0) + be16(0) + be16(11) +  //
                               "\xc3\xa9t\xc3\xa9 \xc3\xbc"
                               "ber" +
                               kNul +                                                     //
                               be16(2) + be16(0) + be16(0) + be32(7) +                    //
                               be16(13) + be16(0) + be16(0) + be16(5) + "caf\xc3\xa9" +   //
                               kNul +                                                     //
                               be16(5) + be16(1) +                                        //
                               be16(0) + be16(0) + be16(0) + be16(7) + "Z\xc3\xbcrich" +  //
                               kNul;
  for (int capacity = 2; capacity <= static_cast<int>(expected.size()) + 2; capacity++) {
    peer.capacity = capacity;
    ASSERT_EQ(sqli_flush(rt->current->stream), 0);  // the next buffers hold capacity bytes
    peer.sends.clear();
    ASSERT_EQ(sqli_send_bind(SQ_BIND, nullptr, values, 3, rt), 0) << capacity;
    ASSERT_EQ(sqli_send_bind(SQ_BIND, &list, nullptr, 0, rt), 0) << capacity;
    ASSERT_EQ(sqli_flush(rt->current->stream), 0);
    EXPECT_EQ(peer.all_sent(), expected) << capacity;
    for (const std::string& send : peer.sends)
      EXPECT_LE(send.size(), static_cast<size_t>(capacity)) << capacity;
  }
}

// A value that does not convert fails the message before any of it is
// written, whichever value it is.
TEST_F(CodesetTest, BindValueThatDoesNotConvertSendsNothing) {
  start("en_US.utf8", "en_US.8859-1");
  typed_value values[2];
  value_init(&values[0], SQL_CHAR);
  values[0].indicator = 0;
  values[0].v.text.ptr = "ok";
  values[0].v.text.len = 2;
  value_init(&values[1], SQL_CHAR);
  values[1].indicator = 0;
  values[1].v.text.ptr = "\xff\xfe";
  values[1].v.text.len = 2;
  ASSERT_EQ(sqli_flush(rt->current->stream), 0);
  peer.sends.clear();
  EXPECT_EQ(sqli_send_bind(SQ_BIND, nullptr, values, 2, rt), -1);
  EXPECT_LT(sqlca.sqlcode, 0);
  ASSERT_EQ(sqli_flush(rt->current->stream), 0);
  EXPECT_EQ(peer.all_sent(), "");
  sql_clear_sqlca(rt);
  ASSERT_EQ(sqli_send_bind(SQ_BIND, nullptr, values, 1, rt), 0);
  ASSERT_EQ(sqli_flush(rt->current->stream), 0);
  EXPECT_EQ(peer.all_sent(), be16(5) + be16(1) + be16(0) + be16(0) + be16(0) + be16(2) + "ok");
}
