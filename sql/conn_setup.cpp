// Connection set-up: the one-time start of the association layer, the
// DBPATH text, the split of a database specification, opening the
// association of a connection with its connect parameters and checking the
// server's connect reply, the chosen server, the version exchange with its
// capability flags, and the environment message.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/env.h"
#include "base/locale_setup.h"
#include "base/sqli_trace.h"
#include "net/asf_service.h"
#include "locale/cx_ctype.h"
#include "net/asf_conn_params.h"
#include "sql/conn.h"
#include "sql/dbapicode.h"
#include "sql/diag.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"
#include "sql/sqli_messages.h"
#include "sql/sqli_stream.h"

namespace {

enum {
  START_FLAGS = 0x11,
  SETTING_A = 10,
  SETTING_B = 0,
  SETTING_C = 100,
  STATUS_REFUSED = 7,
  ABORT_CLOSE = 0x8000,
  VERSION_KEEP = 8,
  OPEN_NAMED = 2,
  OPEN_EMPTY = 6,
  OPEN_FLAGS = 2,
  OPEN_FLAG_NO_SLASH = 1
};

const char kBanner[] = "QUELMARA-SQL Version 7.30.TC3  ";
// This is the length of "QUELMARA-SQL Version " (12 + 1 + 7 + 1 = 21), so kBanner + 21 starts at
// the 7 of the version number; it has to change whenever the words before the number do.
const int kBannerSkip = 21;
const char kClientText[] = "tq sql runtime";

thread_local bool client_started = false;

// Turns the layer's service block into the SQL error. A status of 0 is replaced by ASF_E_TRANSFER
// so that a failed call is not reported with status 0, and an empty text is passed on as null.
void layer_error(const sqli_service& sb) {
  char text[SQLI_SERVICE_TEXT_SIZE];
  memcpy(text, sb.text, sizeof text);
  text[sizeof text - 1] = '\0';
  int status = sb.status != 0 ? sb.status : ASF_E_TRANSFER;
  sql_set_error_text(status, sb.secondary, text[0] ? text : nullptr);
}

// A whole non-negative integer setting, or fallback when unset or bad.
long long_setting(const char* name, long fallback) {
  const char* text = env_get(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  // Only a text without a leading number falls back: "12abc" gives 12. Negative values are
  // returned as they are, so each caller brings the value into its own range.
  if (end == text) return fallback;
  return v;
}

struct DbpathBuilder {
  std::string text;
  bool first = true;
};

int add_candidate(void* context, const char* server, const char* directory) {
  auto* b = static_cast<DbpathBuilder*>(context);
  if (!b->first) b->text += ':';
  b->first = false;
  b->text += "//";
  b->text += server != nullptr ? server : "";
  if (directory != nullptr && *directory != '\0') {
    if (*directory != '/') b->text += '/';
    b->text += directory;
  }
  return 0;
}

// The connection's service block is its stream's.
sqli_service* service_of(sql_conn* c) { return &c->stream->service; }

// Clears only what layer_error reads, so an old failure is not reported for a new call; mode,
// timeout and association stay as they are.
void clear_service(sqli_service* sb) {
  sb->status = 0;
  sb->secondary = 0;
  sb->text[0] = '\0';
}

// Byte comparison of a version text with a literal, its NUL included.
int vcmp(const char* v, const char* literal) { return memcmp(v, literal, strlen(literal) + 1); }

}  // namespace

// Returns 0 at once when this thread has started the layer already. On failure the flag stays
// false, so the next CONNECT tries the start again.
extern "C" int sql_client_start(sql_runtime*) {
  if (client_started) return 0;
  sqli_service sb{};
  sb.mode = 1;
  sb.timeout = -1;
  const sqli_transport* t = sqli_transport_get();
  if (t->start == nullptr || t->start(&sb, START_FLAGS, SETTING_A, SETTING_B, SETTING_C) != 0) {
    if (t->start == nullptr) sb.status = ASF_E_NOT_SUPPORTED;
    layer_error(sb);
    return -1;
  }
  sqli_trace_setup();
  client_started = true;
  return 0;
}

extern "C" void sql_client_reset_for_test(void) { client_started = false; }

// The caller owns the returned text and frees it with sql_mem_free. Null means failure with the
// error already set, unlike the empty text of a layer without server information.
extern "C" char* dbpath_from_servers(sql_runtime*) {
  sqli_service sb{};
  sb.mode = 1;
  sb.timeout = -1;
  const sqli_transport* t = sqli_transport_get();
  DbpathBuilder b;
  if (t->server_candidates == nullptr) {
    // A layer without server information gives an empty DBPATH.
    return sql_strdup("");
  }
  if (t->server_candidates(&sb, add_candidate, &b) != 0) {
    layer_error(sb);
    return nullptr;
  }
  char* out = sql_strdup(b.text.c_str());
  if (out == nullptr) sql_set_error(SQL_E_NOMEM);
  return out;
}

// Splits either database@server or //server/path. "stores@srv1" gives server srv1 and database
// stores; "//srv1/dir/stores" gives server srv1, database /dir/stores and both flags 1. An empty
// text, an empty server name or a part too long for its buffer gives -1, and the outputs may then
// be partly filled.
extern "C" int db_spec_split(const char* text, char* server, char* database, int* path_flag,
                             int* double_slash) {
  server[0] = '\0';
  database[0] = '\0';
  *path_flag = 0;
  *double_slash = 0;
  if (text == nullptr || *text == '\0') return -1;
  size_t n = strlen(text);
  cx_locale* loc = loc_client_locale();
  // The '@' as a character of the client locale, not inside a multibyte one.
  size_t at = n;
  for (size_t i = 0; i < n;) {
    int k = loc != nullptr
                ? cx_mblen(loc, text + i, static_cast<int>(n - i < INT_MAX ? n - i : INT_MAX))
                : 1;
    // An invalid character counts as one byte, since a step of zero or less would keep the loop
    // from ending.
    if (k <= 0) k = 1;
    if (k == 1 && text[i] == '@') {
      at = i;
      break;
    }
    i += static_cast<size_t>(k);
  }
  const char* db = text;
  size_t db_length;
  if (at < n) {
    size_t server_length = n - at - 1;
    if (server_length < 1 || server_length >= DB_SPEC_SERVER_SIZE) return -1;
    if (at >= DB_SPEC_DATABASE_SIZE) return -1;
    memcpy(server, text + at + 1, server_length);
    server[server_length] = '\0';
    db_length = at;
  } else if (n >= 2 && text[0] == '/' && text[1] == '/') {
    *double_slash = 1;
    const char* rest = text + 2;
    const char* slash = strchr(rest, '/');
    size_t server_length = slash ? static_cast<size_t>(slash - rest) : strlen(rest);
    if (server_length < 1 || server_length >= DB_SPEC_SERVER_SIZE) return -1;
    memcpy(server, rest, server_length);
    server[server_length] = '\0';
    db = slash ? slash : rest + server_length;
    db_length = strlen(db);
  } else {
    db_length = n;
  }
  if (db_length >= DB_SPEC_DATABASE_SIZE) return -1;
  memcpy(database, db, db_length);
  database[db_length] = '\0';
  const char* look = database;
  // The slash that ends the server part does not make a path: "//srv1/stores" gives path_flag 0.
  if (*double_slash && *look == '/') look++;
  *path_flag = strchr(look, '/') != nullptr ? 1 : 0;
  return 0;
}

// Moves the server's answer into sqlca. It returns 0 only for a status reply with error 0, whose
// warning bits are passed on; a reply of another kind is a protocol error.
extern "C" int conn_check_reply(const sqli_connect_reply* reply, sql_runtime* rt) {
  if (reply == nullptr || reply->item_kind != ASF_ITEM_REPLY ||
      reply->detail_kind != ASF_REPLY_STATUS) {
    sql_set_error(SQL_E_PROTOCOL);
    return -1;
  }
  if (reply->error == 0) {
    diag_record_condition(rt);
    sql_warn_bits(reply->warning, rt);
    return 0;
  }
  char text[SQLI_REPLY_ENTRY_TEXT];
  const char* message = nullptr;
  if (reply->entry_count > 0) {
    // The length comes from the reply, so it is brought into the range 0 to SQLERRM_SIZE - 1
    // before it is used to copy and to place the NUL.
    int n = reply->entry_length;
    if (n < 0) n = 0;
    if (n > SQLERRM_SIZE - 1) n = SQLERRM_SIZE - 1;
    memcpy(text, reply->entry_text, static_cast<size_t>(n));
    text[n] = '\0';
    message = text;
  }
  sql_set_error_text(reply->error, reply->error2, message);
  if (reply->entry_count > 0) sqlca.sqlerrd[4] = reply->entry_value;
  return -1;
}

// Prepares everything the connect call needs, makes the call and judges the reply. With item null
// it builds the open item itself from the target of c; otherwise the caller's item is sent. After
// a failed connect the association is null, which keeps sql_connect from aborting it again.
extern "C" int conn_open_association(sql_conn* c, const asf_db_item* item, sql_runtime* rt) {
  int status = loc_ensure();
  if (status != 0) {
    sql_set_error(status);
    return -1;
  }
  // This text belongs to the method until its end, so every return below has to free it.
  char* dbpath = dbpath_from_servers(rt);
  if (dbpath == nullptr) return -1;

  dbapicode_install();
  if (env_get("DBAPICODE") != nullptr && !sql_translation_on()) {
    // The translation file could not be loaded: nothing may be sent
    // untranslated (dbapicode_load set the error).
    sql_mem_free(dbpath);
    if (sqlca.sqlcode >= 0) sql_set_error(DBAPICODE_E_NOFILE);
    return -1;
  }

  char server[DB_SPEC_SERVER_SIZE] = "";
  char database[DB_SPEC_DATABASE_SIZE] = "";
  int spec_kind = SQLI_SPEC_DEFAULT;
  std::string spec_text;
  bool have_database = false;
  if (c->target != nullptr) {
    int path_flag = 0, double_slash = 0;
    if (db_spec_split(c->target, server, database, &path_flag, &double_slash) != 0 ||
        double_slash) {
      sql_mem_free(dbpath);
      sql_set_error(SQL_E_BAD_DB_SPEC);
      return -1;
    }
    spec_kind = SQLI_SPEC_DATABASE;
    spec_text = c->target;
    have_database = database[0] != '\0';
    cx_cv_object* cv = loc_cv_client_to_db();
    if (cv != nullptr && !sql_translation_on()) {
      char* converted = nullptr;
      int n = cv_convert_alloc(cv, c->target, nullptr, &converted);
      if (n < 0 || converted == nullptr) {
        free(converted);
        sql_mem_free(dbpath);
        sql_set_error(SQL_E_BAD_DB_SPEC);
        return -1;
      }
      spec_text.assign(converted, static_cast<size_t>(n));
      free(converted);
      char s2[DB_SPEC_SERVER_SIZE], d2[DB_SPEC_DATABASE_SIZE];
      int p2 = 0, ds2 = 0;
      if (db_spec_split(spec_text.c_str(), s2, d2, &p2, &ds2) != 0) {
        sql_mem_free(dbpath);
        sql_set_error(SQL_E_BAD_DB_SPEC);
        return -1;
      }
      // Only the database comes from the converted text, whose bytes and length may differ; the
      // server name stays as the client wrote it.
      memcpy(database, d2, sizeof database);
    }
  }

  long retry = long_setting("QUELMARACONRETRY", 1);
  if (retry <= 0) retry = 1;
  if (retry > INT_MAX) retry = INT_MAX;

  // The parameters hold plain pointers into these three strings, so they must live until the
  // connect call has returned.
  std::string version = kBanner + kBannerSkip;
  std::string client_text = kClientText;
  std::string protocol = "sqli";
  asf_conn_params params{};
  memcpy(params.service_name, "dbhostd", 7);
  params.client_version = version.data();
  params.client_text = client_text.data();
  params.protocol_text = protocol.data();
  params.auth_kind = c->user != nullptr ? 1 : 0;
  params.user = c->user;
  params.password = c->password;
  params.tail.version = -1;
  params.tail.final_word = -1;

  env_list environment{};
  if (env_database_list(&environment, dbpath) != 0) {
    sql_mem_free(dbpath);
    env_list_free(&environment);
    sql_set_error(SQL_E_NOMEM);
    return -1;
  }
  // The pairs point at the names and values of environment, which is why that list is freed only
  // after the connect call.
  std::vector<asf_env_pair> pairs(
      static_cast<size_t>(environment.count > 0 ? environment.count : 0));
  for (int i = 0; i < environment.count; i++) {
    pairs[static_cast<size_t>(i)].name = const_cast<char*>(environment.names[i]);
    pairs[static_cast<size_t>(i)].value = environment.values[i];
  }
  asf_env_list env{static_cast<short>(pairs.size()), pairs.empty() ? nullptr : pairs.data()};

  asf_open_request open{};
  asf_db_item open_item{ASF_ITEM_OPEN, &open};
  if (item != nullptr) {
    open_item = *item;
    if (item->kind != ASF_ITEM_OPEN) sql_clear_sqlca(rt);
  } else {
    open.open_type = have_database ? OPEN_NAMED : OPEN_EMPTY;
    open.open_flags = OPEN_FLAGS | (strchr(database, '/') == nullptr ? OPEN_FLAG_NO_SLASH : 0);
    open.server_name = server;
    open.database_name = database;
  }

  long seconds = long_setting("QUELMARACONTIME", 0);
  int timeout = -1;
  // Seconds become milliseconds, with a cap against overflow: 30 gives 30000, anything above
  // 2147483 gives INT_MAX, and 0 or a negative value leaves -1.
  if (seconds > 0) timeout = seconds > INT_MAX / 1000 ? INT_MAX : static_cast<int>(seconds * 1000);
  else if (seconds == -1) timeout = -1;

  sqli_connect_request request{};
  request.spec_kind = spec_kind;
  request.spec_text = spec_kind == SQLI_SPEC_DATABASE ? spec_text.c_str() : nullptr;
  request.retry_count = static_cast<int>(retry);
  request.usable = &c->usable;
  request.params = &params;
  request.environment = &env;
  request.open_item = &open_item;

  sqli_service* sb = service_of(c);
  clear_service(sb);
  sb->timeout = timeout;
  sqli_connect_reply reply{};
  const sqli_transport* t = c->stream->transport;
  int rc = t->connect != nullptr ? t->connect(sb, &request, &reply) : -1;
  if (t->connect == nullptr) sb->status = ASF_E_NOT_SUPPORTED;
  // The time limit holds for the connect call only; the stream goes back to -1 afterwards.
  sb->timeout = -1;
  int result = -1;
  // A refusal is judged by its reply, which can hold the server's reason. If the reply yields no
  // error, a protocol error stands in, so the failure cannot return with an sqlcode of 0 or above.
  if (rc != 0 && sb->status == STATUS_REFUSED) {
    conn_check_reply(&reply, rt);
    if (sqlca.sqlcode >= 0) sql_set_error(SQL_E_PROTOCOL);
    if (t->abort != nullptr) t->abort(sb, ABORT_CLOSE);
    sb->association = nullptr;
  } else if (rc != 0) {
    layer_error(*sb);
    sb->association = nullptr;
  } else if (conn_check_reply(&reply, rt) == 0) {
    result = 0;
  } else {
    if (t->abort != nullptr) t->abort(sb, ABORT_CLOSE);
    sb->association = nullptr;
  }
  env_list_free(&environment);
  sql_mem_free(dbpath);
  return result;
}

// Asks the layer for the server's name and stores it in c, replacing an earlier one. When the
// address is not textual it returns -1 with the name already stored; sql_connect then frees the
// whole connection.
extern "C" int conn_server_info(sql_conn* c, sql_runtime*) {
  sqli_service* sb = service_of(c);
  clear_service(sb);
  const sqli_transport* t = c->stream->transport;
  sqli_server_info info{};
  if (t->server_info == nullptr || t->server_info(sb, &info) != 0) {
    if (t->server_info == nullptr) sb->status = ASF_E_NOT_SUPPORTED;
    layer_error(*sb);
    return -1;
  }
  info.server_name[SQLI_SERVER_NAME_SIZE - 1] = '\0';
  // The copy is made before the old name is freed, so running out of memory leaves c unchanged.
  char* name = sql_strdup(info.server_name);
  if (name == nullptr) {
    sql_set_error(SQL_E_NOMEM);
    return -1;
  }
  sql_mem_free(c->server_name);
  c->server_name = name;
  if (info.address_kind != SQLI_ADDRESS_TEXTUAL) {
    sql_set_error(SQL_E_BAD_ADDRESS);
    return -1;
  }
  return 0;
}

extern "C" int conn_capabilities_of(const char* version) {
  char v[VERSION_KEEP + 1] = {};
  strncpy(v, version, VERSION_KEEP);
  const char* p = v;
  // Without a dot in the first three characters, two leading characters are skipped: "XX7.30.T" is
  // read from "7.30.T".
  if (v[0] != '.' && v[1] != '.' && v[2] != '.') p = strlen(v) >= 2 ? v + 2 : v + strlen(v);
  int flags = 0;
  if (vcmp(p, "6.00") >= 0) flags |= CONN_CAP_V6;
  bool seven_23 = vcmp(p, "7.23") >= 0 && vcmp(p, "7.z") < 0;
  bool nine = vcmp(p, "9.00") >= 0;
  if ((vcmp(p, "7.22") >= 0 && vcmp(p, "7.23") < 0) || seven_23 || nine) flags |= CONN_CAP_AUTOFREE;
  if (seven_23 || nine) flags |= CONN_CAP_DEFERRED_DESCRIBE;
  return flags;
}

// Works on the current stream, so sql_connect calls it only after conn_activate. Every failure
// leaves the flags at 0.
extern "C" int conn_version_exchange(sql_runtime* rt, int* flags) {
  *flags = 0;
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return -1;
  if (sqli_put_short(s, SQ_VERSION) != 0 || sqli_end_request(rt) != 0) {
    sqli_protocol_error(rt);
    return -1;
  }
  if (sqli_get_short(s) != SR_VERSION) {
    sqli_protocol_error(rt);
    return -1;
  }
  int length = sqli_get_short(s);
  if (length < 0) {
    sqli_protocol_error(rt);
    return -1;
  }
  char version[VERSION_KEEP + 1] = {};
  int keep = length < VERSION_KEEP ? length : VERSION_KEEP;
  sqli_get_bytes(s, version, keep);
  sqli_skip(s, length - keep);  // the rest and the pad
  if (sqli_get_short(s) != SR_EOT) {
    sqli_protocol_error(rt);
    return -1;
  }
  rt->reply_pending = 0;
  *flags = conn_capabilities_of(version);
  return 0;
}

// Sends the list as one message whose total length must be known first, hence one pass to measure
// and a second to write. An empty list sends nothing and counts as success.
extern "C" int sqli_send_environment(const env_list* list, sql_runtime* rt) {
  if (list == nullptr || list->count <= 0) return 0;
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return -1;
  long total = 6;
  int longest_name = 0, longest_value = 0;
  for (int i = 0; i < list->count; i++) {
    int n = static_cast<int>(strnlen(list->names[i], SQLI_TEXT_MAX + 1));
    int v = list->values[i] ? static_cast<int>(strnlen(list->values[i], SQLI_TEXT_MAX + 1)) : 0;
    // Lengths are rounded up to even: a name of 6 bytes and a value of 5 count as 6 + 6 + 4 = 16,
    // so a list with just this pair has a total of 22.
    int ne = (n + 1) & ~1, ve = (v + 1) & ~1;
    total += ne + ve + 4;
    if (ne > longest_name) longest_name = ne;
    if (ve > longest_value) longest_value = ve;
  }
  // The total goes out as a short, which holds no more than 32767. The check comes before the
  // first write, so a refused list leaves the stream untouched.
  if (total > 32767) {
    sql_set_error(SQLI_E_TOO_LONG);
    return -1;
  }
  int rc = sqli_put_short(s, SQ_ENVIRONMENT) | sqli_put_short(s, 6) |
           sqli_put_short(s, static_cast<int>(total)) | sqli_put_short(s, longest_name) |
           sqli_put_short(s, longest_value);
  for (int i = 0; rc == 0 && i < list->count; i++) {
    const char* v = list->values[i] ? list->values[i] : "";
    rc |= sqli_put_counted(s, list->names[i], static_cast<int>(strlen(list->names[i])));
    rc |= sqli_put_counted(s, v, static_cast<int>(strlen(v)));
  }
  rc |= sqli_put_short(s, 0) | sqli_put_short(s, 0);
  if (rc != 0) return -1;
  sqli_read_simple_reply(rt);
  return sqlca.sqlcode < 0 ? -1 : 0;
}
