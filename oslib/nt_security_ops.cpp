// The platform services behind the NT security layer: the process token's
// account, account look-ups by name and SID, password logon, the domain
// controller questions and the wait between lock attempts.
#include <string.h>

#include "oslib/nt_security_state.h"
#include "platform/error_codes.h"
#include "platform/host.h"

#include "platform/clock.h"
#include "platform/security.h"

namespace ntsec {
namespace {

// Fills the slots of nt_security_ops, through which the rest of the layer reaches accounts, tokens
// and domain questions. The account wrappers return a nonzero platform code unchanged and write
// the caller's buffers only after success. Their text goes through one bounded copy, which cuts a
// long name to fit and ends it with a zero byte.
void copy_text(char* out, uint32_t size, const char* in) {
  if (size == 0) return;
  size_t n = strlen(in);
  // One byte stays free for the terminator: with size 4, "ADMIN" becomes "ADM".
  if (n >= size) n = size - 1;
  memcpy(out, in, n);
  out[n] = '\0';
}

void sleep_ms(int ms) { pf_sleep_ms(static_cast<uint32_t>(ms)); }

int process_account(char* user, uint32_t user_size, char* domain, uint32_t domain_size) {
  pf_token* token = nullptr;
  int rc = pf_open_process_token(&token);
  if (rc != 0) return rc;
  pf_token_info info{};
  rc = pf_get_token_info(token, &info);
  // Closed before rc is tested, so a failed query does not leak the token.
  pf_close_token(token);
  if (rc != 0) return rc;
  pf_account acct{};
  // The account and domain of the token's user SID.
  rc = pf_lookup_account_sid(nullptr, info.user.sid, &acct);
  if (rc != 0) return rc;
  copy_text(user, user_size, acct.name);
  copy_text(domain, domain_size, acct.domain);
  return 0;
}

int lookup_account(const char* machine, const char* user, char* domain, uint32_t size) {
  pf_account acct{};
  int rc = pf_lookup_account_name(machine, user, &acct);
  if (rc != 0) return rc;
  copy_text(domain, size, acct.domain);
  return 0;
}

int lookup_sid(const char* sid, char* name, uint32_t size) {
  pf_account acct{};
  int rc = pf_lookup_account_sid(nullptr, sid, &acct);
  if (rc != 0) return rc;
  copy_text(name, size, acct.name);
  return 0;
}

// A token handed out here belongs to the caller, who gives it back through close_token; on failure
// *token is left alone.
int logon(const char* user, const char* domain, const char* password, void** token) {
  pf_token* t = nullptr;
  int rc = pf_logon_user(user, domain, password, &t);
  if (rc != 0) return rc;
  *token = t;
  return 0;
}

void close_token(void* token) {
  if (token) pf_close_token(static_cast<pf_token*>(token));
}

int is_domain_controller() {
  uint32_t type = 0;
  // A failed query counts as not being a controller.
  if (pf_net_server_type(nullptr, &type) != 0) return 0;
  return (type & (PF_SV_TYPE_DOMAIN_CTRL | PF_SV_TYPE_DOMAIN_BAKCTRL)) != 0;
}

int dc_name(const char* domain, char* machine, uint32_t size) {
  return pf_net_get_dc_name(nullptr, domain, machine, size);
}

}  // namespace

// The initialiser goes by position, so its order must follow the slot order in nt_security_ops.
nt_security_ops nt_security_default_ops() {
  return nt_security_ops{process_account, lookup_account,       lookup_sid, logon,
                         close_token,     is_domain_controller, dc_name,    sleep_ms};
}

}  // namespace ntsec
