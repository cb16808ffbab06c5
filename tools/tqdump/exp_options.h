// The export's command line and delimiter: DBDELIMITER checked (and every
// run setting reset), the options read into the run settings, the paths
// built from them, and the usage text.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Largest -b or -s value in kilobytes: the volume header holds both sizes
// in bytes as 32-bit numbers.
enum { EXP_SIZE_KB_MAX = 2097151 };

// DBDELIMITER must be one single-byte character that is neither a
// backslash, nor of the space class, nor a hexadecimal digit (an empty
// value is refused): 0, or -1 after message 21266.
int check_delimiter(void);

// Reads the command line into the run settings, opens the log and builds
// the export directory and schema paths: 0 or -1 (reported).
int parse_export_options(int argc, char** argv);

// Messages 19098-19101 on the console.
void export_usage(void);

// The password when -w was given as "-": read from the terminal without
// echo (prompt 19146).  0, or -1 when nothing could be read.
int read_password_no_echo(char* out, int size);

// 1 when the command line asks for a password (so the protocol trace must
// stay off before anything is traced).
int options_give_password(int argc, char** argv);

#ifdef __cplusplus
}
#endif
