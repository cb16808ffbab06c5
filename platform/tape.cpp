// Tape drives over directories of media files: opening a drive by its
// device name, status, parameters, load and unload, reads and writes at the
// tape position, and the autoloader that moves to the next medium.
#include "platform/tape.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/native_path.h"
#include "platform/tape_config.h"

// Presents a directory as a tape drive, with the medium's bytes in a plain file and the tape
// position as an offset into it. pf_tape_open takes the directory through pf_tape_drive_lock,
// loads the settings and opens the medium file; reads and writes then move pos. The wrote and
// read_to_end flags collect what the session did, and pf_tape_close uses them to decide whether
// the autoloader steps on. The settings name the medium in the drive, so a change of medium is
// saved to the directory.
struct pf_tape {
  int dirfd = -1;
  pf_tape_config cfg{};
  pf_tape_set_drive drive{};
  // Not reset by drop_medium, so the caller's block size outlives a change of medium.
  uint32_t block_size = 0;   // 0: variable blocks
  int medium_fd = -1;        // -1: no medium file yet (a blank tape)
  int medium_read_only = 0;  // the medium file cannot be written
  int64_t pos = 0;
  int64_t end = 0;           // bytes of data on the medium
  bool wrote = false;        // this medium was written in this session
  bool read_to_end = false;  // the last read stopped at the end of the data
};

