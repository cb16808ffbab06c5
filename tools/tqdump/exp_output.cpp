// Export directory, export header and the end of the output, and the byte
// writers through which the row writer reaches a file or the tape.
#include "tools/tqdump/exp_output.h"

#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "oslib/nt_filio.h"
#include "schema/put_text.h"
#include "schema/schema_settings.h"
#include "tools/tqdump/exp_report.h"
#include "tools/tqdump/exp_settings.h"
#include "tools/tqdump/exp_tape.h"

extern "C" {

// Sets up where the export goes and gives the row writer one way to put bytes to a tape or a file.
// For a file export make_export_dir has to come before write_export_header, since it opens the
// schema file and hands it to the schema module; finish_output comes last. In tape mode the unl_
// writers ignore their file argument.
FILE* exp_fopen(const char* path, const char* mode) {
  char native[PATH_MAX];
  if (path == nullptr || os_native_name(path, native, sizeof native) != 0) return nullptr;
  return fopen(native, mode);
}

int dir_create_remove(const char* path, int create) {
  char native[PATH_MAX];
  if (path == nullptr || *path == '\0' || os_native_name(path, native, sizeof native) != 0)
    return -1;
  if (create) return mkdir(native, 0755) == 0 ? 0 : -1;
  return rmdir(native) == 0 ? 0 : -1;
}

int make_export_dir(void) {
  const char* dir = export_settings.export_dir;
  // A path that already exists is refused, so an earlier export is not written over.
  if (os_access(dir, 0) == 0) return report_msg(19149);
  if (dir_create_remove(dir, 1) != 0) return report_msg(19095);
  FILE* f = exp_fopen(export_settings.schema_path, "w");
  if (f == nullptr) {
    exp_say(exp_text(19096));
    exp_say("\n");
    return -1;
  }
  // The stream is left open on purpose: the schema module goes on using it after this returns.
  schema_settings.output = f;
  return 0;
}

int write_export_header(void) {
  if (export_settings.tape_mode) {
    if (export_settings.schema_to_file && tape_put_char(' ') != 0) return -1;
    char header[512];
    if (tape_volume_header(1, header, sizeof header) < 0) return report_msg(19094);
    if (tape_put_string(header) != 0) return -1;
  } else {
    char header[EXP_NAME_MAX + 128];
    int n = snprintf(header, sizeof header, exp_text(19114), export_settings.database,
                     export_settings.delimiter);
    // A result equal to the size already means a cut header, as the terminator needs a byte too.
    if (n < 0 || static_cast<size_t>(n) >= sizeof header) return report_msg(19094);
    if (put_text(header) != 0) return -1;
  }
  if (export_settings.descriptors && put_text(exp_text(21269)) != 0) return -1;
  return 0;
}

int finish_output(void) {
  int rc = 0;
  // The schema output is finished even after the tape fails, and rc remembers either failure.
  if (export_settings.tape_mode && tape_end() != 0) rc = -1;
  if (schema_output_finish() != 0) rc = -1;
  return rc;
}

int unl_put_char(int byte, FILE* file) {
  if (export_settings.tape_mode) return tape_put_char(byte);
  // The unlocked call skips the stream's lock, so no other thread may use the file at the same
  // time.
  if (file == nullptr || fputc_unlocked(byte, file) == EOF) return report_msg(19165);
  return 0;
}

int unl_put_string(const char* text, FILE* file) {
  if (text == nullptr) return 0;
  return unl_put_bytes(text, strlen(text), file);
}

int unl_put_bytes(const char* data, size_t n, FILE* file) {
  if (export_settings.tape_mode) {
    // Each byte goes out as unsigned, so 0xFF is passed as 255 and not as -1.
    for (size_t i = 0; i < n; i++)
      if (tape_put_char(static_cast<unsigned char>(data[i])) != 0) return -1;
    return 0;
  }
  // Writing nothing succeeds even when file is null.
  if (n == 0) return 0;
  if (file == nullptr || fwrite_unlocked(data, 1, n, file) != n) return report_msg(19165);
  return 0;
}

}  // extern "C"
