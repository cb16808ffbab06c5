// Logins without a typed password: the client's ".netrc" (a login and
// password per remote host), and on the accepting side the peer check with
// the trusted-hosts file "hosts.equiv"; the small buffered text reader both
// files are read through.
#pragma once

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- buffered reader ---------------------------------------------------------
enum { TXT_BUFFER_SIZE = 4096 };
typedef struct txt_reader {
  unsigned char data[TXT_BUFFER_SIZE];
  int size;  // bytes of data in use
  int pos;   // read position, -1 before the first fill
  int last;  // the last character read
  int mode;
  FILE* stream;
  int owned;  // 1 when close closes the stream
} txt_reader;

// Opens file with mode "r" through the client's file layer; null on failure.
txt_reader* txt_reader_open(const char* file, const char* mode, int kind);
// A reader over an open stream that the caller keeps (close does not close it).
txt_reader* txt_reader_over(FILE* stream);
// Closes the reader and wipes its buffer.
void txt_reader_close(txt_reader* r);
// The next character, or -1 at the end of the data (a byte 0xFF ends it).
int txt_getc(txt_reader* r);
// out has size bytes.  Length of the text, -1 at the end, or TXT_E_TOO_LONG
// for a line or token longer than size - 1 characters (read past whole,
// out left empty).
enum { TXT_E_TOO_LONG = -2 };
int txt_read_line(txt_reader* r, char* out, int size);
int txt_read_token(txt_reader* r, char* out, int size);
// The next blank-separated token of a text (*cursor advances): 0, -1 at
// the end, or TXT_E_TOO_LONG (out left empty).
int txt_next_token(const char** cursor, char* out, int size);
// 1 for a blank of the client locale's space class.
int txt_is_blank(int c);

// ---- .netrc -------------------------------------------------------------------
enum { NETRC_TOKEN_MAX = 40, NETRC_E_TOO_LONG = -2 };
// login and password: NETRC_TOKEN_MAX + 1 bytes each.  0 when ".netrc" of
// the current directory has an entry for host, -1 otherwise (also when it
// cannot be opened, or is not owned by the process user), NETRC_E_TOO_LONG
// when a token of the file is longer than NETRC_TOKEN_MAX (nothing of the
// file is used).  An empty login
// is replaced by default_login.  The password is given only when the file
// is neither readable nor writable by anyone but its owner.
int netrc_lookup(const char* host, const char* default_login, char* login, char* password);
// The same over an open stream (its owner and mode checked as above when
// check_file is 1).
int netrc_lookup_stream(FILE* stream, int check_file, const char* host, const char* default_login,
                        char* login, char* password);

// ---- trusted hosts and the peer check ----------------------------------------
enum { AUTH_BAD_USER = -951, AUTH_NO_HOST = -954, AUTH_NOT_TRUSTED = -956 };
// 0 accepted, or AUTH_BAD_USER, AUTH_NO_HOST, AUTH_NOT_TRUSTED.  name has
// name_size bytes (may be null).
int auth_check_peer(char* user, const char* password, const char* peer_host, int security, int* uid,
                    int* gid, char* name, size_t name_size);
// 1 accepted, 0 not.
int hosts_equiv_check(const char* user, int uid, const char* name, const char* host, int security);
// The table search of an open trusted-hosts stream: 1 accepted, 0 not.
int hosts_equiv_search(FILE* stream, const char* user, const char* host);

#ifdef __cplusplus
}
#endif
