// One row of bind values written into the message stream as a PUT of an
// insert cursor writes it (sqli_send_bind), the client's 8859-1 converted
// to the database's UTF-8; the baseline is iconv of the row's CHAR values
// into a buffer on the stack, the one conversion the row needs.
#include <iconv.h>
#include <string.h>

#include "base/locale_setup.h"
#include "base/types/typed_value.h"
#include "bench/micro/micro_support.h"
#include "sql/client_side.h"
#include "sql/conn.h"
#include "sql/runtime.h"
#include "net/asf_service.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"
#include "sql/sqli_messages.h"
#include "sql/sqli_stream.h"

namespace {

// A server that takes every send buffer and throws its bytes away.
unsigned char sink[4096];

// Hands out the same 4096 bytes each time, so a later buffer simply overwrites an earlier one.
int get_send_buffer(sqli_service* sb, sqli_buffer* out) {
  out->data = sink;
  out->length = sizeof sink;
  out->layer_record = nullptr;
  sb->status = 0;
  return 0;
}

int discard(sqli_service* sb, sqli_buffer*) {
  sb->status = 0;
  return 0;
}

// Receiving always fails: the measured path only sends, and there is no peer to answer.
int no_receive(sqli_service* sb, sqli_buffer*) {
  sb->status = ASF_E_TRANSFER;
  return -1;
}

// The initialisers are positional, so the three functions must keep the order of the members of
// sqli_transport.
const sqli_transport transport = {get_send_buffer, discard, no_receive, nullptr, nullptr,
                                  nullptr,         nullptr, nullptr,    nullptr};

int no_open(sql_runtime*) { return sql_set_error(SQL_E_NO_CONNECTION); }
int no_release(sql_stmt*, sql_runtime*) { return 0; }
int no_close(sql_stmt*) { return 0; }
int no_queue(sql_runtime*) { return 0; }
// Positional as well; no_close fills two neighbouring slots.
const sql_runtime_ops ops = {
    no_open, no_release, no_close, no_close, no_queue, nullptr, sqli_runtime_put_bytes};

sql_runtime* discarding_runtime() {
  sql_runtime_set_ops(&ops);
  sql_runtime* rt = sql_runtime_state();
  if (rt == nullptr) return nullptr;
  sql_conn* c = conn_new(nullptr, nullptr, nullptr, nullptr, rt);
  if (c == nullptr) return nullptr;
  c->capabilities = CONN_CAP_V6;
  // Swaps the stream the connection came with for one over the discarding transport, freeing the
  // old one first so that it does not leak.
  sqli_stream_free(c->stream);
  c->stream = sqli_stream_new(&transport, nullptr, c);
  sql_conn_state* st = sql_conn_state_get();
  st->state = 1;
  st->default_conn = c;
  st->default_kind = 1;
  conn_make_current(c, rt);
  client_side_set(1);
  // The new stream is checked for null only here, and the || keeps a null one from reaching
  // sqli_stream_reset.
  if (c->stream == nullptr || sqli_stream_reset(c->stream) != 0) return nullptr;
  sql_clear_sqlca(rt);
  return rt;
}

void BM_bind_row(benchmark::State& state) {
  if (!tqbench::use_locales("en_US.819", "en_US.utf8") || loc_cv_client_to_db() == nullptr) {
    state.SkipWithError("no client-to-database conversion");
    return;
  }
  // The discarding connection goes when the case ends.
  struct release {
    // Declared before discarding_runtime is called, so conn_free_all runs on every return from
    // here on, including a setup that failed halfway.
    ~release() { conn_free_all(); }
  } released;
  sql_runtime* rt = discarding_runtime();
  if (rt == nullptr) {
    state.SkipWithError("no runtime");
    return;
  }
  // A hex escape runs on through every hex digit that follows, so the character after each one
  // must not be a digit or a letter from a to f.
  static const char* const texts[] = {"Ren\xE9 alpha", "M\xFCller gamma beta delta zeta alpha",
                                      "caf\xE9 epsilon", "Z\xFCrich"};
  typed_value row[6];
  for (int i = 0; i < 4; i++) {
    value_init(&row[i], SQL_CHAR);
    row[i].indicator = 0;
    // The row only points at the static texts, which outlive every call.
    row[i].v.text.ptr = texts[i];
    row[i].v.text.len = static_cast<uint16_t>(strlen(texts[i]));
  }
  value_init(&row[4], SQL_INTEGER);
  row[4].indicator = 0;
  row[4].v.integer = 123456;
  value_init(&row[5], SQL_DATE);
  row[5].indicator = 0;
  row[5].v.integer = 45000;
  iconv_t ic = iconv_open("UTF-8", "ISO-8859-1");
  auto path = [&] { benchmark::DoNotOptimize(sqli_send_bind(SQ_BIND, nullptr, row, 6, rt)); };
  // o and left are set once per call, so the four values land one after another: 62 bytes of
  // 8859-1 with four accented letters become 66 bytes of UTF-8, well within out.
  auto base = [&] {
    char out[256];
    char* o = out;
    size_t left = sizeof out;
    for (int i = 0; i < 4; i++) {
      // iconv advances the pointer and counts down the length, so each conversion gets fresh
      // copies.
      char* in = const_cast<char*>(texts[i]);
      size_t in_len = row[i].v.text.len;
      iconv(ic, &in, &in_len, &o, &left);
    }
    benchmark::DoNotOptimize(out);
  };
  // One checked run before any timing, because the timed lambda ignores the result.
  if (sqli_send_bind(SQ_BIND, nullptr, row, 6, rt) != 0) {
    state.SkipWithError("the row does not bind");
    iconv_close(ic);
    return;
  }
  for (auto _ : state) path();
  // The loop above times the path alone; this times it again, alternating with the baseline, to
  // get the ratio.
  tqbench::report(state, tqbench::time_pair(path, base, 20000));
  tqbench::report_allocations(state, path, 1000);
  iconv_close(ic);
}
BENCHMARK(BM_bind_row);

}  // namespace
