// Windows Sockets 1.1 over BSD sockets: start-up accounting.
#include <atomic>

#include "platform/wsa_state.h"

namespace {
std::atomic<int> g_startups{0};
}  // namespace

namespace pf {
bool wsa_started() { return g_startups.load() > 0; }
}  // namespace pf
