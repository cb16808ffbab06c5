// The tape layer over the platform's tape drives and C streams.  State is
// process-wide: the drives' system handles by handle / 100, the one
// ordinary file, and the parameters the last opened drive reported.
#include "oslib/devices/nt_tape.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "base/thread_block.h"
#include "oslib/nt_filio.h"
#include "platform/error_codes.h"
#include "platform/error_text.h"
#include "platform/last_error.h"
#include "platform/native_path.h"
#include "platform/tape.h"

namespace {

const char k_prefix[] = "\\\\.\\TAPE";  // the eight characters \\.\TAPE
const size_t k_prefix_len = 8;

pf_tape* g_drives[TAPE_UNIT_MAX + 2];  // by handle / 100, 1..32
FILE* g_file = nullptr;
int g_file_fd = -1;
pf_tape_drive_params g_drive_info;
pf_tape_media_params g_media_info;

void set_os_error_from_w32(uint32_t code) { nt_errno_set(nt_w32_to_errno((int)code)); }

// The drive of a handle, or null when the handle names no open drive.
pf_tape* drive_of(tape_handle h) {
  if (h < TAPE_HANDLE_MIN || h > TAPE_HANDLE_MAX || h % 100 != 0) return nullptr;
  return g_drives[h / 100];
}

void drop_drive(tape_handle h) {
  pf_tape* t = g_drives[h / 100];
  g_drives[h / 100] = nullptr;
  pf_tape_close(t);
}

bool is_file(tape_handle h) { return g_file != nullptr && h == g_file_fd; }

void drop_file() {
  if (g_file != nullptr) fclose(g_file);
  g_file = nullptr;
  g_file_fd = -1;
}

// The unit of a drive name: one to three digits after the prefix and
// nothing else, at most 31; -1 otherwise.
int unit_of(const char* name) {
  const char* p = name + k_prefix_len;
  int unit = 0;
  int digits = 0;
  while (digits < 3 && p[digits] >= '0' && p[digits] <= '9') {
    unit = unit * 10 + (p[digits] - '0');
    digits++;
  }
  if (digits == 0 || p[digits] != '\0' || unit > TAPE_UNIT_MAX) return -1;
  return unit;
}

tape_handle open_file(const char* name, int mode) {
  if (g_file != nullptr) {
    nt_errno_set(PF_EBUSY);
    return -1;
  }
  char native[4096];
  if (pf_native_path(name, native, sizeof native) != 0) {
    set_os_error_from_w32(PF_ERROR_FILENAME_EXCED_RANGE);
    return -1;
  }
  FILE* f = fopen(native, mode == 'r' || mode == 0 ? "rb" : "wb");
  if (f == nullptr) {
    set_os_error_from_w32(pf::win32_from_errno(errno));
    return -1;
  }
  int fd = fileno(f);
  // A descriptor that reads as the handle of an open drive would be taken
  // for the drive.
  if (drive_of(fd) != nullptr) {
    fclose(f);
    nt_errno_set(PF_EMFILE);
    return -1;
  }
  g_file = f;
  g_file_fd = fd;
  return fd;
}

// Closes the drive after a failed step of the open, printing the code.
tape_handle open_failed(pf_tape* t, uint32_t code) {
  tape_os_error(code);
  pf_tape_close(t);
  return -1;
}

tape_handle open_drive(const char* name, int kb) {
  int unit = unit_of(name);
  if (unit < 0) {
    nt_errno_set(PF_ENOENT);
    return -1;
  }
  tape_handle h = (unit + 1) * 100;
  if (g_drives[unit + 1] != nullptr || is_file(h)) {
    nt_errno_set(PF_EBUSY);
    return -1;
  }
  pf_tape* t = pf_tape_open(name);
  if (t == nullptr) {
    tape_os_error(pf_get_last_error());
    return -1;
  }
  uint32_t rc = pf_tape_get_status(t);
  if (tape_status_class(rc) == -1) return open_failed(t, rc);
  rc = pf_tape_get_drive_params(t, &g_drive_info);
  if (rc != 0) return open_failed(t, rc);
  rc = pf_tape_get_media_params(t, &g_media_info);
  if (rc != 0) return open_failed(t, rc);

  long long bytes = (long long)kb * 1024;
  if (kb < 0 || bytes > (long long)g_drive_info.maximum_block_size) {
    printf("\n%s\n", "Device does not support the blocksize.");
    pf_tape_close(t);
    return -1;
  }
  rc = pf_tape_set_media_block_size(t, (uint32_t)bytes);
  if (rc != 0) return open_failed(t, rc);
  pf_tape_set_drive set;
  set.ecc = 0;
  set.compression = g_drive_info.compression;
  set.data_padding = g_drive_info.data_padding;
  set.report_setmarks = g_drive_info.report_setmarks;
  set.eot_warning_zone_size = g_drive_info.eot_warning_zone_size;
  rc = pf_tape_set_drive_params(t, &set);
  if (rc != 0) return open_failed(t, rc);
  rc = pf_tape_prepare(t, PF_TAPE_LOAD, 0);
  if (tape_status_class(rc) != 0) return open_failed(t, rc);
  g_drives[unit + 1] = t;
  return h;
}

// The drive behind handle when its status lets a block move (a write needs
// a ready drive; a read also takes a write-protected one), else null with
// the drive dropped.
pf_tape* drive_for_block(tape_handle handle, bool writing) {
  pf_tape* t = drive_of(handle);
  if (t == nullptr) return nullptr;
  int status = tape_status_class(pf_tape_get_status(t));
  if (writing ? status != 0 : status == -1) {
    drop_drive(handle);
    return nullptr;
  }
  return t;
}

// The bytes a drive's read or write moved, or -1 (the OS error set, the
// drive dropped) when the call failed with rc.
int block_moved(tape_handle handle, uint32_t rc, uint32_t done) {
  if (rc != 0) {
    tape_os_error(rc);
    drop_drive(handle);
    return -1;
  }
  return (int)done;
}

}  // namespace

