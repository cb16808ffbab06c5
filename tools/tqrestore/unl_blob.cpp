// Temp files of BYTE and TEXT values being loaded: their names, their safe
// creation, and the locator callbacks through which the runtime reads them
// back during the PUT.  A program may install its own routines.
#include "tools/tqrestore/unl_blob.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const unl_blob_ops defaults = {unl_temp_name, unl_tmp_open, unl_tmp_close, unl_tmp_read,
                               unl_tmp_write};
const unl_blob_ops* ops = &defaults;

blob_temp_cell* cell_of(unl_blob_locator* loc) { return reinterpret_cast<blob_temp_cell*>(loc); }

}  // namespace

extern "C" void unl_set_blob_ops(const unl_blob_ops* o) { ops = o != nullptr ? o : &defaults; }
extern "C" const unl_blob_ops* unl_blob_ops_get(void) { return ops; }

extern "C" void unl_temp_name_reset(void) { blob_temp_reset(); }

// The shared temp-file names: under TMP, TEMP or DBTEMP, with a part no
// other process can guess; the column is counted from 1.
extern "C" void unl_temp_name(char* out, int col) {
  if (blob_temp_name(out, col + 1) != 0) out[0] = '\0';
}

// Created exclusively: never onto an existing file or through a link,
// so nobody can plant the file a value is written into.
extern "C" FILE* unl_temp_create(const char* name) {
  int fd = blob_temp_create(name);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) close(fd);
  return f;
}

extern "C" int unl_tmp_open(unl_blob_locator* loc, int, int) {
  blob_temp_cell* c = cell_of(loc);
  int flags = O_CLOEXEC | O_NOFOLLOW;
  if (c->open_flags & 0x1) flags |= O_WRONLY;
  if (c->open_flags & 0x100) flags |= O_CREAT;
  if (c->open_flags & 0x200) flags |= O_TRUNC;
  c->handle = open(c->name, flags, 0600);
  loc->status = c->handle < 0 ? -1 : 0;
  return loc->status;
}

extern "C" int unl_tmp_close(unl_blob_locator* loc) {
  blob_temp_cell* c = cell_of(loc);
  int rc = c->handle >= 0 ? close(c->handle) : 0;
  c->handle = -1;
  loc->status = rc == 0 ? 0 : -1;
  return loc->status;
}

extern "C" int unl_tmp_read(unl_blob_locator* loc, char* buffer, int n) {
  blob_temp_cell* c = cell_of(loc);
  if (n < 0) {  // the size of the caller's buffer would be unknown
    loc->status = -1;
    return -1;
  }
  ssize_t r = read(c->handle, buffer, static_cast<size_t>(n));
  loc->status = static_cast<int>(r);
  return loc->status;
}

extern "C" int unl_tmp_write(unl_blob_locator* loc, const char* buffer, int n) {
  blob_temp_cell* c = cell_of(loc);
  ssize_t r = write(c->handle, buffer, static_cast<size_t>(n < 0 ? 0 : n));
  loc->status = static_cast<int>(r);
  return loc->status;
}
