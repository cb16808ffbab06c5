// The current user's remote-login data under HKEY_CURRENT_USER's netrc key:
// one subkey per host (AskPassword, USER and the scrambled PASS) and the
// PROTOCOLLIST value.
#include <string.h>

#include <string>
#include <vector>

#include "net/reg_internal.h"
#include "platform/error_codes.h"
#include "platform/resources.h"

namespace {

constexpr uint32_t k_stored_size = ENP_STORED_LEN + 1;  // PASS with its NUL

// Any failure to open or create the key becomes -2, the code the API gives for keys.
int open_netrc(bool write, pf_hkey* key) {
  return reg_open_key(PF_HKEY_CURRENT_USER, REG_KEY_NETRC, write ? PF_KEY_ALL_ACCESS : PF_KEY_READ,
                      key) == 0
             ? 0
             : QMRA_NO_KEY;
}

int netrc_read(pf_hkey host, netrc_reg_record* r) {
  int rc = reg_value(host, QMRA_READ, PF_IDS_ASKPASSWORD, r->ask_password, sizeof r->ask_password);
  // The user name has to be read before PASS, because EnP needs it as the key to unscramble the
  // password.
  if (rc == 0) rc = reg_value(host, QMRA_READ, PF_IDS_USER, r->user, sizeof r->user);
  if (rc != 0) return rc;
  char stored[k_stored_size] = {0};
  rc = reg_value(host, QMRA_READ, PF_IDS_PASS, stored, sizeof stored);
  // Cleared before the code is looked at, so a failed read of PASS does not leave the caller's old
  // password in the record.
  r->password[0] = '\0';
  if (rc != 0) return rc;
  // With AskPassword starting with 'N', or with no PASS stored, the result is an empty password
  // and success. The stored text is not unscrambled then.
  if (r->ask_password[0] == 'N' || stored[0] == '\0') return 0;
  // A stored text that does not unscramble with this user gives 1015, with AskPassword and USER
  // already filled in.
  if (EnP(stored, r->password, r->user, 2) != 0) {
    r->password[0] = '\0';
    return PF_ERROR_REGISTRY_CORRUPT;
  }
  return 0;
}

int netrc_write(pf_hkey host, netrc_reg_record* r) {
  // Both texts are checked before the first write, so a record without its NULs changes no value
  // of the host. It also limits the password to the 18 characters EnP accepts.
  if (strnlen(r->password, sizeof r->password) == sizeof r->password ||
      strnlen(r->user, sizeof r->user) == sizeof r->user)
    return PF_ERROR_INVALID_PARAMETER;
  int rc = reg_value(host, QMRA_WRITE, PF_IDS_ASKPASSWORD, r->ask_password, sizeof r->ask_password);
  if (rc == 0) rc = reg_value(host, QMRA_WRITE, PF_IDS_USER, r->user, sizeof r->user);
  if (rc != 0) return rc;
  // This clears the password in the caller's record too. PASS is still written, as the scrambled
  // form of an empty password.
  if (r->ask_password[0] == 'N') r->password[0] = '\0';
  char stored[k_stored_size];
  // The result is tied to the user name just stored, so changing USER alone would make PASS
  // unreadable.
  if (EnP(stored, r->password, r->user, 1) != 0) return PF_ERROR_INVALID_PARAMETER;
  return reg_value(host, QMRA_WRITE, PF_IDS_PASS, stored, sizeof stored);
}

}  // namespace