extern "C" int tape_status_class(uint32_t code) {
  if (code == PF_ERROR_WRITE_PROTECT) return 1;
  if (code == PF_ERROR_NOT_READY || code == PF_ERROR_NOT_SUPPORTED ||
      code == PF_ERROR_NO_MEDIA_IN_DRIVE ||
      (code >= PF_ERROR_END_OF_MEDIA && code <= PF_ERROR_UNABLE_TO_UNLOAD_MEDIA))
    return -1;
  return 0;
}

extern "C" void tape_os_error(uint32_t code) {
  char* text = pf_format_message_alloc(code);
  if (text != nullptr) {
    printf("\n%s\n", text);
    pf_local_free(text);
  }
  set_os_error_from_w32(code);
}

extern "C" tape_handle tape_open(const char* name, int kb, int mode) {
  if (name == nullptr) {
    nt_errno_set(PF_EINVAL);
    return -1;
  }
  if (strncmp(name, k_prefix, k_prefix_len) != 0) return open_file(name, mode);
  return open_drive(name, kb);
}

extern "C" int tape_close(tape_handle handle) {
  if (is_file(handle)) {
    FILE* f = g_file;
    g_file = nullptr;
    g_file_fd = -1;
    if (fclose(f) != 0) {
      set_os_error_from_w32(pf::win32_from_errno(errno));
      return -1;
    }
    return 0;
  }
  pf_tape* t = drive_of(handle);
  if (t == nullptr) return -1;
  uint32_t load = pf_tape_prepare(t, PF_TAPE_LOAD, 0);
  g_drives[handle / 100] = nullptr;
  uint32_t closed = pf_tape_close(t);
  if (closed != 0) {
    // The drive kept its medium: the next open would find the same tape.
    tape_os_error(closed);
    return -1;
  }
  return tape_status_class(load) == -1 ? -1 : 0;
}

extern "C" int tape_write(tape_handle handle, const void* buffer, int count) {
  if (count < 0 || (buffer == nullptr && count > 0)) return -1;
  if (is_file(handle)) {
    // Each block reaches the file before the call returns, as it would reach
    // a tape: a full disk fails this block, not a later close.
    if (fwrite(buffer, 1, (size_t)count, g_file) == (size_t)count && fflush(g_file) == 0)
      return count;
    set_os_error_from_w32(pf::win32_from_errno(errno));
    drop_file();
    return -1;
  }
  pf_tape* t = drive_for_block(handle, true);
  if (t == nullptr) return -1;
  uint32_t done = 0;
  uint32_t rc = pf_tape_write(t, buffer, (uint32_t)count, &done);
  return block_moved(handle, rc, done);
}

extern "C" int tape_read(tape_handle handle, void* buffer, int count) {
  if (count < 0 || (buffer == nullptr && count > 0)) return -1;
  if (is_file(handle)) {
    if (fread(buffer, 1, (size_t)count, g_file) == (size_t)count) return count;
    if (ferror(g_file)) set_os_error_from_w32(pf::win32_from_errno(errno));
    drop_file();
    return -1;
  }
  pf_tape* t = drive_for_block(handle, false);
  if (t == nullptr) return -1;
  uint32_t done = 0;
  uint32_t rc = pf_tape_read(t, buffer, (uint32_t)count, &done);
  return block_moved(handle, rc, done);
}
