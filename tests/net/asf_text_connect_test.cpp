// The text connect line: when it may be used, the line and open options
// the writer builds, and what the reader makes of lines, including the
// identity record behind ':' and lines without one.
#include "net/asf_text_connect.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Drives asf_text_connect in both directions, along with the eligibility check and the option
// writer that go with it. A Request holds one complete set of inputs, which the tests spoil one
// field at a time; write() turns it into a line, and Out::read() parses a line and owns what the
// reader hands back. The round-trip tests chain the two, while the others feed literal lines or
// compare literal options. The cast here lets literals and null pointers fill the char* fields, so
// nothing may write through them.
char* T(const char* s) { return const_cast<char*>(s); }

// Holds pointers into itself: env refers to pairs and item.detail to open. A copied Request would
// still point at the original's members, so the tests build a new one and pass it by reference.
// The texts are borrowed and not freed.
struct Request {
  asf_conn_params params{};
  asf_open_request open{};
  asf_db_item item{};
  asf_env_pair pairs[1] = {{T("A"), T("1")}};
  asf_env_list env{1, pairs};
  Request() {
    // Eight bytes are the seven letters and their NUL; the seven bytes of "soctcp" below count the
    // same way.
    memcpy(params.service_name, "dbhostd", 8);
    params.client_version = T("7.30");
    params.client_text = T("c");
    params.protocol_text = T("sqli");
    params.auth_kind = ASF_AUTH_USER;
    params.user = T("u");
    params.password = T("pw");
    params.tail.version = 61;
    memcpy(params.tail.protocol_name, "soctcp", 7);
    params.tail.final_word = 1;
    open.open_type = 2;
    open.open_flags = 3;
    open.server_name = T("srv");
    open.database_name = T("db");
    item.kind = ASF_ITEM_OPEN;
    item.detail = &open;
  }
};

struct Out {
  asf_service_block sb{};
  // A value no test expects, so a reader that forgets to store the version shows up; a line
  // without identity must turn it into 0.
  int version = -5;
  asf_conn_params* params = nullptr;
  asf_db_item* item = nullptr;
  asf_env_list* env = nullptr;
  asf_local_record local{};
  asf_data_rep rep{};
  // What the reader allocated belongs to the caller and goes back to the association pool, even
  // when an ASSERT leaves the test early. The local record is held by value, so just its texts are
  // freed.
  ~Out() {
    asf_conn_params_free(ASF_POOL_ASSOC, params);
    asf_db_item_free(ASF_POOL_ASSOC, item);
    asf_env_list_free(ASF_POOL_ASSOC, env);
    asf_local_record_free_texts(ASF_POOL_ASSOC, &local);
  }
  // Places the NUL right behind the counted bytes: "abc" gives length 3 with the NUL at index 3.
  // The bytes stay in buf for the life of the Out. Use one Out per line, because the destructor
  // frees just the pointers stored last.
  int read(std::string line) {
    buf.assign(line.begin(), line.end());
    buf.push_back(0);
    asf_buffer b{};
    b.base = b.data = buf.data();
    b.length = static_cast<unsigned>(line.size());
    return asf_text_connect(&sb, ASF_PDU_READ, &b, &version, &params, &item, &env, &local, &rep);
  }
  // Casts without looking at item->kind, so it suits only lines whose item is an open request.
  // Null means the reader delivered no item.
  asf_open_request* open() { return item ? static_cast<asf_open_request*>(item->detail) : nullptr; }
  std::vector<unsigned char> buf;
};

// Returns the line without its NUL, or "<failed>", which cannot be mistaken for a line because a
// line starts with the service name. On entry b.length is the room available; after a successful
// write it counts the bytes used, NUL included, hence the two uses of b.length - 1. A small room
// forces the overflow paths, and status receives the block's status on success as well.
std::string write(Request& r, asf_local_record* local = nullptr, int* status = nullptr,
                  unsigned room = ASF_TEXT_REQUEST_SIZE) {
  std::vector<unsigned char> out(room);
  asf_buffer b{};
  b.base = b.data = out.data();
  b.length = b.capacity = room;
  asf_service_block sb{};
  int version = 61;
  asf_conn_params* p = &r.params;
  asf_db_item* i = &r.item;
  asf_env_list* e = &r.env;
  int rc = asf_text_connect(&sb, ASF_PDU_WRITE, &b, &version, &p, &i, &e, local, nullptr);
  if (status) *status = sb.status;
  if (rc != 0) return "<failed>";
  EXPECT_EQ(out[b.length - 1], 0);
  return std::string(reinterpret_cast<char*>(out.data()), b.length - 1);
}

