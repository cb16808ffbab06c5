// Message lookup: the open catalog of the thread, the fallback texts, the
// thread's 160-byte message buffer, pool copies and message tables.
#include "base/msg.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/env.h"
#include "base/locale_setup.h"
#include "base/mem_pool.h"
#include "base/msg_catalog.h"
#include "base/thread_block.h"
#include "base/thread_status.h"
#include "platform/native_path.h"

namespace {

constexpr int kCannotOpenText = 32765;
constexpr int kUnknownNumberText = 32766;

// Copies at most size - 1 bytes and terminates the result: with size 5, "Unable" becomes "Unab"
// and the zero byte. A null buffer or a size below 1 is left untouched.
void copy_cut(const char* text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  size_t n = strlen(text);
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  memcpy(buffer, text, n);
  buffer[n] = '\0';
}

// Makes the catalog of number the open one: 0 or a status.
int open_catalog_for(thread_status* ts, int number, const char* locale) {
  const char* file = nullptr;
  // The result can be ignored because a number outside every row still sets file, to "os.iem".
  msg_file_for_number(number, &file);
  msg_catalog* cat = &ts->catalog;
  if (cat->file != nullptr && strcmp(cat->name, file) == 0) return 0;
  // Closing also clears cat->name, so a failure below leaves no name for the test above to match
  // and the next lookup tries the file again.
  msg_cat_close(cat);
  const char* path = msg_find_path(file, locale);
  if (path == nullptr) return MSG_NO_PATH;
  char native[MSG_PATH_MAX * 2];
  if (*path == '\0' || pf_native_path(path, native, sizeof native) != 0) return MSG_CANNOT_OPEN;
  FILE* f = fopen(native, "rb");
  if (f == nullptr) return MSG_CANNOT_OPEN;
  int rc = msg_cat_attach(cat, f);
  if (rc != 0) return rc;
  // The name is set last because msg_cat_attach begins by closing the catalog, which would empty
  // it.
  snprintf(cat->name, sizeof cat->name, "%s", file);
  return 0;
}

// The lookup without fallback texts.
int lookup_raw(thread_status* ts, int number, char* buffer, int size, int* length,
               const char* locale) {
  int rc = open_catalog_for(ts, number, locale);
  if (rc != 0) return rc;
  msg_index_entry e{};
  rc = msg_cat_find(&ts->catalog, number, &e);
  if (rc != 0) return rc;
  return msg_cat_read_text(&ts->catalog, &e, buffer, size, length);
}

// Formats the fallback text for a failed lookup of number.
void fallback_text(thread_status* ts, int status, int number, char* buffer, int size,
                   const char* locale) {
  char fmt[256];
  int len = 0;
  // Both branches use lookup_raw rather than msg_lookup, so a failing fallback text cannot start
  // another fallback. The lookup may replace the open catalog, but file stays valid because it
  // points to a literal in the range table.
  if (status == MSG_CANNOT_OPEN) {
    const char* file = nullptr;
    msg_file_for_number(number, &file);
    const char* use = "Cannot open file '%s'\n";
    // The catalog text becomes a printf format here, so it must be complete and take exactly the
    // one argument passed. A text of 256 bytes or more gives MSG_TRUNCATED, and the literal format
    // stays in use.
    if (lookup_raw(ts, kCannotOpenText, fmt, sizeof fmt, &len, locale) == 0 &&
        msg_format_has_one(fmt, 's'))
      use = fmt;
    snprintf(buffer, static_cast<size_t>(size), use, file);
  } else {
    const char* use = "Unknown error message number '%d'\n";
    if (lookup_raw(ts, kUnknownNumberText, fmt, sizeof fmt, &len, locale) == 0 &&
        msg_format_has_one(fmt, 'd'))
      use = fmt;
    snprintf(buffer, static_cast<size_t>(size), use, number);
  }
}

}  // namespace