namespace {

const char k_prefix[] = "\\\\.\\TAPE";  // the eight characters \\.\TAPE

uint32_t set(uint32_t code) {
  pf_set_last_error(code);
  return code;
}

// Media are numbered from 1; 0 in the settings means an empty drive.
bool loaded(const pf_tape* t) { return t->cfg.medium != 0; }

bool protected_medium(const pf_tape* t) {
  return t->cfg.write_protect != 0 || t->medium_read_only != 0;
}

// Forgets the open file and the session's marks but leaves cfg.medium alone. It may run twice,
// since medium_fd is -1 after the first time.
void drop_medium(pf_tape* t) {
  if (t->medium_fd >= 0) close(t->medium_fd);
  t->medium_fd = -1;
  t->medium_read_only = 0;
  t->pos = 0;
  t->end = 0;
  t->wrote = false;
  t->read_to_end = false;
}

// Opens the file of the medium in the drive; a missing file is a blank tape.
uint32_t open_medium(pf_tape* t) {
  drop_medium(t);
  if (!loaded(t)) return 0;
  char name[32];
  pf_tape_medium_name(t->cfg.medium, name, sizeof name);
  // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open from hanging on a FIFO,
  // which the fstat test below then refuses.
  int fd = openat(t->dirfd, name, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    fd = openat(t->dirfd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    t->medium_read_only = fd >= 0;
  }
  if (fd < 0) {
    // medium_fd stays -1 and end stays 0; pf_tape_write creates the file at the first write.
    if (errno == ENOENT) return 0;
    // A link or a directory in place of a medium: the drive is damaged.
    if (errno == ELOOP || errno == EISDIR) return PF_ERROR_GEN_FAILURE;
    return pf::win32_from_errno(errno);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    t->medium_read_only = 0;
    return PF_ERROR_GEN_FAILURE;
  }
  t->medium_fd = fd;
  t->end = st.st_size;
  return 0;
}

// The autoloader's step: the next medium of the magazine, none after the
// last.
uint32_t next_medium(pf_tape* t) {
  // With three media, 2 goes to 3 and 3 goes to 0, an empty drive. The new medium is not opened
  // here; pf_tape_prepare does that itself.
  t->cfg.medium = t->cfg.medium >= t->cfg.media ? 0 : t->cfg.medium + 1;
  uint32_t rc = pf_tape_config_save_at(t->dirfd, &t->cfg);
  drop_medium(t);
  return rc;
}

}  // namespace

extern "C" const char* pf_tape_root(char* buf, size_t size) {
  const char* dir = getenv("QUELMARA_TAPE_DIR");
  std::string root;
  if (dir != nullptr && *dir != '\0') {
    root = dir;
  } else {
    const char* home = getenv("HOME");
    root = std::string(home != nullptr && *home != '\0' ? home : ".") + "/.quelmara/tapes";
  }
  if (pf_native_path(root.c_str(), buf, size) != 0) return nullptr;
  return buf;
}

extern "C" int pf_tape_unit_of(const char* name) {
  if (name == nullptr || strncmp(name, k_prefix, 8) != 0) return -1;
  const char* p = name + 8;
  int unit = 0;
  int digits = 0;
  // Stops after three digits, so a fourth is still at p and fails the end test: TAPE12 gives 12,
  // TAPE007 gives 7, TAPE1234 gives -1.
  while (*p >= '0' && *p <= '9' && digits < 3) {
    unit = unit * 10 + (*p - '0');
    p++;
    digits++;
  }
  if (digits == 0 || *p != '\0') return -1;
  return unit;
}

extern "C" pf_tape* pf_tape_open(const char* name) {
  int unit = pf_tape_unit_of(name);
  if (unit < 0) {
    set(PF_ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  uint32_t code = 0;
  int dirfd = pf_tape_drive_lock(unit, &code);
  if (dirfd < 0) {
    set(code);
    return nullptr;
  }
  auto* t = new (std::nothrow) pf_tape;
  if (t == nullptr) {
    // No handle owns dirfd yet, so it has to be closed here.
    close(dirfd);
    set(PF_ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  t->dirfd = dirfd;
  code = pf_tape_config_load_at(dirfd, &t->cfg);
  if (code == 0) code = open_medium(t);
  if (code != 0) {
    drop_medium(t);
    close(dirfd);
    delete t;
    set(code);
    return nullptr;
  }
  set(0);
  return t;
}

extern "C" uint32_t pf_tape_close(pf_tape* t) {
  if (t == nullptr) return set(PF_ERROR_INVALID_HANDLE);
  uint32_t rc = 0;
  // Must come before the closes below, because next_medium saves through dirfd. A session that
  // wrote nothing and stopped short of the end leaves the medium in place. If the save fails, the
  // handle is still freed and the code returned.
  if (t->cfg.autoload && loaded(t) && (t->wrote || t->read_to_end)) rc = next_medium(t);
  drop_medium(t);
  close(t->dirfd);
  delete t;
  return set(rc);
}

extern "C" uint32_t pf_tape_get_status(pf_tape* t) {
  if (t == nullptr) return set(PF_ERROR_INVALID_HANDLE);
  if (!loaded(t)) return set(PF_ERROR_NO_MEDIA_IN_DRIVE);
  // Tested before the position, so a protected medium at its end reports the protection.
  if (protected_medium(t)) return set(PF_ERROR_WRITE_PROTECT);
  if (t->pos >= t->cfg.capacity) return set(PF_ERROR_END_OF_MEDIA);
  return set(0);
}

extern "C" uint32_t pf_tape_get_drive_params(pf_tape* t, pf_tape_drive_params* out) {
  if (t == nullptr || out == nullptr) return set(PF_ERROR_INVALID_PARAMETER);
  memset(out, 0, sizeof *out);
  out->ecc = t->drive.ecc;
  out->compression = t->drive.compression;
  out->data_padding = t->drive.data_padding;
  out->report_setmarks = t->drive.report_setmarks;
  // A drive whose maximum is 256 gets 256 here, so the default never exceeds the maximum.
  out->default_block_size = t->cfg.max_block_size < 512 ? t->cfg.max_block_size : 512;
  out->maximum_block_size = t->cfg.max_block_size;
  out->minimum_block_size = 1;
  out->maximum_partition_count = 1;
  out->eot_warning_zone_size = t->drive.eot_warning_zone_size;
  return set(0);
}

extern "C" uint32_t pf_tape_get_media_params(pf_tape* t, pf_tape_media_params* out) {
  if (t == nullptr || out == nullptr) return set(PF_ERROR_INVALID_PARAMETER);
  memset(out, 0, sizeof *out);
  if (!loaded(t)) return set(PF_ERROR_NO_MEDIA_IN_DRIVE);
  out->capacity = t->cfg.capacity;
  // A medium file can be longer than the capacity and reads can carry pos past it, so the result
  // is held at 0.
  out->remaining = t->pos >= t->cfg.capacity ? 0 : t->cfg.capacity - t->pos;
  out->block_size = t->block_size;
  out->partition_count = 1;
  out->write_protected = protected_medium(t) ? 1 : 0;
  return set(0);
}

extern "C" uint32_t pf_tape_set_drive_params(pf_tape* t, const pf_tape_set_drive* in) {
  if (t == nullptr || in == nullptr) return set(PF_ERROR_INVALID_PARAMETER);
  t->drive = *in;
  return set(0);
}

extern "C" uint32_t pf_tape_set_media_block_size(pf_tape* t, uint32_t block_size) {
  if (t == nullptr) return set(PF_ERROR_INVALID_PARAMETER);
  if (!loaded(t)) return set(PF_ERROR_NO_MEDIA_IN_DRIVE);
  if (block_size > t->cfg.max_block_size) return set(PF_ERROR_INVALID_PARAMETER);
  t->block_size = block_size;
  return set(0);
}

extern "C" uint32_t pf_tape_prepare(pf_tape* t, int operation, int immediate) {
  (void)immediate;
  if (t == nullptr) return set(PF_ERROR_INVALID_HANDLE);
  switch (operation) {
    case PF_TAPE_LOAD:
    case PF_TAPE_TENSION:
      if (!loaded(t)) return set(PF_ERROR_NO_MEDIA_IN_DRIVE);
      // Only the position goes back; wrote and read_to_end stay, so a rewind does not stop the
      // autoloader at close.
      t->pos = 0;
      return set(0);
    case PF_TAPE_UNLOAD: {
      if (!loaded(t)) return set(PF_ERROR_NO_MEDIA_IN_DRIVE);
      // After the last medium the drive is left empty and open_medium returns 0, so the unload
      // still succeeds.
      if (t->cfg.autoload) return set(next_medium(t) != 0 ? PF_ERROR_GEN_FAILURE : open_medium(t));
      t->cfg.medium = 0;
      uint32_t rc = pf_tape_config_save_at(t->dirfd, &t->cfg);
      drop_medium(t);
      return set(rc);
    }
    case PF_TAPE_LOCK:
    case PF_TAPE_UNLOCK: return set(loaded(t) ? 0 : PF_ERROR_NO_MEDIA_IN_DRIVE);
    default: return set(PF_ERROR_INVALID_PARAMETER);
  }
}

extern "C" uint32_t pf_tape_read(pf_tape* t, void* buf, uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (t == nullptr || (buf == nullptr && count > 0)) return set(PF_ERROR_INVALID_PARAMETER);
  if (!loaded(t)) return set(PF_ERROR_NO_MEDIA_IN_DRIVE);
  if (t->block_size != 0 && count % t->block_size != 0) return set(PF_ERROR_INVALID_BLOCK_LENGTH);
  if (count == 0) return set(0);
  if (t->pos >= t->end || t->medium_fd < 0) {
    // A blank tape has end 0 and does not count as read, so reading it does not make the
    // autoloader step.
    t->read_to_end = t->end > 0;
    return set(PF_ERROR_NO_DATA_DETECTED);
  }
  // At pos 900 with end 1000, a request for 512 becomes 100; pos then reaches 1000 and read_to_end
  // is set.
  int64_t want = t->end - t->pos < (int64_t)count ? t->end - t->pos : (int64_t)count;
  int64_t got = 0;
  while (got < want) {
    ssize_t r = pread(t->medium_fd, (char*)buf + got, (size_t)(want - got), (off_t)(t->pos + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return set(pf::win32_from_errno(errno));
    if (r == 0) break;  // the file shrank under the drive
    got += r;
  }
  t->pos += got;
  t->read_to_end = t->pos >= t->end;
  if (done != nullptr) *done = (uint32_t)got;
  return set(got == 0 ? PF_ERROR_NO_DATA_DETECTED : 0);
}

extern "C" uint32_t pf_tape_write(pf_tape* t, const void* buf, uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (t == nullptr || (buf == nullptr && count > 0)) return set(PF_ERROR_INVALID_PARAMETER);
  if (!loaded(t)) return set(PF_ERROR_NO_MEDIA_IN_DRIVE);
  if (protected_medium(t)) return set(PF_ERROR_WRITE_PROTECT);
  if (t->block_size != 0 && count % t->block_size != 0) return set(PF_ERROR_INVALID_BLOCK_LENGTH);
  // With variable blocks the whole transfer is one block, so the maximum applies to count; under a
  // fixed size, count may span many blocks.
  if (t->block_size == 0 && count > t->cfg.max_block_size)
    return set(PF_ERROR_INVALID_BLOCK_LENGTH);
  if (count == 0) return set(0);
  if (t->pos + (int64_t)count > t->cfg.capacity) return set(PF_ERROR_END_OF_MEDIA);
  if (t->medium_fd < 0) {
    char name[32];
    pf_tape_medium_name(t->cfg.medium, name, sizeof name);
    // O_EXCL refuses a file that appeared after the medium was found blank, so its data is not
    // overwritten.
    int fd = openat(t->dirfd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return set(pf::win32_from_errno(errno));
    t->medium_fd = fd;
  }
  int64_t put = 0;
  while (put < (int64_t)count) {
    ssize_t w =
        pwrite(t->medium_fd, (const char*)buf + put, (size_t)(count - put), (off_t)(t->pos + put));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      uint32_t code = pf::win32_from_errno(w < 0 ? errno : ENOSPC);
      // Some bytes may already be on the medium, so even a failed write lets the autoloader step
      // at close.
      t->wrote = true;
      return set(code);
    }
    put += w;
  }
  // Cuts off the old data behind the write: 100 bytes at position 200 of a 1000-byte medium leave
  // 300. pwrite alone would keep the other 700.
  if (ftruncate(t->medium_fd, (off_t)(t->pos + put)) != 0) return set(pf::win32_from_errno(errno));
  t->pos += put;
  t->end = t->pos;
  t->wrote = true;
  t->read_to_end = false;
  if (done != nullptr) *done = (uint32_t)put;
  return set(0);
}
