// The BYTE/TEXT temp files shared by the export, the import and the bulk
// loader.  Names hold the thread id and a random part, so no other process
// can place a file or a link under a name before it is used; creation is
// exclusive anyway, so a name that exists is never written through.
#include "tools/tqdump/blob_temp.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/env.h"
#include "sql/blob_files.h"

namespace {

enum { SUFFIX_ROOM = 12 };  // "_" and the column number

char temp_base[BLOB_TEMP_NAME_SIZE];
bool have_base = false;

blob_temp_cell* cell_of(blob_locator* loc) { return reinterpret_cast<blob_temp_cell*>(loc); }

bool held_mode(const blob_temp_cell* c) {
  return (c->open_flags & BLOB_TEMP_WRITE_HELD) == BLOB_TEMP_WRITE_HELD;
}

bool write_all(int fd, const char* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// Created for every value: a file left under the name is never reused.
// Room for need bytes in the held memory (at most BLOB_TEMP_HOLD).
bool grow_held(blob_temp_cell* c, int need) {
  if (need <= c->held_room) return true;
  int room = c->held_room > 0 ? c->held_room : 16 * 1024;
  while (room < need) room = room > BLOB_TEMP_HOLD / 2 ? BLOB_TEMP_HOLD : 2 * room;
  char* p = static_cast<char*>(realloc(c->held, static_cast<size_t>(room)));
  if (p == nullptr) return false;
  c->held = p;
  c->held_room = room;
  return true;
}

int create_fresh(const char* name) {
  char path[PATH_MAX];
  if (blob_native_path(name, path, sizeof path) == 0) unlink(path);
  return blob_temp_create(name);
}

// A held value that outgrows the memory: its file is made as a plain
// write cell makes it, and what was held goes first.
int spill(blob_temp_cell* c) {
  c->in_file = 1;
  c->handle = create_fresh(c->name);
  if (c->handle < 0) return -1;
  if (c->held_length > 0 && !write_all(c->handle, c->held, static_cast<size_t>(c->held_length)))
    return -1;
  c->held_length = 0;
  return 0;
}

const char* temp_dir() {
  const char* dir = getenv("TMP");
  if (dir == nullptr || *dir == '\0') dir = getenv("TEMP");
  if (dir == nullptr || *dir == '\0') dir = env_get("DBTEMP");
  return dir;
}

unsigned random_part() {
  unsigned value = 0;
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    // No random source: the address of the base and the clock still differ
    // between processes; creation stays exclusive either way.
    value = static_cast<unsigned>(reinterpret_cast<uintptr_t>(&temp_base)) ^
            static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid());
  }
  return value;
}

