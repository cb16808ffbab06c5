// Inside the platform library: whether Windows Sockets has been started.
#pragma once

namespace pf {
bool wsa_started();
}
