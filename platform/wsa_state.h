// Inside the platform library: whether Windows Sockets has been started,
// and the Windows Sockets code for a Linux errno value of a socket call.
#pragma once

namespace pf {
bool wsa_started();
int wsa_from_errno(int e);
}  // namespace pf