TEST(TextEligible, Cases) {
  struct Case {
    const char* what;
    void (*change)(Request&);
    // The expected result reads the other way round from a boolean: 0 means the request may go as
    // text, 1 that it may not.
    int want;
  } cases[] = {
      {"plain request", [](Request&) {}, 0},
      {"service razuvir", [](Request& r) { memcpy(r.params.service_name, "razuvir", 8); }, 0},
      {"other service", [](Request& r) { memcpy(r.params.service_name, "olsoc\0\0", 8); }, 1},
      {"blank in password", [](Request& r) { r.params.password = T("p w"); }, 1},
      {"blank in user", [](Request& r) { r.params.user = T("a b"); }, 1},
      {"'=' in a value", [](Request& r) { r.pairs[0].value = T("x=y"); }, 1},
      {"blank in a name", [](Request& r) { r.pairs[0].name = T("A B"); }, 1},
      {"opaque item", [](Request& r) { r.item.kind = ASF_ITEM_OPAQUE; }, 1},
      // What the reader splits on or takes for something else.
      {"newline in password", [](Request& r) { r.params.password = T("p\nw"); }, 1},
      {"tab in password", [](Request& r) { r.params.password = T("p\tw"); }, 1},
      {"blank in database name", [](Request& r) { r.open.database_name = T("d b"); }, 1},
      {"newline in a value", [](Request& r) { r.pairs[0].value = T("1\nB=2"); }, 1},
      {"'=' in a name", [](Request& r) { r.pairs[0].name = T("A=B"); }, 1},
      {"empty name", [](Request& r) { r.pairs[0].name = T(""); }, 1},
      {"name taken for an option", [](Request& r) { r.pairs[0].name = T("-A"); }, 1},
      {"name taken for the identity", [](Request& r) { r.pairs[0].name = T(":A"); }, 1},
      {"empty user", [](Request& r) { r.params.user = T(""); }, 1},
      {"user taken for an option", [](Request& r) { r.params.user = T("-pw"); }, 1},
      {"version text taken for a password", [](Request& r) { r.params.client_version = T("-px"); },
       1},
      {"empty client text", [](Request& r) { r.params.client_text = T(""); }, 1},
      {"client text taken for the identity", [](Request& r) { r.params.client_text = T(":c"); }, 1},
      {"'=' in the client text", [](Request& r) { r.params.client_text = T("c=1"); }, 1},
      {"control byte in the user", [](Request& r) { r.params.user = T("u\x01"); }, 1},
      {"option text taken for a flag",
       [](Request& r) {
         // In a create request this text follows the database name as a token of its own. The
         // reader takes a token with a '/' there as a flag: "-cnd a/b" comes back with flags 2 and
         // no text, so the value would be lost.
         r.open.open_type = 1;
         r.open.option_text[0] = T("a/b");
       },
       1},
      {"group text taken for a pair", [](Request& r) { r.open.option_text[3] = T("g=1"); }, 1},
      {"type the writer refuses", [](Request& r) { r.open.open_type = 8; }, 1},
      {"empty value", [](Request& r) { r.pairs[0].value = T(""); }, 0},
      {"no password", [](Request& r) { r.params.password = nullptr; }, 0},
      {"password beginning with '-'", [](Request& r) { r.params.password = T("-x:y=z"); }, 0},
  };
  for (const Case& c : cases) {
    // A new Request for each case keeps one change from leaking into the next, so a result of 1
    // comes from that single change.
    Request r;
    c.change(r);
    EXPECT_EQ(asf_text_eligible(&r.params, &r.item, &r.env), c.want) << c.what;
  }
}

