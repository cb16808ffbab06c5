// Tape input: the block buffer, the volume dialogue and header checks, the
// byte stream over blocks and volumes, and the program's get-character
// function for data files on disk.
#include "tools/tqrestore/imp_tape.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/msg.h"
#include "base/thread_block.h"
#include "oslib/devices/nt_tape.h"
#include "tools/tqrestore/imp_hooks.h"
#include "tools/tqrestore/imp_tape_header.h"
#include "tools/tqrestore/unl_reader.h"

namespace {

// Turns the blocks of one or more tape volumes into a stream of bytes, with the device, the buffer
// and all that the headers taught kept in g_tape. unl_getc in mode 2 hands out buffer bytes; at
// the end of a block it calls imp_next_tape_block, which reads on or, when the volume is used up,
// calls imp_mount_tape_volume. Mounting repeats open, read and header check until a header is
// accepted. imp_tape_start comes first, then a mount, because unl_getc does not mount the first
// volume itself.
enum {
  MSG_OUT_OF_MEMORY = 19003,
  MSG_BLOCK_UNREADABLE = 19125,
  MSG_NO_VOLUME = 19130,
  MSG_OTHER_VOLUME = 19136,
  MSG_SIZES_DIFFER = 19137,
  MSG_MOUNT_VOLUME = 19138,
  MSG_NO_SCHEMA_ON_TAPE = 19151,
  MSG_SCHEMA_ON_TAPE = 19152,
  MSG_OTHER_DATABASE = 21263,
  MSG_BAD_HEADER = 21267,
  MSG_DEVICE_UNOPENED = 21268,
};

enum { ANSWER_SIZE = 18, NO_DEVICE = -1 };

struct tape_input {
  imp_tape_options options{};
  std::string device;
  unsigned char* buffer = nullptr;
  long capacity = 0;      // bytes allocated
  long block_size = 0;    // bytes; 0 while learning it from the first header
  long tape_size = 0;     // bytes; 0 while unknown
  long position = 0;      // next byte of the buffer to hand out
  long volume_bytes = 0;  // bytes read on this volume
  int expected_volume = 1;
  tape_handle handle = NO_DEVICE;
  char database[IMP_TAPE_NAME_MAX + 1] = {0};
};

tape_input g_tape;

bool learning() { return g_tape.block_size == 0; }

void close_device() {
  if (g_tape.handle != NO_DEVICE) tape_close(g_tape.handle);
  g_tape.handle = NO_DEVICE;
}

int grow_to(long size) {
  if (size <= g_tape.capacity) return 0;
  auto* grown = static_cast<unsigned char*>(realloc(g_tape.buffer, static_cast<size_t>(size)));
  if (grown == nullptr) {
    imp_report_error(MSG_OUT_OF_MEMORY);
    return -1;
  }
  g_tape.buffer = grown;
  g_tape.capacity = size;
  return 0;
}

long read_size() {
  return learning() ? static_cast<long>(IMP_TAPE_LEARN_BLOCK) : g_tape.block_size;
}

// One block into the zeroed buffer: the bytes read, or -1 (the layer has
// closed the device).
long read_block() {
  long n = read_size();
  memset(g_tape.buffer, 0, static_cast<size_t>(g_tape.capacity));
  int got = tape_read(g_tape.handle, g_tape.buffer, static_cast<int>(n));
  // Forgetting the handle keeps close_device from closing it a second time.
  if (got < 0) g_tape.handle = NO_DEVICE;
  return got;
}

// Prompts for the expected volume and opens the device: 0, or -1 when the
// user gives up.
int open_volume(bool prompt) {
  for (;;) {
    close_device();
    if (prompt) {
      char format[132], text[264], answer[ANSWER_SIZE];
      if (msg_get(MSG_MOUNT_VOLUME, format, sizeof format) != 0) {
        // The doubled percent sign comes out of this call as %d, so the fallback text still takes
        // the volume number below.
        snprintf(format, sizeof format, "Mount tape volume %%d: ");
      }
      snprintf(text, sizeof text, format, g_tape.expected_volume);
      if (imp_ask(text, answer, sizeof answer) != 0) return -1;
    }
    int kb = static_cast<int>(read_size() / 1024);
    g_tape.handle = tape_open(g_tape.device.c_str(), kb, 'r');
    if (g_tape.handle != NO_DEVICE) return 0;
    imp_report_message_int(MSG_DEVICE_UNOPENED, nt_errno_get());
    if (imp_confirm(0) != 0) {
      imp_report_error(MSG_NO_VOLUME);
      return -1;
    }
    prompt = true;
  }
}

enum check_result { ACCEPTED, MOUNT_AGAIN, STOP };

// Judges the header of the block just read; on acceptance the read
// position is behind the header line.
check_result check_header(long got) {
  long limit = got < IMP_TAPE_HEADER_MAX ? got : static_cast<long>(IMP_TAPE_HEADER_MAX);
  const void* nl = memchr(g_tape.buffer, '\n', static_cast<size_t>(limit));
  const char* line = reinterpret_cast<const char*>(g_tape.buffer);
  // The newline is counted, so 0 can only mean that none was found within the limit. A newline at
  // index 60 gives 61, the index of the first data byte.
  long line_length = nl != nullptr ? static_cast<const unsigned char*>(nl) - g_tape.buffer + 1 : 0;
  const char* scan = line;
  if (g_tape.expected_volume == 1) {
    // On volume 1 a leading blank marks a tape without the schema and must agree with schema_file.
    // The parser gets the line without the blank, while line_length still counts it.
    bool blank = got > 0 && line[0] == ' ';
    if (blank && !g_tape.options.schema_file) {
      imp_report_error(MSG_NO_SCHEMA_ON_TAPE);
      return STOP;
    }
    if (!blank && g_tape.options.schema_file) {
      imp_report_error(MSG_SCHEMA_ON_TAPE);
      return STOP;
    }
    if (blank) scan++;
  }
  imp_tape_header h;
  if (line_length == 0 ||
      imp_tape_parse_header(scan, static_cast<size_t>(line_length - (scan - line)), &h) != 0) {
    imp_report_error(MSG_BAD_HEADER);
    return imp_confirm(0) != 0 ? STOP : MOUNT_AGAIN;
  }
  if (h.volume != g_tape.expected_volume) {
    imp_report_message_int(MSG_OTHER_VOLUME, h.volume);
    return MOUNT_AGAIN;
  }
  if (!learning()) {
    bool sizes_differ = h.block_size != g_tape.block_size ||
                        (g_tape.tape_size != 0 && h.tape_size != g_tape.tape_size);
    if (sizes_differ) {
      imp_report_message_int2(MSG_SIZES_DIFFER, h.block_size / 1024, h.tape_size / 1024);
      return imp_confirm(0) != 0 ? STOP : MOUNT_AGAIN;
    }
  }
  // The name is empty at the first look at volume 1, so that header sets it and later ones must
  // match it.
  if (g_tape.database[0] != '\0' && strcmp(g_tape.database, h.database) != 0) {
    imp_report_error(MSG_OTHER_DATABASE);
    return imp_confirm(0) != 0 ? STOP : MOUNT_AGAIN;
  }
  g_tape.tape_size = h.tape_size;
  snprintf(g_tape.database, sizeof g_tape.database, "%s", h.database);
  unl_rd.delimiter = static_cast<unsigned char>(h.delimiter);
  if (learning()) {
    // The buffer must grow before block_size changes, because read_block reads block_size bytes as
    // soon as learning() is false. For a size of 16384 it goes from 1024 to 16384 bytes.
    if (grow_to(h.block_size) != 0) return STOP;
    g_tape.block_size = h.block_size;
    return MOUNT_AGAIN;  // read the volume again with its real block size
  }
  g_tape.volume_bytes = g_tape.block_size;
  g_tape.position = line_length;
  return ACCEPTED;
}

}  // namespace

