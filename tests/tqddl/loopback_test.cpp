// tqddl's passes over the real runtime: the catalog table over the
// runtime's entry points, the runtime's messages, and the stand-in server's
// protocol and engine, joined in process by a loopback transport in place
// of the association layer (so every byte between runtime and server takes
// the message protocol both sides speak).
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string.h>

#include "base/env.h"
#include "base/locale_setup.h"
#include "base/msg.h"
#include "net/asf_service.h"
#include "schema/catalog.h"
#include "schema/schema_db.h"
#include "schema/schema_settings.h"
#include "server/engine.h"
#include "server/front/sql_protocol.h"
#include "server/front/wire_stream.h"
#include "sql/sqli_stream.h"
#include "sql/statements.h"
#include "tests/schema/fixture_db.h"
#include "tests/server/server_fixture.h"
#include "tests/support/scoped_env.h"
#include "tools/tqddl/tqddl_options.h"

namespace {

using tqs::front::WireError;
using tqs::front::WireFault;

// The server's side of one association, in process.
struct loopback {
  // Hands the server one queued request block at a time. The block is moved into current so that
  // the pointer given out stays valid after the pop, until the next call. An empty queue counts as
  // a closed connection, because nothing can arrive while the same thread is waiting here.
  struct source : tqs::front::ByteSource {
    std::deque<std::string> blocks;
    std::string current;
    void next(const uint8_t*& data, size_t& len) override {
      if (blocks.empty()) throw WireError(WireFault::Closed, "no request");
      current = std::move(blocks.front());
      blocks.pop_front();
      data = reinterpret_cast<const uint8_t*>(current.data());
      len = current.size();
    }
  };
  // Keeps a copy of each send as one reply block, so block boundaries survive as the server made
  // them. The replies pointer has to be set before the first send, which the constructor does.
  struct sink : tqs::front::ByteSink {
    std::deque<std::string>* replies;
    void send(const uint8_t* data, size_t len) override {
      replies->emplace_back(reinterpret_cast<const char*>(data), len);
    }
  };