TEST(TextWrite, LineWithIdentityReadsBack) {
  Request r;
  asf_local_record local{0, 7, 9, T("h"), T("PC"), T("me"), 100, 200};
  std::string line = write(r, &local);
  // The options follow the four leading fields and the password: -d with the database name, -f
  // with the number format, then the environment pairs. The server name "srv" has no token here,
  // so the check further down that it comes back shows that it travels behind the ':'.
  const std::string head = "dbhostd u -ppw 7.30 c -ddb -fIEEEI A=1 :";
  ASSERT_EQ(line.substr(0, head.size()), head);
  // The identity has to be one unbroken token, since a blank inside it would split it.
  EXPECT_EQ(line.find(' ', head.size()), std::string::npos);

  Out o;
  ASSERT_EQ(o.read(line), 0);
  EXPECT_EQ(o.version, 61);
  // The format token decides this value: -fIEEEI reads as 0, and -fIEEEX, in the test of a line
  // without identity, as 16.
  EXPECT_EQ(o.rep.float_format, 0);
  EXPECT_STREQ(o.params->user, "u");
  EXPECT_STREQ(o.params->password, "pw");
  EXPECT_STREQ(o.params->client_version, "7.30");
  EXPECT_STREQ(o.params->client_text, "c");
  EXPECT_STREQ(o.params->service_name, "dbhostd");
  EXPECT_STREQ(o.params->protocol_text, "sqli");
  EXPECT_EQ(o.params->tail.version, 61);
  EXPECT_STREQ(o.params->tail.protocol_name, "soctcp");
  ASSERT_NE(o.open(), nullptr);
  EXPECT_EQ(o.open()->open_type, 2);
  EXPECT_EQ(o.open()->open_flags, 3);
  EXPECT_STREQ(o.open()->database_name, "db");
  EXPECT_STREQ(o.open()->server_name, "srv");
  ASSERT_NE(o.env, nullptr);
  ASSERT_EQ(o.env->count, 1);
  EXPECT_STREQ(o.env->pairs[0].name, "A");
  EXPECT_STREQ(o.env->pairs[0].value, "1");
  EXPECT_EQ(o.local.thread_id, 7);
  EXPECT_STREQ(o.local.user_name, "me");
}

TEST(TextWrite, NoPasswordLeavesTwoBlanks) {
  Request r;
  r.params.password = nullptr;
  std::string line = write(r);
  // The missing password leaves its place empty between two blanks. The reader skips runs of
  // blanks and knows a password by its leading "-p", so "7.30" is still taken as the version. That
  // is also why a version text such as "-px" is not eligible.
  EXPECT_EQ(line.substr(0, 20), "dbhostd u  7.30 c -d");
  Out o;
  ASSERT_EQ(o.read(line), 0);
  EXPECT_EQ(o.params->password, nullptr);
  EXPECT_STREQ(o.params->client_version, "7.30");
  EXPECT_STREQ(o.params->client_text, "c");
}

// The type picks the first letter and the flags add more options behind it. For type 1 with flag
// 0x800, name "nd" and texts "dir" and "x" the result is "-cnd dir -bx"; without the directory
// text a lone "-" keeps its place. Flag 0x10 turns -g into -gr and adds the third text after the
// fourth, giving "-gr o4 o3". The mapping is not reversible for each type: type 11 is written as
// -p or -d, which the reader takes for types 6 and 2.
TEST(TextWrite, OpenOptionsByType) {
  struct Case {
    short type;
    int flags;
    const char* db;
    const char* t1;
    const char* t2;
    const char* t3;
    const char* t4;
    const char* want;
  } cases[] = {
      {1, 0, "nd", nullptr, nullptr, nullptr, nullptr, "-cnd -"},
      {1, 0x800, "nd", "dir", "x", nullptr, nullptr, "-cnd dir -bx"},
      {1, 0x1000000, "nd", nullptr, nullptr, nullptr, nullptr, "-cnd - -a"},
      {1, 0x80, "nd", nullptr, "lg", nullptr, nullptr, "-cnd - -llg"},
      {2, 4, "db", nullptr, nullptr, nullptr, nullptr, "-ddb -e"},
      {3, 0x80, "db", nullptr, "t", nullptr, nullptr, "-sdb - -lt"},
      {4, 0x40, "db", nullptr, nullptr, nullptr, nullptr, "-ndb -n"},
      {5, 0, "db", nullptr, nullptr, nullptr, nullptr, "-rdb"},
      {6, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "-p"},
      {7, 0, nullptr, "pat", nullptr, nullptr, nullptr, "-lpat"},
      {10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "-x"},
      {11, 0, "", nullptr, nullptr, nullptr, nullptr, "-p"},
      {11, 0, "db", nullptr, nullptr, nullptr, nullptr, "-ddb"},
      {2, 0x10, "db", nullptr, nullptr, "o3", "o4", "-ddb -gr o4 o3"},
      {2, 0, "db", nullptr, nullptr, nullptr, "o4", "-ddb -g o4"},
  };
  for (const Case& c : cases) {
    asf_open_request o{};
    o.open_type = c.type;
    o.open_flags = c.flags;
    o.database_name = T(c.db);
    o.option_text[0] = T(c.t1);
    o.option_text[1] = T(c.t2);
    o.option_text[2] = T(c.t3);
    o.option_text[3] = T(c.t4);
    char out[ASF_TEXT_OPTIONS_SIZE];
    asf_service_block sb{};
    ASSERT_EQ(asf_text_options(&sb, &o, out, sizeof out), 0) << c.want;
    EXPECT_STREQ(out, c.want);
  }
}

