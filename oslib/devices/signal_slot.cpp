// The signal slot table of the interrupt layer: the connectivity layer's
// nt_signal table when it is linked in, else a table of its own that
// behaves the same.
#include "oslib/devices/signal_slot.h"

#if TQ_DEVICES_NT_SIGNAL

#include "net/nt_signal.h"

extern "C" dev_sig_handler dev_signal_get(int signo) { return nt_signal_slot(signo); }

extern "C" dev_sig_handler dev_signal_set(int signo, dev_sig_handler handler) {
  return nt_signal(signo, handler);
}

#else

#include <atomic>

namespace {
std::atomic<dev_sig_handler> g_slots[DEV_SIG_SLOTS];
void default_handler(int) {}
}  // namespace

extern "C" dev_sig_handler dev_signal_get(int signo) {
  if (signo < 0 || signo >= DEV_SIG_SLOTS) return nullptr;
  return g_slots[signo].load();
}

extern "C" dev_sig_handler dev_signal_set(int signo, dev_sig_handler handler) {
  if (signo < 0 || signo >= DEV_SIG_SLOTS) return nullptr;
  return g_slots[signo].exchange(handler != nullptr ? handler : default_handler);
}

#endif