extern "C" void imp_tape_start(const imp_tape_options* options) {
  imp_tape_finish();
  if (options != nullptr) g_tape.options = *options;
  g_tape.device = g_tape.options.device != nullptr ? g_tape.options.device : "";
  g_tape.block_size = g_tape.options.block_size;
  g_tape.tape_size = g_tape.options.tape_size;
}

extern "C" int imp_mount_tape_volume(void) {
  if (g_tape.buffer == nullptr && grow_to(read_size()) != 0) return -1;
  if (g_tape.expected_volume == 1) g_tape.database[0] = '\0';
  imp_echo("\n");
  bool prompt = true;
  for (;;) {
    bool was_learning = learning();
    if (open_volume(prompt) != 0) return -1;
    long got = read_block();
    if (got <= 0) {
      imp_report_error(MSG_BLOCK_UNREADABLE);
      return -1;
    }
    check_result r = check_header(got);
    if (r == STOP) return -1;
    if (r == ACCEPTED) break;
    // A volume read again after learning its block size needs no prompt.
    prompt = !(was_learning && !learning());
  }
  // Counted up only on acceptance, so after a failed mount the next call asks for the same volume.
  g_tape.expected_volume++;
  return 0;
}

extern "C" int imp_next_tape_block(void) {
  // Asks whether one more block still fits. With a tape size of 40960 and blocks of 16384, two
  // blocks make 32768 and a third would make 49152, so the next volume is mounted and the last
  // 8192 bytes stay unread.
  if (g_tape.tape_size > 0 && g_tape.volume_bytes + g_tape.block_size > g_tape.tape_size) {
    return imp_mount_tape_volume();
  }
  // A short block counts as unreadable, since unl_getc would hand out block_size bytes whatever
  // was read.
  if (g_tape.handle == NO_DEVICE || read_block() != g_tape.block_size) {
    imp_report_error(MSG_BLOCK_UNREADABLE);
    return -1;
  }
  g_tape.volume_bytes += g_tape.block_size;
  g_tape.position = 0;
  return 0;
}

// In mode 2 the result is 1 or -1, never 0, so a caller cannot learn the end of the tape data from
// a 0.
extern "C" int unl_getc(FILE* file, int* out, int mode) {
  if (mode != 2) return unl_getc_file(file, out, mode);
  if (imp_poll_interrupt() != 0) return -1;
  if (g_tape.buffer == nullptr || g_tape.block_size == 0) return -1;
  // Success leaves position at 0 or behind a header of at most 257 bytes. A block has at least
  // 1024, so there is a byte to hand out.
  if (g_tape.position >= g_tape.block_size && imp_next_tape_block() != 0) return -1;
  *out = g_tape.buffer[g_tape.position++];
  return 1;
}

extern "C" const char* imp_tape_database(void) { return g_tape.database; }
extern "C" long imp_tape_block_size(void) { return g_tape.block_size; }
extern "C" long imp_tape_size(void) { return g_tape.tape_size; }
extern "C" int imp_tape_expected_volume(void) { return g_tape.expected_volume; }

// Device and buffer are released before the record is overwritten, which would lose them. A second
// call finds no handle and a null buffer and changes nothing.
extern "C" void imp_tape_finish(void) {
  close_device();
  free(g_tape.buffer);
  g_tape = tape_input{};
}
