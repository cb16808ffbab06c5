// The four kinds of blob locator and their open, close, read and write
// operations; the same for a file named by a host variable; and the
// runtime's two blob buffers.
#include <math.h>
#include <string.h>

#include "base/loc_backend.h"
#include "base/locale_setup.h"
#include "base/thread_block.h"
#include "base/types/typed_value.h"
#include "oslib/nt_filio.h"
#include "sql/blob_files.h"
#include "sql/blob_internal.h"
#include "sql/blob_locator.h"
#include "sql/dbapicode.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sqlca.h"
#include "sql/sql_errors.h"

namespace {

// Second code of the latest failure on this thread. The blob_do_ functions zero it on entry and
// fail() fills it, while the plain file calls fill it through blob_set_secondary. blob_report
// spends it on the error text and zeroes it, so one failure's errno does not turn up in the next.
thread_local int secondary = 0;

// Hands code back unchanged so that a caller can record a failure and return it in one statement.
// A null loc is accepted; then only the secondary code is kept.
int fail(blob_locator* loc, int code, int second) {
  secondary = second;
  if (loc != nullptr) loc->status = code;
  return code;
}

// Room a TEXT value of size bytes needs on the client after conversion.
long long room_for(const blob_locator* loc, int size) {
  // Counted in 64 bits so that growth past the int range reaches the check in open_memory instead
  // of wrapping. With a growth of 1.5, a 5-byte TEXT value needs ceil(7.5) = 8 bytes; with no
  // backend or growth function the factor is 1.0.
  long long room = size;
  if (loc->sql_type == SQL_TEXT && blob_text_converts(0)) {
    const loc_backend* b = loc_get_backend();
    double growth = b != nullptr && b->growth != nullptr ? b->growth(loc_cv_db_to_client()) : 1.0;
    if (growth > 1.0) room = static_cast<long long>(ceil(growth * static_cast<double>(size)));
  }
  return room;
}

// For a memory locator size_or_name is the buffer's capacity, where -1 makes a write open
// allocate, and bit 0 of alloc_or_end marks a buffer obtained from sql_malloc here.
int open_memory(blob_locator* loc, int mode, int size) {
  if (mode == LOC_MODE_WRITE) {
    long long room = room_for(loc, size);
    if (size < 0 || room > 0x7fffffff) {
      loc->null_word = size;
      return fail(loc, BLOB_E_ROOM, 0);
    }
    // An owned buffer that is too small goes back to the -1 state, so the next test allocates
    // afresh: 10 owned bytes offered a value needing 25 are freed and replaced by 25. Without the
    // ownership bit the buffer is the caller's and is never freed here.
    if ((loc->alloc_or_end & 1u) && loc->size_or_name < room) {
      sql_mem_free(loc->buffer);
      loc->buffer = nullptr;
      loc->alloc_or_end &= ~1u;
      loc->size_or_name = -1;
    }
    if (loc->size_or_name == -1) {
      if (room == 0) {
        // Nothing to hold: no buffer, and the next value still gets one.
        loc->position_or_fd = 0;
        return 0;
      }
      char* buffer = static_cast<char*>(sql_malloc(static_cast<size_t>(room)));
      if (buffer == nullptr) return fail(loc, BLOB_E_NOMEM, 0);
      loc->buffer = buffer;
      loc->alloc_or_end |= 1u;
      loc->size_or_name = static_cast<int>(room);
    } else if (loc->buffer == nullptr || loc->size_or_name < room) {
      // A caller's buffer cannot be enlarged, so null_word reports the room needed after
      // conversion: with 64 bytes present and 100 needed it becomes 100.
      loc->null_word = static_cast<int>(room);
      return fail(loc, BLOB_E_ROOM, 0);
    }
  } else if (loc->size_or_name < 0 || (loc->buffer == nullptr && loc->size_or_name > 0)) {
    // A read needs a known length, and a null buffer passes only when that length is 0.
    loc->null_word = size;
    return fail(loc, BLOB_E_ROOM, 0);
  }
  // This matters for reads, since a write has already proved its room. A size of -1 is refused
  // here, though file and callback locators accept it.
  if (size < 0 || size > loc->size_or_name) {
    loc->null_word = size;
    return fail(loc, BLOB_E_ROOM, 0);
  }
  loc->position_or_fd = 0;
  return 0;
}

int append_end(blob_locator* loc) {
  long long end = os_seek(loc->position_or_fd, 0, 2);
  // A named file is still being opened at this point, so its failure counts as an open error; a
  // descriptor supplied by the caller reports a write error.
  if (end < 0)
    return fail(loc, loc->location == LOC_FILE_NAME ? BLOB_E_FILE_OPEN : BLOB_E_FILE_WRITE,
                nt_errno_get());
  // For files this field holds the offset where the appended value starts, not the ownership bit
  // it carries for memory.
  loc->alloc_or_end = static_cast<unsigned>(end);
  return 0;
}

int open_named(blob_locator* loc, int mode, int size) {
  char name[BLOB_NAME_MAX + 1];
  if (blob_name_copy(loc->buffer, 0, name) != 0) return fail(loc, BLOB_E_FILE_OPEN, 0);
  // Checked before the file is opened, so that a refused size leaves no descriptor to close.
  if (size < -1) {
    loc->null_word = size;
    return fail(loc, BLOB_E_ROOM, 0);
  }
  bool append = (loc->flags & LOC_APPEND) != 0;
  int fd = mode == LOC_MODE_READ ? blob_file_open_read(name)
                                 : blob_file_open_write(name, append ? 1 : 0);
  if (fd < 0) return fail(loc, BLOB_E_FILE_OPEN, nt_errno_get());
  loc->position_or_fd = fd;
  if (mode == LOC_MODE_WRITE && append) {
    int rc = append_end(loc);
    if (rc != 0) {
      // append_end has already saved its errno in secondary, so os_close may change errno without
      // harm. The descriptor is reset to -1 so that a later blob_do_close does not close it again.
      os_close(fd);
      loc->position_or_fd = -1;
      return rc;
    }
  }
  return 0;
}

}  // namespace