extern "C" int QmraRegNetrc(int mode, netrc_reg_record* record) {
  if ((mode != QMRA_READ && mode != QMRA_WRITE && mode != QMRA_DELETE) || record == nullptr)
    return PF_ERROR_INVALID_PARAMETER;
  // The host field names the subkey in all three modes, so it must be filled in for a delete as
  // well.
  if (!reg_plain_name(record->host, sizeof record->host)) return PF_ERROR_INVALID_PARAMETER;
  pf_hkey netrc = nullptr;
  if (open_netrc(mode != QMRA_READ, &netrc) != 0) return QMRA_NO_KEY;
  int rc;
  if (mode == QMRA_DELETE) {
    rc = pf_reg_delete_key(netrc, record->host);
  } else {
    pf_hkey host = nullptr;
    // Only a write creates the host's subkey; reading a host that has none gives -2.
    if (reg_open_sub(netrc, record->host, mode == QMRA_WRITE, &host) != 0) {
      rc = QMRA_NO_KEY;
    } else {
      rc = mode == QMRA_READ ? netrc_read(host, record) : netrc_write(host, record);
      pf_reg_close_key(host);
    }
  }
  pf_reg_close_key(netrc);
  return rc;
}

extern "C" int QmraRegNetrcEnum(char* buffer, uint32_t* length, uint32_t* count) {
  if (length == nullptr) return PF_ERROR_INVALID_PARAMETER;
  if (buffer == nullptr) *length = 0;
  pf_hkey netrc = nullptr;
  if (open_netrc(false, &netrc) != 0) return QMRA_NO_KEY;
  std::vector<std::string> names;
  // 18 is the 19-byte host field less its NUL. A longer subkey name could not be passed back in a
  // record, so it is left out of the list.
  int rc = reg_subkey_names(netrc, 18, &names);
  pf_reg_close_key(netrc);
  if (rc != 0) return rc;
  return reg_put_name_list(names, buffer, length, count);
}

extern "C" int QmraRegProtocolEnum(int mode, char* buffer, uint32_t* length, uint32_t* count) {
  if ((mode != QMRA_READ && mode != QMRA_WRITE) || length == nullptr || count == nullptr)
    return PF_ERROR_INVALID_PARAMETER;
  if (buffer == nullptr) *length = 0;
  const std::string name = reg_resource(PF_IDS_PROTOCOLLIST);
  if (mode == QMRA_READ) {
    *count = 0;
    pf_hkey netrc = nullptr;
    if (open_netrc(false, &netrc) != 0) return QMRA_NO_KEY;
    int rc = reg_value_named(netrc, QMRA_READ, name.c_str(), buffer, length);
    pf_reg_close_key(netrc);
    // A size query ends here with *count still 0, since there is no text to count in.
    if (rc != 0 || buffer == nullptr) return rc;
    // Turns the stored text into a list in place: "a;b;" becomes a, NUL, b, NUL and the text's own
    // NUL as the closing empty text, with a count of 2. What is counted is the ';' characters.
    for (char* p = buffer; *p; p++) {
      if (*p == ';') {
        *p = '\0';
        ++*count;
      }
    }
    return 0;
  }
  // Write: the count names of the buffer (NUL-separated, within *length
  // bytes), each followed by ';'.
  std::string joined;
  size_t pos = 0;
  for (uint32_t i = 0; i < *count; i++) {
    if (buffer == nullptr || pos >= *length) return PF_ERROR_INVALID_PARAMETER;
    size_t n = strnlen(buffer + pos, *length - pos);
    // Refuses an empty name, one whose NUL is not within *length, and one containing ';', which
    // would read back as two names.
    if (n == 0 || pos + n == *length || memchr(buffer + pos, ';', n) != nullptr)
      return PF_ERROR_INVALID_PARAMETER;
    joined.append(buffer + pos, n);
    joined += ';';
    pos += n + 1;
  }
  pf_hkey netrc = nullptr;
  // The key is opened after the whole list has been checked, so a bad list neither creates nor
  // changes anything.
  if (open_netrc(true, &netrc) != 0) return QMRA_NO_KEY;
  uint32_t len = (uint32_t)joined.size() + 1;
  // A count of 0 leaves joined empty, which deletes the value.
  int rc = reg_value_named(netrc, QMRA_WRITE, name.c_str(), joined.data(), &len);
  pf_reg_close_key(netrc);
  return rc;
}
