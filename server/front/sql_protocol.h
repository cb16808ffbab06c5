// The SQL message protocol of one association, on the server's side: reads
// each request (client messages up to code 12), runs it on the engine
// session and writes the reply messages up to the server's own code 12.
// Statements, cursors, bind values and BYTE/TEXT values live here, keyed by
// the statement ids handed to the client.  A message that cannot be read
// throws WireError: the caller then aborts the association, and the
// engine session rolls back whatever transaction was open.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/engine.h"
#include "server/front/wire_stream.h"

namespace tqs::front {

struct ProtocolSettings {
  std::string version = "7.30.TC3";     // the version text of message 53
  uint64_t request_limit = 256u << 20;  // bytes one request may carry
  // Databases that live on another server: opening one answers with a
  // redirection to that server instead.
  std::map<std::string, std::string> redirects;
  // After a fetch reply, the next block of the cursor's rows is read and
  // encoded while the client works on the reply (served by the next fetch;
  // nothing of it shows on the wire).  Off only to compare in tests.
  bool read_ahead = true;
};

// A database name as a client may send it: a name, optionally "@server".
bool plain_database_name(const std::string& name);
// The warning word of a reply: bit i for sqlwarn[i + 1].
int warning_word(const Result& r);

class SqlProtocol {
 public:
  SqlProtocol(Session& session, WireReader& in, WireWriter& out, ProtocolSettings settings);
  ~SqlProtocol();
  SqlProtocol(const SqlProtocol&) = delete;
  SqlProtocol& operator=(const SqlProtocol&) = delete;

  // Serves one request.  false once the client has said it exits (56).
  bool serve_request();

 private:
  struct Statement;
  struct Pending;

  Statement* current();
  Statement* new_statement(std::string text, int markers);
  void fail(int sqlcode, const std::string& message, int isam = 0, long rows = -1);
  template <typename R>
  void fail(const R& r, long rows = -1);
  void reply_done(const std::string& warnings, long long rows);
  bool ok() const { return !failed_; }

  void msg_describe(bool reply);
  void msg_bind();
  void msg_blob_inputs();
  void msg_open();
  void msg_execute();
  void msg_fetch(int size);
  void msg_scroll_fetch();
  void msg_close();
  void msg_release();
  void msg_fetch_one();
  void msg_insert_rows();
  void msg_blob_chunks_for_insert();
  void msg_blob_fetch();
  void msg_environment();
  void msg_open_database();
  bool redirected(const std::string& database);
  void run_text(const std::string& sql, bool database = false);
  void release_plans();
  void after_statement(int type, const std::string& warnings, long long rows);
  void finish_pending_insert();
  std::string read_blob_value();
  void send_rows(Statement& s, size_t first, size_t count);
  int stored_row(Statement& s, uint8_t* at);
  bool send_current_row(Statement& s);
  void read_ahead(Statement& s, size_t rows);
  void read_ahead_after_reply();
  static void drop_ahead(Statement& s);
  void ensure_described(Statement& s);
  const Outcome& run(Statement& s, const std::vector<Value>& params);
  // Whether the bound values are as many as the statement's markers (else
  // the statement fails).
  bool binds_fit(Statement& s);
  void close_cursor(Statement& s);

  Session& session_;
  WireReader& in_;
  WireWriter& out_;
  ProtocolSettings settings_;
  std::map<int, std::unique_ptr<Statement>> stmts_;
  int next_id_ = 1;
  int current_ = -1;
  std::vector<Value> binds_;
  std::vector<int> bind_types_;
  bool failed_ = false;
  bool blob_aborted_ = false;
  std::unique_ptr<Pending> pending_;
  std::vector<uint8_t> row_buf_;
  // BYTE and TEXT values of the rows last sent, by the id their
  // descriptors carry.
  std::map<int32_t, std::string> blobs_;
  int32_t next_blob_ = 1;
  // The cursor whose fetch ended the request, and the rows its reply held:
  // what is read ahead once the reply is sent (-1: nothing).
  int ahead_stmt_ = -1;
  size_t ahead_per_ = 0;
};

}  // namespace tqs::front