int blob_text_converts(int to_server) {
  // While translation is on, neither direction counts as converting, even when the locale has a
  // conversion for it.
  if (sql_translation_on()) return 0;
  return (to_server ? loc_cv_client_to_db() : loc_cv_db_to_client()) != nullptr;
}

void blob_set_secondary(int second) { secondary = second; }

int blob_last_secondary(void) { return secondary; }

// Returns -1 whatever the code, so entry points can return its result directly; the code itself
// travels through the sql_set_error calls.
int blob_report(int code) {
  if (secondary != 0) {
    sql_set_error_text(code, secondary, nullptr);
  } else {
    sql_set_error(code);
  }
  secondary = 0;
  return -1;
}

// Leaves value_size alone: the caller sets it, and -1 there means that reads and writes have no
// declared limit.
int blob_do_open(blob_locator* loc, int mode, int size) {
  secondary = 0;
  loc->status = 0;
  loc->transferred = 0;
  int rc = 0;
  switch (loc->location) {
    case LOC_MEMORY: rc = open_memory(loc, mode, size); break;
    case LOC_FILE_NAME: rc = open_named(loc, mode, size); break;
    case LOC_FILE_OPEN:
      if (size < -1) {
        loc->null_word = size;
        rc = fail(loc, BLOB_E_ROOM, 0);
      } else if (mode == LOC_MODE_WRITE && (loc->flags & LOC_APPEND)) {
        // The descriptor belongs to the caller, so nothing is opened; an append only moves to the
        // end of the file.
        rc = append_end(loc);
      }
      break;
    case LOC_CALLBACKS: {
      if (size < -1) {
        loc->null_word = size;
        rc = fail(loc, BLOB_E_ROOM, 0);
        break;
      }
      // A missing callback acts like one that returned -1, and a negative result becomes the
      // secondary code.
      int r = loc->open_fn != nullptr ? loc->open_fn(loc, mode, size) : -1;
      if (r < 0) rc = fail(loc, BLOB_E_CB_OPEN, r);
      break;
    }
    default: rc = fail(loc, BLOB_E_LOCATION, 0); break;
  }
  if (rc != 0) return rc;
  // The mode goes into the low two bits of flags only after success, so a failed open leaves the
  // earlier mode in place.
  loc->flags = (loc->flags & ~3u) | static_cast<unsigned>(mode & 3);
  return 0;
}

