// The signal slot table.  Slots are atomic so that the console-control
// thread can read a slot while the main thread stores one.
#include "oslib/nt_signal.h"

#include <atomic>

namespace {

std::atomic<nt_sig_handler> nt_signal_table[NT_SIG_SLOTS];

}  // namespace

extern "C" void nt_sig_default(int) {}
extern "C" void nt_sig_ignore(int) {}

extern "C" nt_sig_handler nt_signal(int signo, nt_sig_handler handler) {
  if (signo < 0 || signo >= NT_SIG_SLOTS) return nullptr;
  if (handler == nullptr) handler = nt_sig_default;
  else if (handler == NT_SIG_IGNORE) handler = nt_sig_ignore;
  return nt_signal_table[signo].exchange(handler);
}

extern "C" void nt_signal_clear_all(void) {
  for (auto& slot : nt_signal_table) slot.store(nullptr);
}

extern "C" nt_sig_handler nt_signal_slot(int signo) {
  if (signo < 0 || signo >= NT_SIG_SLOTS) return nullptr;
  return nt_signal_table[signo].load();
}