extern "C" const char* msg_builtin_text(int status) {
  switch (status) {
    case LOC_ERR_LOAD: return "Unable to load locale categories.";
    case LOC_ERR_MEMORY: return "Memory allocation failed during locale processing.";
    case LOC_ERR_CVO_OPEN: return "Error opening required code-set conversion object file.";
    case LOC_ERR_STRUCTURE: return "An error occurred during locale structure creation.";
    case LOC_ERR_ENVIRONMENT: return "An error occurred during environment variable processing.";
    case LOC_ERR_BAD_MODE: return "Internal error.  Illegal argument for locale initialization.";
    case LOC_ERR_CODESETS: return "Code sets of the locale categories are not the same.";
    case DATE_E_FORMAT:
      return "Date conversion format must contain a month, day, and year component.";
    default: return nullptr;
  }
}

extern "C" int msg_format_has_one(const char* fmt, char conv) {
  int found = 0;
  for (const char* p = fmt; *p; p++) {
    if (*p != '%') continue;
    p++;
    // For "%%" p rests on the second sign and the loop's own p++ moves past it, so the pair is not
    // counted.
    if (*p == '%') continue;
    while (*p && strchr("-+ #0", *p)) p++;
    while (*p >= '0' && *p <= '9') p++;
    if (*p == '.') {
      p++;
      while (*p >= '0' && *p <= '9') p++;
    }
    // The letter must follow flags, width and precision directly: "%-5.2d" passes for 'd', while
    // "%ld" and "%*d" stop at 'l' and '*'. A lone "%" at the end stops here on the terminator,
    // before p++ could step beyond the string.
    if (*p != conv) return 0;
    found++;
  }
  return found == 1;
}

extern "C" int msg_lookup(int number, char* buffer, int size, int* length, const char* locale) {
  int dummy = 0;
  if (length == nullptr) length = &dummy;
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  int rc = loc_ensure();
  if (rc != 0) {
    // No catalog is consulted before loc_ensure succeeds, so the text comes from the code. A
    // status without a built-in text leaves the buffer empty.
    if (const char* t = msg_builtin_text(rc)) copy_cut(t, buffer, size);
    return rc;
  }
  thread_status* ts = thread_status_get();
  if (ts == nullptr) return BASE_E_NOMEM;
  if (buffer == nullptr || size <= 0) return MSG_TRUNCATED;
  rc = lookup_raw(ts, number, buffer, size, length, locale);
  // A cut text is still the requested message, so it is kept and no fallback overwrites it.
  if (rc == 0 || rc == MSG_TRUNCATED) return rc;
  // These two numbers supply the fallback formats themselves, so their own failure ends with an
  // empty buffer and -1.
  if (number == kCannotOpenText || number == kUnknownNumberText) {
    buffer[0] = '\0';
    return -1;
  }
  fallback_text(ts, rc, number, buffer, size, locale);
  // The buffer now holds readable text although the lookup failed; callers must test the status,
  // not the buffer.
  return rc;
}

extern "C" int msg_get_len(int number, char* buffer, int size, int* length) {
  return msg_lookup(number, buffer, size, length, nullptr);
}

extern "C" int msg_get(int number, char* buffer, int size) {
  return msg_lookup(number, buffer, size, nullptr, nullptr);
}

// The returned pointer is the same for each number, so a call with a different number overwrites
// the earlier text.
extern "C" const char* msg_text(int number) {
  thread_status* ts = thread_status_get();
  if (ts == nullptr) return nullptr;
  if (ts->text_buffer == nullptr) {
    ts->text_buffer = static_cast<char*>(calloc(1, MSG_TEXT_SIZE));
    if (ts->text_buffer == nullptr) return nullptr;
    ts->text_number = 0;
  }
  // A text_number of 0 means that nothing is cached, so message 0 itself is looked up on each
  // call.
  if (number != ts->text_number || ts->text_number == 0) {
    // The status is dropped on purpose of the cache: a fallback text is kept under this number
    // too, until another number is asked for or msg_reset runs.
    msg_get(number, ts->text_buffer, MSG_TEXT_SIZE);
    ts->text_number = number;
  }
  return ts->text_buffer;
}