int blob_do_close(blob_locator* loc) {
  secondary = 0;
  loc->status = 0;
  // The count actually moved becomes the value's size, even if the close below fails.
  loc->value_size = loc->transferred;
  switch (loc->location) {
    case LOC_FILE_NAME: {
      int fd = loc->position_or_fd;
      // Cleared before os_close so that a second close finds -1 and succeeds without touching a
      // descriptor number that may have been reused.
      loc->position_or_fd = -1;
      if (fd >= 0 && os_close(fd) != 0) return fail(loc, BLOB_E_FILE_CLOSE, nt_errno_get());
      return 0;
    }
    case LOC_CALLBACKS: {
      int r = loc->close_fn != nullptr ? loc->close_fn(loc) : -1;
      if (r < 0) return fail(loc, BLOB_E_CB_CLOSE, r);
      return 0;
    }
    case LOC_MEMORY:
    case LOC_FILE_OPEN: return 0;
    default: return fail(loc, BLOB_E_LOCATION, 0);
  }
}

int blob_do_read(blob_locator* loc, char* buffer, int room, int* count) {
  secondary = 0;
  loc->status = 0;
  *count = 0;
  if (room < 0) room = 0;
  // Clips the request to what is left of a declared value: size 100 with 90 already transferred
  // turns a room of 64 into 10. Once nothing is left, the read succeeds with a count of 0.
  if (loc->value_size != -1) {
    int left = loc->value_size - loc->transferred;
    if (left < room) room = left < 0 ? 0 : left;
  }
  int got = 0;
  switch (loc->location) {
    case LOC_MEMORY: {
      int left = loc->size_or_name - loc->position_or_fd;
      if (loc->buffer == nullptr || left < 0) left = 0;
      got = room < left ? room : left;
      if (got > 0) memcpy(buffer, loc->buffer + loc->position_or_fd, static_cast<size_t>(got));
      loc->position_or_fd += got;
      break;
    }
    case LOC_CALLBACKS:
      // A room of 0 never reaches the callback, so it cannot be mistaken for a failure or an
      // overrun.
      got = room == 0 ? 0 : (loc->read_fn != nullptr ? loc->read_fn(loc, buffer, room) : -1);
      if (got < 0) return fail(loc, BLOB_E_CB_READ, got);
      if (got > room) return fail(loc, BLOB_E_CB_READ, 0);  // more than asked for
      break;
    case LOC_FILE_NAME:
    case LOC_FILE_OPEN: {
      long r = room == 0 ? 0 : os_read(loc->position_or_fd, buffer, static_cast<size_t>(room));
      if (r < 0) return fail(loc, BLOB_E_FILE_READ, nt_errno_get());
      got = static_cast<int>(r);
      break;
    }
    default: return fail(loc, BLOB_E_LOCATION, 0);
  }
  loc->transferred += got;
  *count = got;
  return 0;
}

int blob_do_write(blob_locator* loc, const char* data, int n) {
  secondary = 0;
  loc->status = 0;
  if (n < 0) return fail(loc, BLOB_E_ROOM, 0);
  // The declared size is enforced before any byte moves: with 90 of 100 transferred, a write of 20
  // is refused whole and null_word becomes 110.
  if (loc->value_size != -1 && loc->value_size - loc->transferred < n) {
    loc->null_word = loc->transferred + n;
    return fail(loc, BLOB_E_ROOM, 0);
  }
  switch (loc->location) {
    case LOC_MEMORY: {
      if (n == 0) break;
      if (loc->buffer == nullptr || loc->position_or_fd < 0 ||
          loc->size_or_name - loc->position_or_fd < n) {
        // What fits is kept, so that a cut value holds its first bytes.
        int fits = loc->buffer == nullptr || loc->position_or_fd < 0
                       ? 0
                       : loc->size_or_name - loc->position_or_fd;
        if (fits > 0) {
          memcpy(loc->buffer + loc->position_or_fd, data, static_cast<size_t>(fits));
          loc->position_or_fd += fits;
          loc->transferred += fits;
        }
        // transferred already includes the part kept, so it is taken off before adding n. At
        // position 8 of a 10-byte buffer, a write of 5 keeps 2 bytes and reports 10 - 2 + 5 = 13.
        loc->null_word = loc->transferred - fits + n;
        return fail(loc, BLOB_E_ROOM, 0);
      }
      memcpy(loc->buffer + loc->position_or_fd, data, static_cast<size_t>(n));
      loc->position_or_fd += n;
      break;
    }
    case LOC_CALLBACKS: {
      int r = loc->write_fn != nullptr ? loc->write_fn(loc, data, n) : -1;
      // Any result of 0 or more counts as all n bytes taken.
      if (r < 0) return fail(loc, BLOB_E_CB_WRITE, r);
      break;
    }
    case LOC_FILE_NAME:
    case LOC_FILE_OPEN: {
      if (n == 0) break;
      long r = os_write(loc->position_or_fd, data, static_cast<size_t>(n));
      // A short write fails too, but leaves no errno to rely on, so the fixed secondary code 28
      // stands in for it.
      if (r != n) return fail(loc, BLOB_E_FILE_WRITE, r < 0 ? nt_errno_get() : 28);
      break;
    }
    default: return fail(loc, BLOB_E_LOCATION, 0);
  }
  loc->transferred += n;
  return 0;
}