  explicit loopback(tqs::Session& session) : reader(in), writer(out) {
    out.replies = &replies;
    protocol = std::make_unique<tqs::front::SqlProtocol>(session, reader, writer,
                                                         tqs::front::ProtocolSettings{});
  }
  // Members are constructed in this order, so in and out must stay ahead of the reader and writer
  // built from them.
  source in;
  sink out;
  std::deque<std::string> replies;
  tqs::front::WireReader reader;
  tqs::front::WireWriter writer;
  std::unique_ptr<tqs::front::SqlProtocol> protocol;
  // Buffers are kept until the loopback goes away, so a pointer the runtime still holds remains
  // valid.
  std::vector<std::unique_ptr<unsigned char[]>> send_buffers;
  std::string received;
};

// The way the transport functions reach the current loopback. It does not own it; the fixture's
// peer_ does.
loopback* g_peer = nullptr;
enum { BUFFER_SIZE = 4096 };

int ok(sqli_service* sb) {
  sb->status = 0;
  sb->secondary = 0;
  return 0;
}

int get_send_buffer(sqli_service* sb, sqli_buffer* out) {
  // A new buffer for each call, so filling one request cannot overwrite another.
  g_peer->send_buffers.emplace_back(new unsigned char[BUFFER_SIZE]);
  out->data = g_peer->send_buffers.back().get();
  out->length = BUFFER_SIZE;
  return ok(sb);
}

// Only queues a copy of the request; the server does not run until receive is called. The record
// is left empty just past its data: with 100 bytes, data moves on by 100 and length becomes 0.
int send(sqli_service* sb, sqli_buffer* record) {
  g_peer->in.blocks.emplace_back(reinterpret_cast<const char*>(record->data),
                                 static_cast<size_t>(record->length));
  record->data += record->length;
  record->length = 0;
  return ok(sb);
}

// Drives the server. When no reply is waiting, it lets the protocol serve a request, which takes
// the queued blocks through source and leaves its answers in replies. If one request yields
// several blocks, the following calls hand them out without running the server again.
int receive(sqli_service* sb, sqli_buffer* out) {
  if (g_peer->replies.empty()) {
    try {
      g_peer->protocol->serve_request();
    } catch (const std::exception&) {
      sb->status = ASF_E_TRANSFER;
      return -1;
    }
  }
  // A request that produced no reply would leave a real connection waiting; here it fails at once.
  if (g_peer->replies.empty()) {
    sb->status = ASF_E_TRANSFER;
    return -1;
  }
  // Moving the block into received keeps its bytes alive after the pop. The pointer given out is
  // good until the next receive.
  g_peer->received = std::move(g_peer->replies.front());
  g_peer->replies.pop_front();
  out->data = reinterpret_cast<unsigned char*>(g_peer->received.data());
  out->length = static_cast<int>(g_peer->received.size());
  return ok(sb);
}

int start(sqli_service* sb, int, int, int, int) { return ok(sb); }
// Offers a single server, under the same name that server_info reports.
int candidates(sqli_service* sb, sqli_candidate_fn each, void* context) {
  each(context, "loopsrv", "");
  return ok(sb);
}
int connect(sqli_service* sb, const sqli_connect_request*, sqli_connect_reply* reply) {
  memset(reply, 0, sizeof *reply);
  reply->item_kind = 2;
  reply->detail_kind = 2;
  sb->association = g_peer;
  return ok(sb);
}
int release(sqli_service* sb) { return ok(sb); }
int abort_assoc(sqli_service* sb, int) { return ok(sb); }
int server_info(sqli_service* sb, sqli_server_info* out) {
  memset(out, 0, sizeof *out);
  strcpy(out->server_name, "loopsrv");
  out->address_kind = SQLI_ADDRESS_TEXTUAL;
  strcpy(out->host, "localhost");
  strcpy(out->service, "0");
  strcpy(out->protocol, "soctcp");
  return ok(sb);
}

const sqli_transport kLoopback = {get_send_buffer, send,    receive,     start,      candidates,
                                  connect,         release, abort_assoc, server_info};

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Joins tqddl, the runtime and an in-process server session. The catalog calls go through the
// runtime to kLoopback, which passes the bytes to the session behind peer_. Tests may also execute
// statements on session_ directly to prepare data.
class OverTheRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(tqtest::build_fixture_database(dir_.str(), &err)) << err;
    // The data directory has to be built before a store is opened on it, and the peer must exist
    // before the transport that uses g_peer is put in place.
    serve(dir_.str(), true);
    sql_runtime_reset_for_test();
    sqli_transport_set(&kLoopback);
    schema_test::reset_schema_state();
    cat_set_ops(nullptr);  // the table over the runtime
    ASSERT_EQ(loc_ensure(), 0);
    runtime_options();
  }
  // The server side over a data directory, of the given kind.
  void serve(const std::string& data, bool full_server) {
    // Taken down from the user to the used: the global pointer, the loopback, then the session it
    // refers to. Only then is the store replaced.
    g_peer = nullptr;
    peer_.reset();
    session_.reset();
    tqs::ServerSettings settings;
    settings.full_server = full_server;
    store_ = std::make_unique<tqs::ServerStore>(data, settings);
    session_ = std::make_unique<tqs::Session>(*store_, "dbo");
    peer_ = std::make_unique<loopback>(*session_);
    g_peer = peer_.get();
  }
  void TearDown() override {
    // The transport is removed before g_peer is cleared, so no later call can reach a null peer
    // through it.
    sqli_transport_set(nullptr);
    sql_runtime_reset_for_test();
    g_peer = nullptr;
  }
  // Appends the output path as the last argument, so args must not name one. Parse failures are
  // returned as they are, without a run.
  int run(std::vector<std::string> args, std::string* schema, std::string* out) {
    std::string path = (dir_ / "schema.sql").string();
    std::vector<std::string> storage{"tqddl"};
    storage.insert(storage.end(), args.begin(), args.end());
    storage.push_back(path);
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    testing::internal::CaptureStdout();
    tqddl_selection sel;
    int rc = tqddl_parse(static_cast<int>(argv.size()), argv.data(), &sel);
    if (rc == 0) rc = tqddl_run(&sel);
    *out = testing::internal::GetCapturedStdout();
    *schema = read_file(path);
    return rc;
  }
  // Members are destroyed in reverse order: loopback, session, store, and the directory last.
  tqtest::TempDir dir_;
  std::unique_ptr<tqs::ServerStore> store_;
  std::unique_ptr<tqs::Session> session_;
  std::unique_ptr<loopback> peer_;
};

