// Syntax of the configuration files: one setting per line, NAME, white
// space, VALUE (the rest of the line exactly).  '#' in the first column
// starts a comment line; empty lines and lines that begin with white space
// are skipped.  Lines end with LF or CR LF; a final line without a newline
// counts like any other.
#pragma once

#include <stddef.h>

#include <string>

// Called for each setting line; a non-zero return stops the parse and is
// its result.
typedef int (*cfg_line_fn)(void* ctx, const char* name, size_t name_len, const char* value,
                           size_t value_len);

int cfg_parse(const char* data, size_t size, cfg_line_fn fn, void* ctx);

enum cfg_read_result { CFG_READ_OK = 0, CFG_READ_MISSING = 1, CFG_READ_REFUSED = 2 };

// Reads a whole configuration file.  With owner_only, a file not owned by
// the effective user, or writable by group or others, is refused; anything
// that is not a regular file counts as missing.
cfg_read_result cfg_read_file(const char* native_path, bool owner_only, std::string* out);
