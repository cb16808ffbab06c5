// The memory and buffer services every module receives from "csm_init",
// and the framework's error setting from the message catalogue.
#include "net/csm.h"

#include "base/msg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void* mem_alloc(size_t size) { return calloc(1, size ? size : 1); }
void mem_free(void* p) { free(p); }
int mem_zero(void) { return 0; }
void mem_nothing(void) {}

csm_buffer* buf_new(void) { return static_cast<csm_buffer*>(calloc(1, sizeof(csm_buffer))); }

csm_buffer* buf_new_sized(size_t size) {
  csm_buffer* b = buf_new();
  if (!b || size == 0) return b;
  b->data = calloc(1, size);
  if (!b->data) {
    free(b);
    return nullptr;
  }
  b->size = size;
  return b;
}

int buf_alloc_data(csm_buffer* b, size_t size) {
  if (!b) return -1;
  b->data = nullptr;
  b->size = 0;
  if (size == 0) return 0;
  b->data = calloc(1, size);
  if (!b->data) return -1;
  b->size = size;
  return 0;
}

void buf_clear(csm_buffer* b) {
  if (!b) return;
  b->data = nullptr;
  b->size = 0;
}

void buf_release(csm_buffer* b) {
  if (!b) return;
  if (b->size != 0) free(b->data);
  b->data = nullptr;
  b->size = 0;
}

void buf_free(csm_buffer* b) {
  buf_release(b);
  free(b);
}

const csm_mem_ops mem_ops = {mem_alloc, mem_free, mem_zero, mem_nothing};
const csm_buffer_ops buffer_ops = {buf_new,   buf_new_sized, buf_alloc_data,
                                   buf_clear, buf_release,   buf_free};

}  // namespace

extern "C" const csm_services csm_module_services = {1, &mem_ops, &buffer_ops};

extern "C" int csm_error(csm_status* st, int number, const char* arg) {
  if (!st) return -1;
  st->error = number;
  st->extra = 0;
  st->secondary = 0;
  char fmt[CSM_TEXT_SIZE];
  fmt[0] = '\0';
  char number_text[16];
  if (msg_get(number, fmt, sizeof fmt) != 0 || fmt[0] == '\0') {
    // A number without a text of its own: the general text names it.
    fmt[0] = '\0';
    if (msg_get(CSM_E_FAILED, fmt, sizeof fmt) != 0) fmt[0] = '\0';
    snprintf(number_text, sizeof number_text, "%d", number);
    arg = number_text;
  }
  size_t n = strlen(fmt);
  while (n > 0 && (fmt[n - 1] == '\n' || fmt[n - 1] == '\r')) fmt[--n] = '\0';
  // Catalogue texts come from files: only a text with exactly one %s gets
  // the argument; anything else is used as it stands.
  if (msg_format_has_one(fmt, 's')) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(st->text, sizeof st->text, fmt, arg ? arg : "");
#pragma GCC diagnostic pop
  } else {
    snprintf(st->text, sizeof st->text, "%s", fmt);
  }
  return -1;
}