extern "C" char* msg_alloc(int number, const char* locale) {
  thread_status* ts = thread_status_get();
  if (ts == nullptr) return nullptr;
  if (ts->msg_pool == nullptr) {
    ts->msg_pool = pool_new_default();
    if (ts->msg_pool == nullptr) return nullptr;
  }
  if (ts->alloc_buffer == nullptr) {
    ts->alloc_buffer = static_cast<char*>(malloc(MSG_ALLOC_INITIAL));
    if (ts->alloc_buffer == nullptr) return nullptr;
    ts->alloc_size = MSG_ALLOC_INITIAL;
  }
  // pool_alloc draws from the thread's current pool, so the message pool is installed here. No
  // return may be added before the restoring call below, or the caller's allocations would land in
  // the message pool.
  mem_pool* previous = pool_set_current(ts->msg_pool);
  char* result = nullptr;
  int length = 0;
  int rc = msg_lookup(number, ts->alloc_buffer, ts->alloc_size, &length, locale);
  if (rc == MSG_TRUNCATED) {
    // On truncation length holds the full stored length. A text of 1000 bytes needs 1001, and the
    // second lookup then fits it with its terminator.
    auto* grown = static_cast<char*>(realloc(ts->alloc_buffer, static_cast<size_t>(length) + 1));
    // If realloc fails, the old buffer and its size remain valid for later calls, and rc stays
    // MSG_TRUNCATED, so the result is null.
    if (grown != nullptr) {
      ts->alloc_buffer = grown;
      ts->alloc_size = length + 1;
      rc = msg_lookup(number, ts->alloc_buffer, ts->alloc_size, &length, locale);
    }
  }
  if (rc == 0) {
    // "Yes\n" gives n = 4, then 3, and 4 bytes are allocated. An empty text keeps n at 0 and
    // yields an empty string rather than null.
    size_t n = strlen(ts->alloc_buffer);
    if (n > 0) n--;  // the newline
    result = static_cast<char*>(pool_alloc(n + 1));
    if (result != nullptr) {
      memcpy(result, ts->alloc_buffer, n);
      result[n] = '\0';
    }
  }
  pool_set_current(previous);
  return result;
}

extern "C" int msg_table_load(const struct msg_table_entry* table) {
  for (const msg_table_entry* e = table; e->slot != nullptr; e++) {
    char* text = msg_alloc(e->number, nullptr);
    if (text == nullptr) {
      // The second attempt is skipped when DBLANG already names this locale.
      const char* lang = env_get("DBLANG");
      if (lang == nullptr || strcmp(lang, "en_US.8859-1") != 0)
        text = msg_alloc(e->number, "en_US.8859-1");
    }
    // Loading stops at the first failure: slots before this one keep their texts, and later ones
    // are not touched.
    if (text == nullptr) return e->number;
    *e->slot = text;
  }
  return 0;
}

// The texts lie in the message pool of the thread that loaded them, so they must not be freed one
// by one and last only as long as that pool.
char* msg_builtin_texts[4];

extern "C" int msg_table_load_builtin(void) {
  static const msg_table_entry table[] = {{&msg_builtin_texts[0], 32766},
                                          {&msg_builtin_texts[1], 1202},
                                          {&msg_builtin_texts[2], 1203},
                                          {&msg_builtin_texts[3], 1204},
                                          {nullptr, 0}};
  return msg_table_load(table);
}

extern "C" void msg_reset(void) {
  lib_thread_block* b = lib_thread_block_get();
  thread_status* ts = b->status;
  free(b->msg_lang);
  b->msg_lang = nullptr;
  if (ts == nullptr) return;
  msg_cat_close(&ts->catalog);
  free(ts->quelmaradir);
  ts->quelmaradir = nullptr;
  // Makes msg_text look its number up again. The text buffers and the message pool are kept, so
  // pointers from msg_alloc survive a reset.
  ts->text_number = 0;
}