TEST_F(OverTheRuntime, PrintsTheFixtureAsTheGoldenSchema) {
  std::string schema, out;
  ASSERT_EQ(run({"-q", "-d", "fixture", "-ss"}, &schema, &out), 0) << out;
  EXPECT_EQ(schema,
            read_file(std::string(TQ_SOURCE_DIR) + "/tests/tqddl/golden/fixture_full_ss.sql"));
}

TEST_F(OverTheRuntime, EveryGoldenSchema) {
  const char* golden_dir = TQ_SOURCE_DIR "/tests/tqddl/golden/";
  std::string schema, out;
  ASSERT_EQ(run({"-q", "-d", "fixture"}, &schema, &out), 0) << out;
  EXPECT_EQ(schema, read_file(std::string(golden_dir) + "fixture_full.sql"));
  ASSERT_EQ(run({"-q", "-d", "fixture", "-hd", "all"}, &schema, &out), 0) << out;
  // The date changes from run to run, so the text up to the end of the line becomes a fixed word.
  // The search resumes at at + 1 because the replacement begins with the same words and would
  // otherwise be found forever.
  for (size_t at = schema.find("Constructed on "); at != std::string::npos;
       at = schema.find("Constructed on ", at + 1))
    schema.replace(at, schema.find('\n', at) - at, "Constructed on DATE");
  EXPECT_EQ(schema, read_file(std::string(golden_dir) + "fixture_distributions.txt"));
}

TEST_F(OverTheRuntime, TheStandardServerKind) {
  std::string data = (dir_ / "standard").string();
  std::string err;
  ASSERT_EQ(tqtest::run_tqserver_sql(data, "dbo", read_file(tqtest::fixture_sql_path()), nullptr,
                                     &err, "--standard-server --continue"),
            0)
      << err;
  // Replaces the full server from SetUp with one of the standard kind over the new directory.
  serve(data, false);
  std::string schema, out;
  ASSERT_EQ(run({"-q", "-d", "fixture", "-ss"}, &schema, &out), 0) << out;
  EXPECT_EQ(schema, read_file(TQ_SOURCE_DIR "/tests/tqddl/golden/fixture_standard_ss.sql"));
}

