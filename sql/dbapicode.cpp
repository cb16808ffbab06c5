// DBAPICODE: the translation file ("crtc00", then the server-to-client and
// the client-to-server table of 256 bytes each), found on the message path
// under the name DBAPICODE gives, and the per-thread routines that
// translate statement text, names and character values through it.
#include "sql/dbapicode.h"

#include <stdio.h>
#include <string.h>

#include "base/env.h"
#include "base/msg.h"
#include "platform/native_path.h"
#include "sql/runtime.h"
#include "sql/sqlca.h"

namespace {

// Each thread starts with plain copying and keeps it until dbapicode_install runs on that same
// thread.
thread_local sql_translate_fn to_client_fn = dbapicode_copy;
thread_local sql_translate_fn to_server_fn = dbapicode_copy;

// Needs room for n + 1 bytes because of the terminator. The unsigned cast keeps high bytes from
// indexing before the table: 0xE9 must select entry 233, not -23 where char is signed. Source and
// destination may be the same buffer, as each byte is read before it is overwritten.
int translate(const unsigned char* table, const char* source, char* destination, int n) {
  for (int i = 0; i < n; i++) {
    destination[i] = static_cast<char>(table[static_cast<unsigned char>(source[i])]);
  }
  destination[n] = '\0';
  return 0;
}

int fail(int code) {
  sql_set_error_state(code, sql_runtime_peek());
  return code;
}

}  // namespace

// The size is tested before the header is compared, so a short buffer is never read past its end.
// Bytes 6 to 261 go to to_client and 262 to 517 to to_server; on a bad header neither output is
// touched.
extern "C" int dbapicode_parse(const uint8_t* bytes, size_t size, unsigned char to_client[256],
                               unsigned char to_server[256]) {
  if (size < DBAPICODE_FILE_SIZE || memcmp(bytes, "crtc00", 6) != 0) return DBAPICODE_E_HEADER;
  memcpy(to_client, bytes + 6, 256);
  memcpy(to_server, bytes + 6 + 256, 256);
  return 0;
}

extern "C" int dbapicode_load(void) {
  sql_thread_block* tb = sql_thread_block_get();
  const char* name = env_get("DBAPICODE");
  if (name == nullptr || *name == '\0') return fail(DBAPICODE_E_NOFILE);
  const char* path = msg_find_path_default(name);
  if (path == nullptr || *path == '\0') return fail(DBAPICODE_E_NOFILE);
  char native[1024];
  if (pf_native_path(path, native, sizeof native) != 0) return fail(DBAPICODE_E_OPEN);
  FILE* f = fopen(native, "rb");
  if (f == nullptr) return fail(DBAPICODE_E_OPEN);
  uint8_t bytes[DBAPICODE_FILE_SIZE];
  // A short read is not tested here; the smaller n makes dbapicode_parse refuse the data.
  size_t n = fread(bytes, 1, sizeof bytes, f);
  fclose(f);
  unsigned char to_client[256], to_server[256];
  if (dbapicode_parse(bytes, n, to_client, to_server) != 0) return fail(DBAPICODE_E_HEADER);
  memcpy(tb->to_client, to_client, 256);
  memcpy(tb->to_server, to_server, 256);
  // Set only after both tables are in place, so a failed load leaves the flag clear and the next
  // translation tries again.
  tb->dbapicode_loaded = 1;
  return 0;
}

extern "C" int dbapicode_to_client(const char* source, char* destination, int n) {
  sql_thread_block* tb = sql_thread_block_get();
  // The file is loaded on the thread's first translation. The caller sees only -1, while the
  // specific code has already gone through fail.
  if (!tb->dbapicode_loaded && dbapicode_load() != 0) return -1;
  return translate(tb->to_client, source, destination, n);
}

extern "C" int dbapicode_to_server(const char* source, char* destination, int n) {
  sql_thread_block* tb = sql_thread_block_get();
  if (!tb->dbapicode_loaded && dbapicode_load() != 0) return -1;
  return translate(tb->to_server, source, destination, n);
}

// Has the same signature as the translating routines so it can stand in for them. memmove allows
// overlapping buffers, and the terminator is written even when n is 0.
extern "C" int dbapicode_copy(const char* source, char* destination, int n) {
  if (n > 0 && source != destination) memmove(destination, source, static_cast<size_t>(n));
  destination[n] = '\0';
  return 0;
}

// Only chooses the routines; the file is not opened until the first translation, so a bad name
// surfaces there. Tables already loaded on this thread stay in use.
extern "C" void dbapicode_install(void) {
  sql_thread_block* tb = sql_thread_block_get();
  if (env_get("DBAPICODE") != nullptr) {
    to_client_fn = dbapicode_to_client;
    to_server_fn = dbapicode_to_server;
    tb->translate_on = 1;
  } else {
    to_client_fn = dbapicode_copy;
    to_server_fn = dbapicode_copy;
    tb->translate_on = 0;
  }
}

// The answer belongs to the calling thread, so fetch it on the thread that will translate, after
// dbapicode_install.
extern "C" sql_translate_fn sql_translate_to_client(void) { return to_client_fn; }
extern "C" sql_translate_fn sql_translate_to_server(void) { return to_server_fn; }
extern "C" int sql_translation_on(void) { return sql_thread_block_get()->translate_on; }
