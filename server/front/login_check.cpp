// The login check of a new association.
#include "server/front/login_check.h"

#include "platform/security.h"
#include "server/front/front_errors.h"

namespace tqs::front {

// Settles a login for a new association: a given password decides alone, so when pf_logon_user
// rejects it a matching os_user does not help, and without one the names must match exactly.
int check_login(const std::string& user, const std::string& password, const std::string& os_user) {
  if (user.empty()) return os_user.empty() ? F_LOGIN_REFUSED : 0;
  if (!password.empty()) {
    pf_token* token = nullptr;
    if (pf_logon_user(user.c_str(), nullptr, password.c_str(), &token) != 0) return F_LOGIN_REFUSED;
    pf_close_token(token);
    return 0;
  }
  return !os_user.empty() && os_user == user ? 0 : F_LOGIN_REFUSED;
}

}  // namespace tqs::front