TEST(TextWrite, Refusals) {
  Request r;
  int status = 0;
  // The reader yields type 8 for "-t", but the writer has no form for it, which is why the
  // eligibility check turns it down beforehand.
  r.open.open_type = 8;
  EXPECT_EQ(write(r, nullptr, &status), "<failed>");
  EXPECT_EQ(status, ASF_E_BAD_ARGUMENT);
  Request q;
  q.item.kind = ASF_ITEM_OPAQUE;
  EXPECT_EQ(write(q, nullptr, &status), "<failed>");
  EXPECT_EQ(status, ASF_E_NO_RECORD);
  Request p;
  // The line up to and including "A=" takes 37 characters, so with this value it needs 137 and
  // overflows the room of 120 inside the environment pair.
  std::string big(100, 'v');
  p.pairs[0].value = big.data();
  EXPECT_EQ(write(p, nullptr, &status, 120), "<failed>");
  EXPECT_EQ(status, ASF_E_NOMEM);
}

// A line without its identity record would be read as an older peer's:
// when the record does not fit, the write fails and the binary form goes.
TEST(TextWrite, NoRoomForIdentityFails) {
  Request r;
  int status = 0;
  // Up to "A=1" the line takes 38 characters and its NUL, so it would fit in 45 or in 43 bytes
  // without the identity. With " :" it takes 40, leaving 5 or 3 bytes, too few for the record's
  // text.
  EXPECT_EQ(write(r, nullptr, &status, 45), "<failed>");
  EXPECT_EQ(status, ASF_E_NOMEM);
  EXPECT_EQ(write(r, nullptr, &status, 43), "<failed>");
}