bool build_base() {
  const char* dir = temp_dir();
  if (dir == nullptr || *dir == '\0') return false;
  int n = snprintf(temp_base, sizeof temp_base, "%s/dbx%d_%08x", dir, static_cast<int>(gettid()),
                   random_part());
  if (n < 0 || n + SUFFIX_ROOM >= BLOB_TEMP_NAME_SIZE) {
    temp_base[0] = '\0';
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

void blob_temp_reset(void) {
  have_base = false;
  temp_base[0] = '\0';
}

int blob_temp_name(char* out, int column) {
  out[0] = '\0';
  if (!have_base) {
    if (!build_base()) return -1;
    have_base = true;
  }
  int n = snprintf(out, BLOB_TEMP_NAME_SIZE, "%s_%d", temp_base, column);
  if (n < 0 || n >= BLOB_TEMP_NAME_SIZE) {
    out[0] = '\0';
    return -1;
  }
  return 0;
}

int blob_temp_cell_init(blob_temp_cell* cell, int sql_type, int column, int open_flags) {
  memset(cell, 0, sizeof *cell);
  cell->locator.location = LOC_CALLBACKS;
  cell->locator.sql_type = static_cast<unsigned>(sql_type);
  cell->locator.value_size = -1;
  cell->locator.position_or_fd = -1;
  cell->locator.user_data = cell->name;
  cell->locator.open_fn = blob_tmp_open;
  cell->locator.close_fn = blob_tmp_close;
  cell->locator.read_fn = blob_tmp_read;
  cell->locator.write_fn = blob_tmp_write;
  cell->open_flags = open_flags;
  cell->handle = -1;
  return blob_temp_name(cell->name, column);
}

int blob_temp_create(const char* name) {
  char path[PATH_MAX];
  if (name == nullptr || blob_native_path(name, path, sizeof path) != 0) return -1;
  return blob_open_native(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int blob_temp_remove(blob_temp_cell* cell) {
  if (cell->handle >= 0) {
    close(cell->handle);
    cell->handle = -1;
  }
  free(cell->held);
  cell->held = nullptr;
  cell->held_length = cell->held_room = 0;
  if (held_mode(cell) && !cell->in_file) return 0;  // no file was made for the value
  cell->in_file = 0;
  if (cell->name[0] == '\0') return 0;
  char path[PATH_MAX];
  if (blob_native_path(cell->name, path, sizeof path) != 0) return -1;
  if (unlink(path) != 0 && errno != ENOENT) return -1;
  return 0;
}

int blob_temp_held(const blob_temp_cell* cell, const char** data, int* length) {
  if (!held_mode(cell) || cell->in_file) return 0;
  *data = cell->held != nullptr ? cell->held : "";
  *length = cell->held_length;
  return 1;
}

int blob_tmp_open(blob_locator* loc, int, int) {
  blob_temp_cell* c = cell_of(loc);
  if (c->handle >= 0) {
    close(c->handle);
    c->handle = -1;
  }
  if (held_mode(c)) {
    // The file waits until the value outgrows the memory.
    c->held_length = 0;
    c->in_file = 0;
    loc->status = 0;
    return 0;
  }
  if (c->open_flags & 0x1) {
    c->handle = create_fresh(c->name);
  } else {
    char path[PATH_MAX];
    c->handle = blob_native_path(c->name, path, sizeof path) == 0
                    ? blob_open_native(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0)
                    : -1;
  }
  loc->status = c->handle < 0 ? -1 : 0;
  return loc->status;
}

int blob_tmp_close(blob_locator* loc) {
  blob_temp_cell* c = cell_of(loc);
  int rc = c->handle >= 0 ? close(c->handle) : 0;
  c->handle = -1;
  loc->status = rc == 0 ? 0 : -1;
  return loc->status;
}

int blob_tmp_read(blob_locator* loc, char* buffer, int n) {
  blob_temp_cell* c = cell_of(loc);
  if (n < 0 || c->handle < 0) {  // an unknown room is never read into
    loc->status = -1;
    return -1;
  }
  ssize_t r;
  do {
    r = read(c->handle, buffer, static_cast<size_t>(n));
  } while (r < 0 && errno == EINTR);
  loc->status = r < 0 ? -1 : static_cast<int>(r);
  return loc->status;
}

int blob_tmp_write(blob_locator* loc, const char* data, int n) {
  blob_temp_cell* c = cell_of(loc);
  if (n >= 0 && held_mode(c) && !c->in_file) {
    if (n <= BLOB_TEMP_HOLD - c->held_length && grow_held(c, c->held_length + n)) {
      if (n > 0) memcpy(c->held + c->held_length, data, static_cast<size_t>(n));
      c->held_length += n;
      loc->status = n;
      return n;
    }
    // Too long to hold (or no memory): the value goes to a file of its own,
    // what was held first.
    if (spill(c) != 0) {
      loc->status = -1;
      return -1;
    }
  }
  if (n < 0 || c->handle < 0) {
    loc->status = -1;
    return -1;
  }
  size_t done = 0;
  while (done < static_cast<size_t>(n)) {
    ssize_t w = write(c->handle, data + done, static_cast<size_t>(n) - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      loc->status = -1;
      return -1;
    }
    done += static_cast<size_t>(w);
  }
  loc->status = n;
  return n;
}

}  // extern "C"