extern "C" int blob_open(blob_locator* loc, int mode, int size) {
  if (loc == nullptr) return blob_report(BLOB_E_LOCATION);
  if (mode != LOC_MODE_READ && mode != LOC_MODE_WRITE) return blob_report(BLOB_E_LOCATION);
  int rc = blob_do_open(loc, mode, size);
  return rc == 0 ? 0 : blob_report(rc);
}

extern "C" int blob_close(blob_locator* loc) {
  if (loc == nullptr) return blob_report(BLOB_E_LOCATION);
  int rc = blob_do_close(loc);
  return rc == 0 ? 0 : blob_report(rc);
}

extern "C" int blob_read(blob_locator* loc, char* buffer, int room, int* count) {
  if (loc == nullptr) return blob_report(BLOB_E_LOCATION);
  int rc = blob_do_read(loc, buffer, room, count);
  return rc == 0 ? 0 : blob_report(rc);
}

extern "C" int blob_write(blob_locator* loc, const char* data, int n) {
  if (loc == nullptr) return blob_report(BLOB_E_LOCATION);
  int rc = blob_do_write(loc, data, n);
  return rc == 0 ? 0 : blob_report(rc);
}

extern "C" int blob_file_open(const char* name, int read_flag) {
  char copy[BLOB_NAME_MAX + 1];
  if (blob_name_copy(name, 0, copy) != 0) return blob_report(BLOB_E_FILE_OPEN);
  int fd = read_flag ? blob_file_open_read(copy) : blob_file_open_write(copy, 0);
  if (fd < 0) {
    blob_set_secondary(nt_errno_get());
    return blob_report(BLOB_E_FILE_OPEN);
  }
  // Success returns the descriptor itself rather than 0; failure is -1 from blob_report.
  return fd;
}

extern "C" int blob_file_close(int handle) {
  if (os_close(handle) != 0) {
    blob_set_secondary(nt_errno_get());
    return blob_report(BLOB_E_FILE_CLOSE);
  }
  return 0;
}

extern "C" int blob_file_read(int handle, char* buffer, int room, int* count) {
  *count = 0;
  long r = room <= 0 ? 0 : os_read(handle, buffer, static_cast<size_t>(room));
  if (r < 0) {
    blob_set_secondary(nt_errno_get());
    return blob_report(BLOB_E_FILE_READ);
  }
  *count = static_cast<int>(r);
  return 0;
}

extern "C" int blob_file_write(int handle, const char* data, int n) {
  long r = n <= 0 ? 0 : os_write(handle, data, static_cast<size_t>(n));
  // A negative n is a successful write of nothing here, whereas blob_do_write refuses it.
  if (r != (n < 0 ? 0 : n)) {
    blob_set_secondary(r < 0 ? nt_errno_get() : 28);
    return blob_report(BLOB_E_FILE_WRITE);
  }
  return 0;
}

extern "C" int blob_alloc_buffers(sql_runtime* rt) {
  // Each buffer is tested separately, so a call repeated after a failed allocation keeps the one
  // already obtained.
  if (rt->blob_send_buffer == nullptr) {
    rt->blob_send_buffer = static_cast<char*>(sql_malloc(RT_BLOB_BUFFER_SIZE));
    if (rt->blob_send_buffer == nullptr) return sql_set_error(SQL_E_NOMEM);
  }
  if (rt->conv_buffer == nullptr) {
    rt->conv_buffer = static_cast<char*>(sql_malloc(RT_CONV_BUFFER_SIZE));
    if (rt->conv_buffer == nullptr) return sql_set_error(SQL_E_NOMEM);
  }
  return 0;
}
