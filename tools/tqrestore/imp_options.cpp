// The import's command line: every setting reset, the log opened, each
// option read with its checks, the combinations checked, and the schema
// source opened (the export directory's schema file, the -f file, or the
// tape stream behind the first volume).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/locale_setup.h"
#include "base/msg.h"
#include "locale/cx_ctype.h"
#include "net/path_basename.h"
#include "tools/tqrestore/imp_front.h"
#include "tools/tqrestore/imp_settings.h"
#include "tools/tqrestore/imp_statement.h"
#include "tools/tqrestore/imp_tape.h"
#include "tools/tqrestore/unl_reader.h"

// Turns the argument words into the state the rest of the import runs on. One loop collects raw
// values in imp_opts, refusing some conflicts as it meets them; checks that need the whole command
// line follow. Only then are values handed on: to unl_rd for the field reader, to imp_settings for
// the schema loop and table load, and to imp_schema for the statement reader. imp_parse_options
// must therefore succeed before imp_process_schema is called.
imp_options imp_opts = {};

namespace {

enum {
  MSG_TAPE_SIZES_BOTH = 19093,
  MSG_PATH_TOO_LONG = 19094,
  MSG_SCHEMA_UNOPENED = 19102,
  MSG_OPTIONS_CONFLICT = 19119,
  MSG_BLOCK_SIZE = 19141,
  MSG_TAPE_SIZE = 19142,
  MSG_TAPE_SMALLER = 19143,
  MSG_DIRECTORY_TWICE = 19144,
  MSG_NO_DATABASE = 19145,
  MSG_TAPE_ONLY = 19148,
  MSG_LOG_UNOPENED = 19167,
  MSG_ANSI_NEEDS_LOG = 21262,
  MSG_ANSI_BUFFERED = 21265,
  MSG_BAD_NAME = -909,
};

// A message that cannot be looked up still leaves its number on record, as in "message 19145".
int fail_with(int msgno) {
  char text[132];
  if (msg_get(msgno, text, sizeof text) != 0) snprintf(text, sizeof text, "message %d", msgno);
  return imp_print_error(text);
}

int usage_fail() {
  imp_usage();
  return -1;
}

// A value that does not fit is refused whole, never cut, and out stays as it was. The terminating
// NUL counts: a 129-byte field takes at most 128 bytes of text.
bool copy_value(char* out, size_t size, const char* value) {
  size_t n = strlen(value);
  if (n + 1 > size) return false;
  memcpy(out, value, n + 1);
  return true;
}

// A size option in KB: the bytes, or 0 when it is not a positive number
// whose bytes fit the sizes a tape header can carry.
long kilobytes(const char* text) {
  char* end = nullptr;
  errno = 0;
  long long v = strtoll(text, &end, 10);
  // The limit is checked before multiplying, so the product cannot overflow: 2097151 passes and
  // gives 2147482624 bytes, 2097152 gives 0. Trailing text such as "16k" also gives 0, because end
  // stops at the 'k'.
  if (end == text || *end != '\0' || errno != 0 || v <= 0 || v > 0x7FFFFFFFLL / 1024) return 0;
  return static_cast<long>(v * 1024);
}

// 1 when the name is a valid multibyte string of the client locale.
bool valid_multibyte(const char* name) {
  cx_locale* loc = loc_client_locale();
  // Without a client locale there is nothing to check against, so every name passes.
  if (loc == nullptr) return true;
  return cx_mbslen(loc, name) >= 0;
}

bool is_name(const char* text) {
  if (*text == '\0') return false;
  // The bytes are read as unsigned so that those from 0x80 up, the parts of multibyte letters,
  // compare as large values and pass. Blanks, quotes, dots and semicolons are refused.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; p++) {
    bool ok = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
              *p == '_' || *p >= 0x80;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

extern "C" int imp_parse_options(int argc, char** argv) {
  // Tested before the log is opened, since mode "w" would empty the log of an earlier run.
  if (argc < 2) return usage_fail();
  FILE* log = fopen("tqrestore.out", "w");
  if (log == nullptr) {
    char text[132];
    // Goes to standard output, as there is no log stream to write to yet.
    if (msg_get(MSG_LOG_UNOPENED, text, sizeof text) == 0) printf("%s\n", text);
    return -1;
  }
  imp_opts = imp_options{};
  imp_opts.log_stream = log;
  // The default leaves input_dir_given at 0, so only an explicit -i can conflict with -t or count
  // as given twice.
  snprintf(imp_opts.input_dir, sizeof imp_opts.input_dir, ".");
  imp_settings_reset();

  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    // A word that no option took as its value is the database name; a later one replaces an
    // earlier one.
    if (a[0] != '-') {
      if (!copy_value(imp_opts.database, sizeof imp_opts.database, a)) {
        return imp_print_error(msg_text(MSG_BAD_NAME));
      }
      continue;
    }
    char letter = a[1];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    // Keeps an option from swallowing the next one: "-d -q" is a usage error, not a dbspace called
    // "-q".
    auto needs_word = [&]() { return value != nullptr && value[0] != '-'; };
    switch (letter) {
      case 'X': imp_opts.hex_escapes = 1; break;
      case 'a': imp_opts.ansi = 1; break;
      case 'c': imp_opts.continue_on = 1; break;
      case 'q': imp_opts.quiet = 1; break;
      case 'b':
      case 's': {
        // needs_word is not used here: a value such as "-5" goes to kilobytes, which refuses it,
        // and the user gets the size message instead of the usage text.
        if (value == nullptr) return usage_fail();
        long bytes = kilobytes(value);
        if (bytes == 0) return fail_with(letter == 'b' ? MSG_BLOCK_SIZE : MSG_TAPE_SIZE);
        (letter == 'b' ? imp_opts.block_size : imp_opts.tape_size) = bytes;
        i++;
        break;
      }
      case 'd':
        if (!needs_word()) return usage_fail();
        if (!copy_value(imp_opts.dbspace, sizeof imp_opts.dbspace, value))
          return fail_with(MSG_PATH_TOO_LONG);
        // The dbspace goes into CREATE DATABASE as a name: nothing else.
        if (!is_name(value)) return usage_fail();
        i++;
        break;
      case 'f':
        if (!needs_word()) return usage_fail();
        // Catches -i before -f only. With -f first, the check after the loop refuses the pair,
        // because -i and -t exclude each other and -f needs -t.
        if (imp_opts.input_dir_given) return fail_with(MSG_OPTIONS_CONFLICT);
        if (!copy_value(imp_opts.schema_file, sizeof imp_opts.schema_file, value)) {
          return fail_with(MSG_PATH_TOO_LONG);
        }
        i++;
        break;
      case 'i':
        if (!needs_word()) return usage_fail();
        if (imp_opts.tape) return fail_with(MSG_OPTIONS_CONFLICT);
        if (imp_opts.input_dir_given) return fail_with(MSG_DIRECTORY_TWICE);
        if (!copy_value(imp_opts.input_dir, sizeof imp_opts.input_dir, value)) {
          return fail_with(MSG_PATH_TOO_LONG);
        }
        imp_opts.input_dir_given = 1;
        i++;
        break;
      case 'l':
        imp_opts.log = 1;
        // The value is optional, so the next word is taken only if it is "buffered" or starts with
        // '/'. In "-l stores" the word stays for the next pass and becomes the database name.
        if (value != nullptr && (strcmp(value, "buffered") == 0 || value[0] == '/')) {
          if (!copy_value(imp_opts.log_value, sizeof imp_opts.log_value, value)) {
            return fail_with(MSG_PATH_TOO_LONG);
          }
          i++;
        }
        break;
      case 't':
        if (!needs_word()) return usage_fail();
        if (imp_opts.input_dir_given) return fail_with(MSG_OPTIONS_CONFLICT);
        if (!copy_value(imp_opts.device, sizeof imp_opts.device, value))
          return fail_with(MSG_PATH_TOO_LONG);
        imp_opts.tape = 1;
        i++;
        break;
      case 'w':
        if (!needs_word()) return usage_fail();
        if (!copy_value(imp_opts.password, sizeof imp_opts.password, value)) return usage_fail();
        i++;
        break;
      default: return usage_fail();
    }
  }

  // These checks wait for the end of the loop so that the order of the options does not matter: -a
  // may come before its -l.
  if (imp_opts.database[0] == '\0') return fail_with(MSG_NO_DATABASE);
  if (!valid_multibyte(imp_opts.database)) return imp_print_error(msg_text(MSG_BAD_NAME));
  if (imp_opts.schema_file[0] != '\0' && !imp_opts.tape) return fail_with(MSG_TAPE_ONLY);
  if (imp_opts.ansi && !imp_opts.log) return fail_with(MSG_ANSI_NEEDS_LOG);
  if (imp_opts.ansi && strcmp(imp_opts.log_value, "buffered") == 0)
    return fail_with(MSG_ANSI_BUFFERED);

  unl_rd.hex_escapes = imp_opts.hex_escapes;
  imp_settings.tape_mode = imp_opts.tape;
  imp_settings.continue_on_error = imp_opts.continue_on;
  const char* base = path_basename(imp_opts.database);
  if (imp_opts.tape) {
    // Both sizes or neither: two zeros pass and reach the tape code as they are.
    if ((imp_opts.block_size == 0) != (imp_opts.tape_size == 0))
      return fail_with(MSG_TAPE_SIZES_BOTH);
    if (imp_opts.block_size != 0 && imp_opts.tape_size < imp_opts.block_size) {
      return fail_with(MSG_TAPE_SMALLER);
    }
    imp_tape_options t = {imp_opts.device, imp_opts.block_size, imp_opts.tape_size,
                          imp_opts.schema_file[0] != '\0'};
    imp_tape_start(&t);
    if (imp_mount_tape_volume() != 0) return -1;
    // Without -f the schema stream stays null, and imp_read_statement takes its lines from the
    // tape through unl_rd.getc_fn.
    if (imp_opts.schema_file[0] != '\0') {
      imp_opts.schema = fopen(imp_opts.schema_file, "r");
      if (imp_opts.schema == nullptr) return fail_with(MSG_SCHEMA_UNOPENED);
    }
  } else {
    if (imp_opts.block_size != 0 || imp_opts.tape_size != 0) return fail_with(MSG_OPTIONS_CONFLICT);
    // With the default directory and database "stores" the schema is ./stores.exp/stores.sql.
    std::string dir = std::string(imp_opts.input_dir) + "/" + base + ".exp";
    std::string schema = dir + "/" + base + ".sql";
    // 128 is IMP_PATH_MAX, so the copy into imp_settings.export_dir below cannot be cut. The
    // schema loop measures again once it has added a data file's name.
    if (dir.size() > 128 || schema.size() > 128) return fail_with(MSG_PATH_TOO_LONG);
    snprintf(imp_opts.export_dir, sizeof imp_opts.export_dir, "%s", dir.c_str());
    snprintf(imp_settings.export_dir, sizeof imp_settings.export_dir, "%s", dir.c_str());
    imp_opts.schema = fopen(schema.c_str(), "r");
    if (imp_opts.schema == nullptr) return fail_with(MSG_SCHEMA_UNOPENED);
  }
  // The two flags choose the reader's source: the tape only when -t came without -f, otherwise the
  // opened stream.
  imp_schema = imp_schema_source{imp_opts.schema, imp_opts.tape, imp_opts.schema_file[0] != '\0'};
  return 0;
}
