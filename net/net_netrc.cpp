// ".netrc" of the current directory: the login and password of a remote
// host.  A file owned by another user gives nothing; a file that others may
// read or write gives the login but never the password.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net/asf_os.h"
#include "platform/checked_open.h"
#include "net/net_auth.h"

namespace {

void wipe(char* p, size_t n) {
  volatile char* v = p;
  for (size_t i = 0; i < n; i++) v[i] = 0;
}

enum file_trust { TRUST_NONE, TRUST_LOGIN, TRUST_ALL };

file_trust check_stream(FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return TRUST_NONE;
  if (st.st_uid != geteuid()) return TRUST_NONE;
  if (st.st_mode & (S_IRWXG | S_IRWXO)) return TRUST_LOGIN;
  return TRUST_ALL;
}

// Skips a macro definition: everything up to an empty line or the end.
void skip_macro(txt_reader* r) {
  int prev = -1, c;
  while ((c = txt_getc(r)) >= 0) {
    if (c == '\r') continue;
    if (c == '\n' && prev == '\n') return;
    prev = c;
  }
}

// The entry of host: 1 found (login and password as the file gives them),
// 0 not, or TXT_E_TOO_LONG when a token of the file is longer than a login
// or password may be (the file is not believed: a cut password or host
// name would be another one).
int scan(txt_reader* r, const char* host, char* login, char* password) {
  char tok[NETRC_TOKEN_MAX + 1];
  bool in_entry = false, have_login = false, have_password = false;
  int found = 0;
  int n;
  auto next = [&] { return n = txt_read_token(r, tok, sizeof tok); };
  while (next() >= 0) {
    if (strcmp(tok, "machine") == 0) {
      if (in_entry) break;  // the entry ends at the next machine
      if (next() < 0) break;
      if (strcmp(tok, host) == 0) in_entry = true, found = 1;
    } else if (strcmp(tok, "macdef") == 0) {
      if (next() < 0) break;
      skip_macro(r);
    } else if (strcmp(tok, "login") == 0 || strcmp(tok, "password") == 0 ||
               strcmp(tok, "account") == 0) {
      bool is_login = tok[0] == 'l', is_password = tok[0] == 'p';
      if (next() < 0) break;
      if (in_entry && is_login && !have_login) {
        strcpy(login, tok);
        have_login = true;
      } else if (in_entry && is_password && !have_password) {
        strcpy(password, tok);
        have_password = true;
      }
    }
  }
  wipe(tok, sizeof tok);
  return n == TXT_E_TOO_LONG ? static_cast<int>(TXT_E_TOO_LONG) : found;
}

}  // namespace

extern "C" int netrc_lookup_stream(FILE* stream, int check_file, const char* host,
                                   const char* default_login, char* login, char* password) {
  if (login) login[0] = '\0';
  if (password) password[0] = '\0';
  if (stream == nullptr || host == nullptr || login == nullptr || password == nullptr) return -1;
  file_trust trust = check_file ? check_stream(stream) : TRUST_ALL;
  if (trust == TRUST_NONE) return -1;
  txt_reader* r = txt_reader_over(stream);
  if (r == nullptr) return -1;
  int found = scan(r, host, login, password);
  txt_reader_close(r);
  if (trust != TRUST_ALL) wipe(password, NETRC_TOKEN_MAX + 1);
  if (found != 1) {
    wipe(password, NETRC_TOKEN_MAX + 1);
    login[0] = '\0';
  }
  if (login[0] == '\0' && default_login != nullptr) {
    size_t n = strnlen(default_login, NETRC_TOKEN_MAX);
    memcpy(login, default_login, n);
    login[n] = '\0';
  }
  if (found == TXT_E_TOO_LONG) return NETRC_E_TOO_LONG;
  return found == 1 ? 0 : -1;
}

extern "C" int netrc_lookup(const char* host, const char* default_login, char* login,
                            char* password) {
  // Never through a link, never blocking on a FIFO planted in its place.
  FILE* f = pf_fopen_checked(".netrc", nullptr, nullptr);
  if (f == nullptr) {
    if (login) {
      login[0] = '\0';
      if (default_login) {
        size_t n = strnlen(default_login, NETRC_TOKEN_MAX);
        memcpy(login, default_login, n);
        login[n] = '\0';
      }
    }
    if (password) password[0] = '\0';
    return -1;
  }
  setvbuf(f, nullptr, _IONBF, 0);  // no copy of the file in a stdio buffer
  int rc = netrc_lookup_stream(f, 1, host, default_login, login, password);
  asf_fclose(f);
  return rc;
}
