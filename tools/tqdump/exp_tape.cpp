// The tape stream of the export: the block buffer, volume changes with
// their console dialogue, and the markers.  Every failure propagates: a
// block that could not be written ends the export with a failure.
#include "tools/tqdump/exp_tape.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/thread_block.h"
#include "oslib/devices/nt_sig.h"
#include "oslib/devices/nt_tape.h"
#include "schema/put_text.h"
#include "schema/schema_settings.h"
#include "tools/tqdump/exp_console.h"
#include "tools/tqdump/exp_output.h"
#include "tools/tqdump/exp_report.h"
#include "tools/tqdump/exp_settings.h"

namespace {

enum { HEADER_MAX = 255, ANSWER_SIZE = 18 };

const char* const kProgram = "export";

struct tape_stream {
  unsigned char* buffer = nullptr;
  int block = 0;       // bytes of a block
  long long tape = 0;  // bytes of a volume
  int used = 0;        // write position in the buffer
  int device = -1;
  int volume = 0;
  long long on_volume = 0;  // bytes of the blocks written to this volume
  bool failed = false;      // a block could not be written: nothing more is
};

tape_stream ts;

std::string text_di(int number, int d, const char* s) {
  char out[256];
  snprintf(out, sizeof out, exp_text(number), d, s);
  return out;
}

std::string text_d(int number, int d) {
  char out[256];
  snprintf(out, sizeof out, exp_text(number), d);
  return out;
}

void say_volume_done() {
  exp_say("\n");
  exp_say((text_di(19131, ts.volume, kProgram) + "\n").c_str());
  exp_say(exp_text(19132));
  exp_say("\n");
}

// Asks for a volume until one opens: 0, or -1 when the user gives up.
int mount(int prompt) {
  for (;;) {
    exp_say(exp_text(prompt));
    char answer[ANSWER_SIZE];
    if (read_console_line(answer, sizeof answer) != 0) return -1;
    int kb = ts.block / 1024;
    int handle = tape_open(export_settings.device, kb, 'w');
    if (handle != -1) {
      ts.device = handle;
      return 0;
    }
    exp_say((text_d(21268, nt_errno_get()) + "\n").c_str());
    if (confirm_interrupt(0) != 0) return report_msg(19130);
  }
}

void start_block() {
  memset(ts.buffer, 0, static_cast<size_t>(ts.block));
  ts.used = 0;
}

}  // namespace

extern "C" {

int tape_volume_header(int volume, char* out, int size) {
  char text[HEADER_MAX + 2];
  int n =
      snprintf(text, sizeof text, exp_text(19118), export_settings.database, volume,
               export_settings.delimiter, static_cast<int>(ts.block), static_cast<int>(ts.tape));
  if (n < 0 || n > HEADER_MAX || n >= size) return -1;
  memcpy(out, text, static_cast<size_t>(n) + 1);
  return n;
}

int tape_volume_number(void) { return ts.volume; }
long long tape_bytes_on_volume(void) { return ts.on_volume; }

void tape_stream_reset(void) {
  if (ts.device != -1) tape_close(ts.device);
  free(ts.buffer);
  ts = tape_stream();
}

int tape_begin(void) {
  tape_stream_reset();
  ts.block = static_cast<int>(export_settings.block_size);
  ts.tape = export_settings.tape_size;
  ts.on_volume = 0;
  ts.volume = 1;
  ts.buffer = static_cast<unsigned char*>(malloc(static_cast<size_t>(ts.block)));
  if (ts.buffer == nullptr) return report_msg(19003);
  start_block();
  char header[HEADER_MAX + 1];
  if (tape_volume_header(ts.volume, header, sizeof header) < 0) return report_msg(19094);
  if (export_settings.schema_to_file) {
    FILE* f = exp_fopen(export_settings.schema_path, "w");
    if (f == nullptr) {
      exp_say(exp_text(19096));
      exp_say("\n");
      return -1;
    }
    schema_settings.output = f;
  }
  char intro[512];
  snprintf(intro, sizeof intro, exp_text(19126), exp_text(19166), export_settings.database);
  exp_say("\n");
  exp_say(intro);
  exp_say("\n");
  return mount(19127);
}

int tape_write_block(int* device, unsigned char* buffer, int n) {
  if (exp_abort_requested()) return -1;
  int written = tape_write(*device, buffer, ts.block);
  if (written < n || written < 0) {
    if (written < 0) *device = -1;  // the tape layer closed it
    return report_msg(19122);
  }
  ts.on_volume += n;
  if (interrupt_flag_get() != 0 && confirm_interrupt(1) != 0) {
    tape_close(*device);
    *device = -1;
    return -1;
  }
  if (ts.tape - ts.on_volume >= ts.block) {
    start_block();
    return 0;
  }
  int closed = tape_close(*device);
  *device = -1;
  if (closed != 0) return report_msg(19122);
  if (n != ts.block) return 0;  // the last block of the export
  say_volume_done();
  if (mount(19133) != 0) return -1;
  *device = ts.device;
  ts.volume++;
  ts.on_volume = 0;
  start_block();
  char header[HEADER_MAX + 1];
  int len = tape_volume_header(ts.volume, header, sizeof header);
  if (len < 0) return report_msg(19094);
  memcpy(ts.buffer, header, static_cast<size_t>(len));
  ts.used = len;
  if (!export_settings.no_echo) exp_say(header);
  exp_log(header);
  return 0;
}

int tape_put_char(int byte) {
  if (ts.buffer == nullptr || ts.failed || ts.used >= ts.block) return -1;
  ts.buffer[ts.used++] = static_cast<unsigned char>(byte);
  if (ts.used >= ts.block) {
    if (tape_write_block(&ts.device, ts.buffer, ts.block) != 0) {
      ts.failed = true;
      return -1;
    }
  }
  if (interrupt_flag_get() != 0 && confirm_interrupt(1) != 0) return -1;
  return 0;
}

int tape_put_string(const char* text) {
  if (text == nullptr) return 0;
  for (const char* p = text; *p; p++)
    if (tape_put_char(static_cast<unsigned char>(*p)) != 0) return -1;
  return 0;
}

int tape_end(void) {
  if (ts.buffer == nullptr || ts.failed) return -1;
  if (put_text(exp_text(19124)) != 0) return -1;
  if (ts.used > 0) {
    if (tape_write_block(&ts.device, ts.buffer, ts.used) != 0) {
      ts.failed = true;
      return -1;
    }
  }
  // The device is closed here rather than left to the process end, so that
  // data a file stand-in still buffers is written, and a failure counted.
  if (ts.device != -1) {
    int closed = tape_close(ts.device);
    ts.device = -1;
    if (closed != 0) return report_msg(19122);
  }
  say_volume_done();
  return 0;
}

int tape_mark_begin(void) {
  if (!export_settings.tape_mode) return 0;
  return put_text(exp_text(19134));
}

int tape_mark_end(void) {
  if (!export_settings.tape_mode) return 0;
  return tape_put_string(exp_text(19135));
}

}  // extern "C"
