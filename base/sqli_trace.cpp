// Protocol trace.  Settings and the table of traced threads are
// process-wide; each thread writes a file of its own named base + "_" +
// thread id.  Files are created exclusively with mode 0600 and never
// through a symbolic link, since a trace holds the data of the session.
// Trace failures never reach the caller.
#include "base/sqli_trace.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "base/client_state.h"
#include "base/thread_block.h"
#include "platform/native_path.h"

namespace {

struct trace_entry {
  long thread_id;
  client_state* cs;
  FILE* file;
  bool used;
};

int mode = SQLI_TRACE_OFF;
bool to_stderr = false;  // text trace that could not open its file
std::string base_name;
trace_entry* table = nullptr;
int table_size = 0;
int current = -1;

double (*clock_hook)(void) = nullptr;
long (*thread_id_hook)(void) = nullptr;

double now_seconds() { return clock_hook ? clock_hook() : static_cast<double>(time(nullptr)); }
long thread_id() {
  return thread_id_hook ? thread_id_hook() : static_cast<long>(syscall(SYS_gettid));
}

FILE* current_file() {
  if (to_stderr || current < 0) return stderr;
  return table[current].file;
}

void put_be32(FILE* f, uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                        static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  fwrite(b, 1, 4, f);
}

// time() as an IEEE double, least significant byte first.
void put_time_le(FILE* f, double t) {
  uint64_t bits;
  memcpy(&bits, &t, sizeof bits);
  unsigned char b[8];
  for (int i = 0; i < 8; i++) b[i] = static_cast<unsigned char>(bits >> (8 * i));
  fwrite(b, 1, 8, f);
}

FILE* open_exclusive(const std::string& name) {
  char native[4096];
  if (pf_native_path(name.c_str(), native, sizeof native) != 0) return nullptr;
  int fd = open(native, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) close(fd);
  return f;
}

int find_thread(long tid) {
  for (int i = 0; i < table_size; i++) {
    if (table[i].used && table[i].thread_id == tid) return i;
  }
  return -1;
}

// A free slot of the table, growing it by 10; -1 when memory fails.
int free_slot() {
  for (int i = 0; i < table_size; i++) {
    if (!table[i].used) return i;
  }
  auto* grown = static_cast<trace_entry*>(realloc(table, sizeof(trace_entry) * (table_size + 10)));
  if (grown == nullptr) return -1;
  table = grown;
  for (int i = table_size; i < table_size + 10; i++)
    table[i] = trace_entry{0, nullptr, nullptr, false};
  int slot = table_size;
  table_size += 10;
  return slot;
}

// Opens the file of thread tid and makes it current.
void open_for_thread(long tid, client_state* cs) {
  std::string name = base_name + "_" + std::to_string(tid);
  FILE* f = open_exclusive(name);
  if (f == nullptr) {
    if (mode == SQLI_TRACE_BINARY) {
      mode = SQLI_TRACE_OFF;
      fprintf(stderr, "SQLIDEBUG: Can't open file %s.\n", name.c_str());
    } else {
      to_stderr = true;
    }
    return;
  }
  if (mode == SQLI_TRACE_BINARY) {
    fwrite("SQLI\0\0\0\1", 1, 8, f);
    fflush(f);
  }
  int slot = free_slot();
  if (slot < 0) {
    fclose(f);
    fputs("Out of memory.\n", stderr);
    to_stderr = true;
    if (mode == SQLI_TRACE_BINARY) mode = SQLI_TRACE_OFF;
    return;
  }
  table[slot] = trace_entry{tid, cs, f, true};
  current = slot;
}

// Makes the calling thread's entry current, opening a file for a thread
// that has none yet (after a thread record in the previous file).
void switch_to_caller(client_state* cs) {
  if (to_stderr) return;
  long tid = thread_id();
  if (current >= 0 && table[current].thread_id == tid) return;
  int found = find_thread(tid);
  if (found >= 0) {
    current = found;
    return;
  }
  int side = cs ? cs->side : 0;
  if (current >= 0) {
    FILE* f = table[current].file;
    if (mode == SQLI_TRACE_BINARY) {
      fwrite(side ? "CF" : "SF", 1, 2, f);
      put_be32(f, static_cast<uint32_t>(tid));
    } else {
      fprintf(f, "\r\n %s PID %ld\r\n", side ? "C->F FORKED PROCESS" : "S->F FORKED PROCESS", tid);
    }
    fflush(f);
  }
  open_for_thread(tid, cs);
}

void trace_message(bool sent, const void* bytes, int length, client_state* cs,
                   unsigned long conn_id) {
  if (mode == SQLI_TRACE_OFF || length <= 0 || bytes == nullptr) return;
  switch_to_caller(cs);
  if (mode == SQLI_TRACE_OFF) return;
  FILE* f = current_file();
  int side = cs ? cs->side : 0;
  // A message sent is client to server while the side word is set.
  bool client_to_server = sent ? side != 0 : side == 0;
  const auto* p = static_cast<const unsigned char*>(bytes);
  if (mode == SQLI_TRACE_BINARY) {
    fwrite(client_to_server ? "CS" : "SC", 1, 2, f);
    put_be32(f, static_cast<uint32_t>(length));
    put_time_le(f, now_seconds());
    fwrite(p, 1, static_cast<size_t>(length), f);
  } else {
    fprintf(f, sent ? "\r\n %s (%#lx) %d\r\n" : "\r\n %s (%#lx)  %d\r\n",
            client_to_server ? "C->S" : "S->C", conn_id, length);
    for (int i = 0; i < length; i++) {
      fprintf(f, "  %2x", p[i]);
      if (i % 16 == 15) fputs("\r\n", f);
    }
  }
  fflush(f);
}

}  // namespace

