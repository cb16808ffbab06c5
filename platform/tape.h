// Tape drives (the tape API's role: CreateFile on "\\.\TAPEn", tape status,
// parameters, preparation, read, write, close).
//
// A drive is a directory: $QUELMARA_TAPE_DIR/<n>/ (default
// $HOME/.quelmara/tapes/<n>/) for unit n.  It holds the drive's settings in
// "drive.cfg" (see tape_config.h) and its media as files "medium.001",
// "medium.002", ...  A medium file holds the bytes written to the tape, in
// order, and nothing else; a missing medium file is a blank tape.  The
// settings name the medium in the drive; a volume change moves it to the
// next medium, either by hand (qmtape load) or, on a drive with the
// autoloader on, by itself when a session that wrote, or read up to the end
// of the data, closes the drive.
//
// Calls return a Win32 code (0 on success) and store it as the last error;
// pf_tape_open returns null and stores the code.  Codes produced here: 2 no
// such drive, 32 the drive is open elsewhere, 31 the drive's settings are
// damaged, 87 a parameter out of range, 19 the medium is write protected,
// 1100 the end of the medium reached, 1104 no data behind the position,
// 1106 a transfer that is not a whole number of blocks, 1112 no medium.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct pf_tape;

// What the drive reports about itself.
struct pf_tape_drive_params {
  int ecc;
  int compression;
  int data_padding;
  int report_setmarks;
  uint32_t default_block_size;
  uint32_t maximum_block_size;
  uint32_t minimum_block_size;
  uint32_t maximum_partition_count;
  uint32_t features_low;
  uint32_t features_high;
  uint32_t eot_warning_zone_size;
};

// What the drive reports about the medium in it.
struct pf_tape_media_params {
  int64_t capacity;
  int64_t remaining;
  uint32_t block_size;  // 0: variable blocks
  uint32_t partition_count;
  int write_protected;
};

// What a caller may set on the drive.
struct pf_tape_set_drive {
  int ecc;
  int compression;
  int data_padding;
  int report_setmarks;
  uint32_t eot_warning_zone_size;
};

enum {
  PF_TAPE_LOAD = 0,
  PF_TAPE_UNLOAD = 1,
  PF_TAPE_TENSION = 2,
  PF_TAPE_LOCK = 3,
  PF_TAPE_UNLOCK = 4
};

// Root directory of the drives (QUELMARA_TAPE_DIR or the default).
const char* pf_tape_root(char* buf, size_t size);

// The unit number of a device name "\\.\TAPEn" (one to three digits), or -1.
int pf_tape_unit_of(const char* name);

// Opens the drive for reading and writing, unshared, positioned at the
// start of the medium.  Null on failure (last error set).
struct pf_tape* pf_tape_open(const char* name);
// Closes the drive; runs the autoloader.  0 or a code.
uint32_t pf_tape_close(struct pf_tape* t);

// 0 ready, 1112 no medium, 19 write protected, 1100 at the end of the
// medium.
uint32_t pf_tape_get_status(struct pf_tape* t);
uint32_t pf_tape_get_drive_params(struct pf_tape* t, struct pf_tape_drive_params* out);
uint32_t pf_tape_get_media_params(struct pf_tape* t, struct pf_tape_media_params* out);
uint32_t pf_tape_set_drive_params(struct pf_tape* t, const struct pf_tape_set_drive* in);
// Block size 0 (variable) or 1 to the drive's maximum.
uint32_t pf_tape_set_media_block_size(struct pf_tape* t, uint32_t block_size);
// Load rewinds to the start of the medium; unload takes the medium out of
// the drive (the autoloader puts the next one in).  Immediate is accepted
// and ignored: every operation has finished when the call returns.
uint32_t pf_tape_prepare(struct pf_tape* t, int operation, int immediate);

// Reads up to count bytes at the position (a whole number of blocks under a
// fixed block size); *done gets the bytes read.  Fewer bytes than asked are
// read at the end of the data; none there gives 1104.
uint32_t pf_tape_read(struct pf_tape* t, void* buf, uint32_t count, uint32_t* done);
// Writes count bytes at the position; what stood behind it is gone, as on a
// tape.  A write that does not fit before the capacity writes nothing and
// gives 1100.
uint32_t pf_tape_write(struct pf_tape* t, const void* buf, uint32_t count, uint32_t* done);

#ifdef __cplusplus
}
#endif
