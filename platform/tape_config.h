// The settings file of a tape drive, "drive.cfg" in the drive's directory:
// lines "key = value", '#' comments, blank lines, LF or CR LF ends.
//
//   max_block_size = 262144     largest block the drive takes (1..16777216)
//   capacity = 104857600        bytes one medium holds (1..2^40)
//   write_protect = no          yes: every medium is write protected
//   autoload = yes              yes: the next medium goes in by itself
//   media = 8                   media in the magazine (1..999)
//   medium = 1                  the medium in the drive (0: none)
//
// Keys left out keep these defaults; an unknown key, a repeated key, a bad
// value or a medium above the media count make the file damaged.  A drive
// directory without the file runs on the defaults.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  PF_TAPE_MAX_BLOCK_LIMIT = 16777216,
  PF_TAPE_MEDIA_LIMIT = 999,
  PF_TAPE_CONFIG_MAX_BYTES = 65536
};
#define PF_TAPE_CAPACITY_LIMIT ((int64_t)1 << 40)

struct pf_tape_config {
  uint32_t max_block_size;
  int64_t capacity;
  int write_protect;
  int autoload;
  int media;
  int medium;
};

void pf_tape_config_defaults(struct pf_tape_config* out);

// Parses the file's text (len bytes; NUL bytes make it damaged).  0, or the
// number of the first bad line; out holds the defaults then.
int pf_tape_config_parse(const char* text, size_t len, struct pf_tape_config* out);

// Writes the settings as the file's text; the length, or 0 when size is too
// small.
size_t pf_tape_config_format(const struct pf_tape_config* cfg, char* buf, size_t size);

// Reads and writes drive.cfg in an open drive directory.  Load: 0, or 31
// when the file is damaged, too large or not a regular file.  Save replaces
// the file at once (a new file renamed over the old).
uint32_t pf_tape_config_load_at(int dirfd, struct pf_tape_config* out);
uint32_t pf_tape_config_save_at(int dirfd, const struct pf_tape_config* cfg);

// File name of a medium ("medium.007"); buf of at least 16 bytes.
void pf_tape_medium_name(int medium, char* buf, size_t size);

// Opens the drive directory of a unit and takes its lock (the drive is used
// unshared).  The descriptor, or -1 with *code set: 2 no such drive, 32 in
// use.  Closing the descriptor releases the lock.
int pf_tape_drive_lock(int unit, uint32_t* code);

#ifdef __cplusplus
}
#endif
