// Who may connect: a password the accounts file accepts (through the
// platform's logon), or no password and a peer that the OS shows to be the
// user it names.  Anything else is refused with -951.
#pragma once

#include <string>

namespace tqs::front {

// 0 when the user may connect, else -951.  An empty user means the peer
// connects as the user the OS names.
int check_login(const std::string& user, const std::string& password, const std::string& os_user);

}  // namespace tqs::front