// tqddl holds each cursor's close and release back for the next request
// (OPTMSG): the schema is the one printed with a round trip each, in a
// database of every kind of logging, ANSI mode among them.
TEST_F(OverTheRuntime, HeldBackClosesAndReleasesGiveTheSameSchema) {
  for (const std::string& sql : std::vector<std::string>{
           "create database plain", "create database ansi with log mode ansi"}) {
    tqs::Result r = session_->execute(sql);
    ASSERT_EQ(r.sqlcode, 0) << sql << "\n" << r.message;
    for (const std::string& ddl : std::vector<std::string>{
             "create table \"dbo\".p (id integer not null, code char(4), unique (code), primary "
             "key (id) constraint p_pk)",
             "create table \"dbo\".c (n integer check (n > 0), pid integer references "
             "\"dbo\".p)",
             "create index \"dbo\".c_n on \"dbo\".c (n)",
             "grant select on \"dbo\".p to alice with grant option",
             "create view \"dbo\".pv as select id from \"dbo\".p",
             "create synonym \"dbo\".ps for \"dbo\".p", "commit work", "close database"}) {
      // The list serves both databases, so the commit is sent only where the session has a
      // transaction open.
      if (ddl == "commit work" && !session_->in_transaction()) continue;
      tqs::Result x = session_->execute(ddl);
      ASSERT_EQ(x.sqlcode, 0) << ddl << "\n" << x.message;
    }
  }
  for (const char* db : {"plain", "ansi", "fixture"}) {
    SCOPED_TRACE(db);
    std::string plain, held, out;
    {
      // The setting lasts to the closing brace, so each run sees only its own value.
      tqtest::ScopedEnv env("OPTMSG", "0");
      ASSERT_EQ(run({"-q", "-d", db, "-ss"}, &plain, &out), 0) << out;
    }
    {
      tqtest::ScopedEnv env("OPTMSG", "1");
      ASSERT_EQ(run({"-q", "-d", db, "-ss"}, &held, &out), 0) << out;
    }
    // Two empty schemas would also be equal, so this makes sure something was printed.
    EXPECT_NE(plain.find("create table"), std::string::npos) << plain;
    EXPECT_EQ(held, plain);
  }
}

// Texts stored in many catalog pieces come back whole: a check text over
// several 32-byte pieces, a view over several 64-byte pieces, a procedure
// over several 256-byte pieces.
TEST_F(OverTheRuntime, TextsOfManyPiecesAreJoinedExactly) {
  // 58 characters, so the text cannot fit in one 32-byte piece.
  std::string check = "check (a > 1 and a < 1000000 and a <> 4242 and a <> 77777)";
  std::string select = "select a, a + 1, a + 2, a + 3, a + 4, a + 5, a + 6, a + 7, a + 8 from wide";
  std::string body;
  // Twelve lines of 30 or 31 characters make 362, more than one 256-byte piece. The changing
  // number makes a lost, repeated or swapped piece show up.
  for (int k = 0; k < 12; k++) body += "  let x = x + " + std::to_string(k) + " + 1234567890;\n";
  for (const std::string& sql : std::vector<std::string>{
           "database fixture", "create table wide (a integer " + check + ")",
           "create view wide_v as " + select,
           "create procedure longproc ()\n  define x integer;\n  let x = 0;\n" + body +
               "end procedure"}) {
    tqs::Result r = session_->execute(sql);
    ASSERT_EQ(r.sqlcode, 0) << sql << "\n" << r.message;
  }
  // The statements above and the tqddl run share one session, so its database is closed before the
  // run opens its own.
  session_->execute("close database");
  std::string schema, out;
  ASSERT_EQ(run({"-q", "-d", "fixture", "-t", "wide"}, &schema, &out), 0) << out;
  // Searches from the opening parenthesis up to, but not including, the closing one: 51 of the 58
  // characters.
  EXPECT_NE(schema.find(check.substr(6, check.size() - 7)), std::string::npos) << schema;
  ASSERT_EQ(run({"-q", "-d", "fixture", "-t", "wide_v"}, &schema, &out), 0) << out;
  std::string flat;
  // Undoes line wrapping: a newline and the blanks after it are dropped with nothing put in their
  // place. "a + 1, " followed by an indented "a + 2" becomes "a + 1, a + 2", which can be matched
  // against the one-line select.
  for (size_t i = 0; i < schema.size(); i++) {
    if (schema[i] == '\n') {
      while (i + 1 < schema.size() && schema[i + 1] == ' ') i++;
      continue;
    }
    flat += schema[i];
  }
  EXPECT_NE(flat.find(select + ";"), std::string::npos) << schema;
  ASSERT_EQ(run({"-q", "-d", "fixture", "-f", "longproc"}, &schema, &out), 0) << out;
  // The body is matched in one stretch with its line breaks, so an extra or missing character at a
  // seam between pieces fails the test.
  EXPECT_NE(schema.find(body + "end procedure\n;"), std::string::npos) << schema;
}

}  // namespace