// Whatever the values, a request the check lets through as text reads back
// as what was written.
TEST(TextEligible, EveryEligibleLineReadsBackAsWritten) {
  // Mixes plain text with the characters that separate or introduce tokens: blanks and line
  // breaks, '-', ':', '=' and '/', as well as an empty text and bytes outside printable ASCII.
  const char* values[] = {"ok",  "a b", "a\nb", "a\tb",     "a\rb", "-x",     ":x",
                          "x=y", "",    "a/b",  "\x7f\xe9", "-p",   "dbhostd"};
  // FIELDS is the loop bound, not a field. A new field goes before it and needs its own case in
  // the switch.
  enum Field { USER, PASSWORD, VERSION, CLIENT, DATABASE, ENV_NAME, ENV_VALUE, FIELDS };
  int eligible = 0;
  for (int f = USER; f < FIELDS; ++f)
    for (const char* v : values) {
      Request r;
      char* value = T(v);
      switch (f) {
        case USER: r.params.user = value; break;
        case PASSWORD: r.params.password = value; break;
        case VERSION: r.params.client_version = value; break;
        case CLIENT: r.params.client_text = value; break;
        case DATABASE: r.open.database_name = value; break;
        case ENV_NAME: r.pairs[0].name = value; break;
        case ENV_VALUE: r.pairs[0].value = value; break;
      }
      // An ineligible request would go in binary form, so this test makes no claim about its line.
      if (asf_text_eligible(&r.params, &r.item, &r.env) != 0) continue;
      ++eligible;
      asf_local_record local{0, 7, 9, T("h"), T("PC"), T("me"), 100, 200};
      std::string line = write(r, &local);
      Out o;
      ASSERT_EQ(o.read(line), 0) << f << " [" << v << "]";
      EXPECT_STREQ(o.params->user, r.params.user) << v;
      // EXPECT_STREQ tells a null pointer from an empty text, so an eligible empty password has to
      // come back empty, not missing.
      EXPECT_STREQ(o.params->password, r.params.password) << v;
      EXPECT_STREQ(o.params->client_version, r.params.client_version) << v;
      EXPECT_STREQ(o.params->client_text, r.params.client_text) << v;
      ASSERT_NE(o.open(), nullptr);
      // An empty database name reads back as none.
      auto text_or_empty = [](const char* t) { return std::string(t ? t : ""); };
      EXPECT_EQ(text_or_empty(o.open()->database_name), text_or_empty(r.open.database_name)) << v;
      ASSERT_NE(o.env, nullptr);
      ASSERT_EQ(o.env->count, 1) << f << " [" << v << "]";
      EXPECT_STREQ(o.env->pairs[0].name, r.pairs[0].name) << v;
      EXPECT_STREQ(o.env->pairs[0].value, r.pairs[0].value) << v;
    }
  // Guards against a check that refuses nearly everything and so skips the comparisons. Of the 91
  // combinations, "ok" alone could account for one in each of the seven fields, so more than 7
  // means other values passed too.
  EXPECT_GT(eligible, 7);  // the safe values do go as text
}

TEST(TextRead, LineWithoutIdentity) {
  Out o;
  // Also covers runs of several blanks between tokens, which must not produce empty fields.
  ASSERT_EQ(o.read("dbhostd  joe   -psecret 7.30  cli -ddb -fIEEEX A=1 B=x=y"), 0);
  EXPECT_EQ(o.version, 0);
  EXPECT_EQ(o.rep.float_format, 16);
  EXPECT_STREQ(o.params->user, "joe");
  EXPECT_STREQ(o.params->password, "secret");
  EXPECT_STREQ(o.params->service_name, "dbhostd");
  // Without an identity record the reader fills in defaults: tail version 50 instead of the 61 a
  // full line carries, and -1 for the thread and user ids. Out starts with a zeroed local record,
  // so the -1 values must have been stored by the reader.
  EXPECT_EQ(o.params->tail.version, 50);
  EXPECT_EQ(o.params->tail.final_word, 1);
  EXPECT_EQ(o.local.thread_id, -1);
  EXPECT_EQ(o.local.user_id, -1);
  EXPECT_EQ(o.open()->open_type, 2);
  EXPECT_STREQ(o.open()->database_name, "db");
  EXPECT_EQ(o.open()->open_flags, 3);
  ASSERT_EQ(o.env->count, 2);
  EXPECT_STREQ(o.env->pairs[1].name, "B");
  // A pair is split at its first '=', so the rest of the value keeps its own. The eligibility
  // check still keeps such values off the text form.
  EXPECT_STREQ(o.env->pairs[1].value, "x=y");
}