extern "C" void sqli_trace_setup_for(struct client_state* cs) {
  lib_thread_block* b = lib_thread_block_get();
  if (b->trace_setup_done) return;
  b->trace_setup_done = 1;
  if (mode != SQLI_TRACE_OFF) {
    // The trace is already on for the process: only give this thread its file.
    switch_to_caller(cs);
    return;
  }
  const char* v = getenv("SQLIDEBUG");
  if (v == nullptr || (v[0] != '1' && v[0] != '2')) return;
  const char* colon = strchr(v, ':');
  if (v[0] == '1') {
    mode = SQLI_TRACE_TEXT;
    base_name = colon ? colon + 1 : "";
  } else {
    if (colon == nullptr || colon[1] == '\0') {
      fputs("Invalid syntax for SQLIDEBUG environment variable.\n", stderr);
      return;
    }
    mode = SQLI_TRACE_BINARY;
    base_name = colon + 1;
  }
  open_for_thread(thread_id(), cs);
}

extern "C" void sqli_trace_setup(void) { sqli_trace_setup_for(client_state_peek()); }

extern "C" void sqli_trace_send(const void* bytes, int length, struct client_state* cs,
                                unsigned long conn_id) {
  trace_message(true, bytes, length, cs, conn_id);
}

extern "C" void sqli_trace_recv(int length, const void* bytes, struct client_state* cs,
                                unsigned long conn_id) {
  trace_message(false, bytes, length, cs, conn_id);
}

extern "C" int sqli_trace_mode(void) { return mode; }
extern "C" void sqli_trace_set_clock(double (*clock_fn)(void)) { clock_hook = clock_fn; }
extern "C" void sqli_trace_set_thread_id(long (*fn)(void)) { thread_id_hook = fn; }

extern "C" void sqli_trace_reset(void) {
  for (int i = 0; i < table_size; i++) {
    if (table[i].used && table[i].file) fclose(table[i].file);
  }
  free(table);
  table = nullptr;
  table_size = 0;
  current = -1;
  mode = SQLI_TRACE_OFF;
  to_stderr = false;
  base_name.clear();
  lib_thread_block_get()->trace_setup_done = 0;
}
