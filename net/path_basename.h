// The last component of a path, found character by character under the
// client locale so that a '\' or '/' byte inside a multibyte character
// never counts as a separator.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct cx_locale;

// Skips a drive prefix (any character followed by ':'), then returns the
// position after the last '/' or '\' that is a whole character, or the
// start.  Sets up the client locale first; walks one byte at a time when
// the locale is single-byte or could not be set up.
const char* path_basename(const char* path);

// The same walk under a given locale (null: one byte per character).
const char* path_basename_in(struct cx_locale* loc, const char* path);

#ifdef __cplusplus
}
#endif