// Flags start from a base that later options change. For -ddb the base is 3, and -e adds 4 to give
// 7. A create starts at 1 with "-" or a directory, so -b gives 0x801, whereas a token with '/'
// gives 2 and -l gives 0x82, without the 1. The letter's place matters as well: a leading -lpat is
// type 7 with a pattern, while -llg after the name is an option.
TEST(TextRead, OptionLetters) {
  struct Case {
    const char* line;
    int type;
    int flags;
    const char* db;
    const char* t1;
    const char* t2;
  } cases[] = {
      {"dbhostd u 7 c -V", 9, 0, nullptr, nullptr, nullptr},
      {"dbhostd u 7 c -X", 11, 0, nullptr, nullptr, nullptr},
      {"dbhostd u 7 c -Xdb", 11, 0, "db", nullptr, nullptr},
      {"dbhostd u 7 c -p", 6, 0, nullptr, nullptr, nullptr},
      {"dbhostd u 7 c -t", 8, 0, nullptr, nullptr, nullptr},
      {"dbhostd u 7 c -lpat", 7, 0, nullptr, "pat", nullptr},
      {"dbhostd u 7 c -rdb", 5, 3, "db", nullptr, nullptr},
      {"dbhostd u 7 c -ddb -e", 2, 7, "db", nullptr, nullptr},
      {"dbhostd u 7 c -ndb -a", 4, 0x1000003, "db", nullptr, nullptr},
      {"dbhostd u 7 c -cnd -", 1, 1, "nd", nullptr, nullptr},
      {"dbhostd u 7 c -cnd dir", 1, 1, "nd", "dir", nullptr},
      {"dbhostd u 7 c -cnd a/b", 1, 2, "nd", nullptr, nullptr},
      {"dbhostd u 7 c -cnd - -b", 1, 0x801, "nd", nullptr, nullptr},
      {"dbhostd u 7 c -cnd - -llg", 1, 0x82, "nd", nullptr, "lg"},
      {"dbhostd u 7 c -cnd - -a", 1, 0x1000001, "nd", nullptr, nullptr},
      {"dbhostd u 7 c -sdb - -lt", 3, 0x82, "db", nullptr, "t"},
  };
  for (const Case& c : cases) {
    Out o;
    ASSERT_EQ(o.read(c.line), 0) << c.line;
    ASSERT_NE(o.open(), nullptr) << c.line;
    EXPECT_EQ(o.open()->open_type, c.type) << c.line;
    EXPECT_EQ(o.open()->open_flags, c.flags) << c.line;
    // A null expectation matches only a null result, so these comparisons also prove that texts
    // absent from the line stay missing.
    EXPECT_STREQ(o.open()->database_name, c.db) << c.line;
    EXPECT_STREQ(o.open()->option_text[0], c.t1) << c.line;
    EXPECT_STREQ(o.open()->option_text[1], c.t2) << c.line;
  }
}

TEST(TextRead, GroupOption) {
  Out o;
  // The first token after -gr goes to the fourth text and the second to the third, the order the
  // writer uses.
  ASSERT_EQ(o.read("dbhostd u 7 c -ddb -gr g4 g3"), 0);
  EXPECT_EQ(o.open()->open_flags & 0x10, 0x10);
  EXPECT_STREQ(o.open()->option_text[3], "g4");
  EXPECT_STREQ(o.open()->option_text[2], "g3");
  Out t;
  ASSERT_EQ(t.read("dbhostd u 7 c -t -g g4 g3"), 0);
  EXPECT_STREQ(t.open()->option_text[3], "g4");
  // Without the r, -g takes a single token, so "g3" must not land in the third text.
  EXPECT_EQ(t.open()->option_text[2], nullptr);
}

TEST(TextRead, Failures) {
  const char* cases[] = {
      "dbhostd u 7 c -qdb",        // no such option letter
      "dbhostd u 7 c -s",          // -s needs a sixth token
      "dbhostd u 7 c -ddb :AAAA",  // identity text that is not the 'm' record
      "",
  };
  for (const char* c : cases) {
    Out o;
    // Each failure has to return -1 and also set the status, since a caller reports the status.
    EXPECT_EQ(o.read(c), -1) << c;
    EXPECT_EQ(o.sb.status, ASF_E_BAD_MESSAGE) << c;
  }
  // Not NUL-terminated.
  Out o;
  // The counted length covers "dbh", and the byte behind it is 'X' where read() would have put the
  // NUL.
  std::vector<unsigned char> line = {'d', 'b', 'h', 'X'};
  asf_buffer b{};
  b.data = line.data();
  b.length = 3;
  EXPECT_EQ(asf_text_connect(&o.sb, ASF_PDU_READ, &b, &o.version, &o.params, &o.item, &o.env,
                             &o.local, &o.rep),
            -1);
  EXPECT_EQ(o.sb.status, ASF_E_BAD_MESSAGE);
}

}  // namespace
