// The accepting side's peer check: a password goes to the OS logon; without
// one the peer is let in from this host, or when the trusted-hosts file
// "hosts.equiv" of the Windows directory lists its host and user and the
// server entry's security option allows that.  A trusted-hosts file that
// others may write, or that belongs to someone other than the system or the
// process user, trusts nobody.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "net/asf_os.h"
#include "net/net_auth.h"
#include "oslib/nt_names.h"
#include "oslib/nt_security.h"
#include "platform/checked_open.h"
#include "platform/native_path.h"

namespace {

// A token is never longer than its line, so only a line can be too long.
enum { LINE_SIZE = 128, HOST_TOKEN = LINE_SIZE, USER_TOKEN = LINE_SIZE };

enum verdict { NO_DECISION, ACCEPT, REFUSE };

verdict judge(const char* line, const char* user, const char* host) {
  const char* cur = line;
  char htok[HOST_TOKEN], utok[USER_TOKEN];
  if (txt_next_token(&cur, htok, sizeof htok) != 0) return NO_DECISION;
  if (htok[0] == '#') return NO_DECISION;
  int rc = txt_next_token(&cur, utok, sizeof utok);
  if (rc == TXT_E_TOO_LONG) return NO_DECISION;
  if (rc != 0) utok[0] = '\0';
  if (htok[0] == '-' && htok[1] != '\0' && strcmp(htok + 1, host) == 0) return REFUSE;
  if (strcmp(htok, "+") != 0 && strcmp(htok, host) != 0) return NO_DECISION;
  if (utok[0] == '\0' || strcmp(utok, "+") == 0 || strcmp(utok, user) == 0) return ACCEPT;
  if (utok[0] == '-' && strcmp(utok + 1, user) == 0) return REFUSE;
  return NO_DECISION;
}

bool file_trusted(FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string trimmed_host(const char* host) {
  std::string h = host;
  while (!h.empty() && txt_is_blank((unsigned char)h.back())) h.pop_back();
  return h;
}

}  // namespace

extern "C" int hosts_equiv_search(FILE* stream, const char* user, const char* host) {
  if (stream == nullptr || user == nullptr || host == nullptr) return 0;
  txt_reader* r = txt_reader_over(stream);
  if (r == nullptr) return 0;
  std::string h = trimmed_host(host);
  char line[LINE_SIZE];
  int result = 0;
  // A line longer than LINE_SIZE ends the search untrusted: read in part
  // it could let in whom the whole line keeps out.
  while (txt_read_line(r, line, sizeof line) >= 0) {
    verdict v = judge(line, user, h.c_str());
    if (v == NO_DECISION) continue;
    result = v == ACCEPT;
    break;
  }
  txt_reader_close(r);
  return result;
}

extern "C" int hosts_equiv_check(const char* user, int uid, const char* name, const char* host,
                                 int security) {
  (void)name;
  if ((uid & 0xFFFF) == 0 || (security & 1) == 0 || user == nullptr || host == nullptr) return 0;
  char dir[1024];
  unsigned n = nt_get_windows_dir(dir, sizeof dir);
  if (n == 0 || n >= sizeof dir) return 0;
  std::string file = std::string(dir) + "\\system32\\drivers\\etc\\hosts.equiv";
  char native[4096];
  if (pf_native_path(file.c_str(), native, sizeof native) != 0) return 0;
  FILE* f = pf_fopen_checked(native, nullptr, nullptr);  // no link, no FIFO
  if (f == nullptr) return 0;
  int ok = file_trusted(f) ? hosts_equiv_search(f, user, host) : 0;
  asf_fclose(f);
  return ok;
}

extern "C" int auth_check_peer(char* user, const char* password, const char* peer_host,
                               int security, int* uid, int* gid, char* name, size_t name_size) {
  int uid_dummy = 0, gid_dummy = 0;
  if (uid == nullptr) uid = &uid_dummy;
  if (gid == nullptr) gid = &gid_dummy;
  if (peer_host == nullptr || peer_host[0] == '\0') return AUTH_NO_HOST;
  *uid = 1;
  *gid = 1;
  if (name != nullptr && name_size > 0) name[0] = '\0';
  if (user == nullptr || user[0] == '\0') return password ? AUTH_BAD_USER : AUTH_NOT_TRUSTED;
  if (password != nullptr) {
    int id = 1;
    if (nt_logon(user, nullptr, password, &id) == 0) {
      *uid = id;
      return 0;
    }
    if (id != 1 && id != NT_INVALID_UID) nt_logoff(id);
    *uid = 1;
    return AUTH_BAD_USER;
  }
  std::string host = trimmed_host(peer_host);
  char here[ASF_HOST_NAME_MAX];
  bool have_here = asf_gethostname(here, sizeof here) == 0;
  if (host == "localhost" || (have_here && host == here)) return 0;
  if (hosts_equiv_check(user, *uid, name, host.c_str(), security)) return 0;
  return AUTH_NOT_TRUSTED;
}
