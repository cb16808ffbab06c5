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

#include "base/env.h"

namespace {

const unl_blob_ops defaults = {unl_temp_name, unl_tmp_open, unl_tmp_close, unl_tmp_read, unl_tmp_write};
const unl_blob_ops* ops = &defaults;

char temp_base[UNL_TEMP_NAME_SIZE];
bool have_base = false;

blob_temp_cell* cell_of(unl_blob_locator* loc) { return reinterpret_cast<blob_temp_cell*>(loc); }

}  // namespace

extern "C" void unl_set_blob_ops(const unl_blob_ops* o) { ops = o != nullptr ? o : &defaults; }
extern "C" const unl_blob_ops* unl_blob_ops_get(void) { return ops; }

extern "C" void unl_temp_name_reset(void) { have_base = false; }

extern "C" void unl_temp_name(char* out, int col) {
  if (!have_base) {
    const char* dir = getenv("TMP");
    if (dir == nullptr || *dir == '\0') dir = getenv("TEMP");
    if (dir == nullptr || *dir == '\0') dir = env_get("DBTEMP");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    // A directory too long for the name field leaves no room for the
    // column suffix: the base falls back to the system's directory.
    if (strlen(dir) > UNL_TEMP_NAME_SIZE - 40) dir = "/tmp";
    snprintf(temp_base, sizeof temp_base, "%s/dbx%d", dir, static_cast<int>(gettid()));
    have_base = true;
  }
  char name[UNL_TEMP_NAME_SIZE + 16];
  int n = snprintf(name, sizeof name, "%s_%d", temp_base, col);
  if (n < 0 || n >= UNL_TEMP_NAME_SIZE) n = 0;  // no name rather than a cut one
  memcpy(out, name, static_cast<size_t>(n));
  out[n] = '\0';
}

extern "C" FILE* unl_temp_create(const char* name) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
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

extern "C" int unl_tmp_write(unl_blob_locator* loc, char* buffer, int n) {
  blob_temp_cell* c = cell_of(loc);
  ssize_t r = write(c->handle, buffer, static_cast<size_t>(n < 0 ? 0 : n));
  loc->status = static_cast<int>(r);
  return loc->status;
}
