// Console control handler and the Ctrl-C slot handler.  The flag is a short
// in the client state, written on the console thread and read on the
// program's; both sides go through atomic operations on it.
#include "oslib/devices/nt_sig.h"

#include <stdio.h>

#include <atomic>

#include "base/client_state.h"
#include "oslib/nt_signal.h"
#include "oslib/nt_exit.h"
#include "platform/console.h"
#include "platform/last_error.h"

namespace {

const char k_module[] = "nt_sig";

std::atomic<nt_sig_beep_fn> g_beep{nullptr};
std::atomic<nt_sig_register_fn> g_register{nullptr};

void beep(uint32_t hz, uint32_t ms) {
  nt_sig_beep_fn fn = g_beep.load();
  if (fn != nullptr) {
    fn(hz, ms);
  } else {
    pf_beep(hz, ms);
  }
}

void store_flag(client_state* cs, int value) {
  __atomic_store_n(&cs->interrupt_flag, (short)value, __ATOMIC_SEQ_CST);
}

}  // namespace

extern "C" void nt_sig_hooks_set(nt_sig_beep_fn beep_fn, nt_sig_register_fn register_fn) {
  g_beep.store(beep_fn);
  g_register.store(register_fn);
}

extern "C" void console_handler_install(void) {
  nt_sig_register_fn reg = g_register.load();
  int rc = reg != nullptr ? reg(console_ctrl_handler, 1)
                          : pf_set_console_ctrl_handler(console_ctrl_handler, 1);
  if (rc != 0) {
    printf("%s: w32ec=%d at %s:%d\n", "Could not set control handler\n", rc, k_module, 370);
    nt_exit(1);
  }
}

extern "C" int console_ctrl_handler(uint32_t event) {
  switch (event) {
    case PF_CTRL_C_EVENT:
    case PF_CTRL_BREAK_EVENT:
    case PF_CTRL_CLOSE_EVENT: {
      beep(1000, 500);
      nt_sig_handler h = nt_signal_slot(NT_SIG_INTERRUPT);
      if (h == nullptr) return 0;
      h(NT_SIG_INTERRUPT);
      return 1;
    }
    case PF_CTRL_LOGOFF_EVENT:
    case PF_CTRL_SHUTDOWN_EVENT:
      beep(1000, 1000);
      printf("%s: w32ec=%d at %s:%d\n", "Control Shutdown Event Handler Called\n",
             (int)pf_get_last_error(), k_module, 414);
      fflush(stdout);
      return 0;
    default: return 0;
  }
}

extern "C" void sigint_install(void) {
  interrupt_flag_set(INTERRUPT_NONE);
  nt_signal(NT_SIG_INTERRUPT, sigint_handler);
}

extern "C" void sigint_handler(int signo) {
  (void)signo;
  nt_signal(NT_SIG_INTERRUPT, sigint_handler);
  // The console thread must not create the client state: it only marks
  // the one the program made.
  client_state* cs = client_state_peek();
  if (cs != nullptr) store_flag(cs, INTERRUPT_ARRIVED);
}

extern "C" int interrupt_flag_get(void) {
  client_state* cs = client_state_peek();
  if (cs == nullptr) return 0;
  return __atomic_load_n(&cs->interrupt_flag, __ATOMIC_SEQ_CST);
}

extern "C" void interrupt_flag_set(int value) {
  client_state* cs = client_state_get();
  if (cs != nullptr) store_flag(cs, value);
}
