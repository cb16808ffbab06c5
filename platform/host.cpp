// Computer name and process user name.
#include "platform/host.h"

#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/text_helpers.h"
#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/lookup.h"

namespace {

// Answers who and where the process is: the host name reduced to a computer name, and the
// effective user's account name. Both getters build the full string first and leave the size
// protocol to copy_out, passing it their own too-small code. The string is not cut to fit the
// caller's buffer: for "DB-01" a *size of 5 becomes 6 with an error, while 6 copies the name and
// becomes 5. A successful copy_out leaves the last error untouched.
int copy_out(const std::string& s, char* buf, uint32_t* size, int too_small) {
  if (size == nullptr) return pf::fail(PF_ERROR_INVALID_PARAMETER);
  if (buf == nullptr || *size < s.size() + 1) {
    *size = (uint32_t)s.size() + 1;
    return pf::fail((uint32_t)too_small);
  }
  memcpy(buf, s.c_str(), s.size() + 1);
  *size = (uint32_t)s.size();
  return 0;
}

}  // namespace

extern "C" void pf_computer_name_from_host(const char* host,
                                           char out[PF_MAX_COMPUTERNAME_LENGTH + 1]) {
  size_t n = 0;
  if (host != nullptr) {
    for (const char* p = host; *p && *p != '.' && n < PF_MAX_COMPUTERNAME_LENGTH; p++) {
      out[n++] = pf_ascii_upper(*p);
    }
  }
  out[n] = '\0';
}

extern "C" int pf_get_computer_name(char* buf, uint32_t* size) {
  char host[256];
  if (pf_lookup_host_name(host, sizeof host) != 0) return pf::fail(PF_ERROR_GEN_FAILURE);
  char name[PF_MAX_COMPUTERNAME_LENGTH + 1];
  pf_computer_name_from_host(host, name);
  // A host name that starts with '.' also ends up here with an empty result.
  if (name[0] == '\0') return pf::fail(PF_ERROR_GEN_FAILURE);
  return copy_out(name, buf, size, PF_ERROR_BUFFER_OVERFLOW);
}

extern "C" int pf_get_user_name(char* buf, uint32_t* size) {
  uid_t uid = geteuid();
  std::string name;
  struct passwd pw, *res = nullptr;
  char tmp[4096];
  // An entry too large for tmp makes the call fail, which leads to the uid name as well.
  if (getpwuid_r(uid, &pw, tmp, sizeof tmp, &res) == 0 && res != nullptr && res->pw_name &&
      *res->pw_name) {
    name = res->pw_name;
  } else {
    name = "uid" + std::to_string((unsigned long)uid);
  }
  return copy_out(name, buf, size, PF_ERROR_INSUFFICIENT_BUFFER);
}
