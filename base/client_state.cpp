// Creation of the client state.  The order matters because start-up is
// re-entrant: the trace is started with the state current, then the state
// is published, then the client locale is set up; the locale set-up reads
// the environment, whose first read calls back here and must find the
// published state.
#include "base/client_state.h"

#include <stdlib.h>
#include <string.h>

#include "base/char_tables.h"
#include "base/locale_setup.h"
#include "base/sqli_trace.h"

namespace {
client_state* published = nullptr;
}

extern "C" struct client_state* client_state_get(void) {
  if (published != nullptr) return published;
  auto* cs = static_cast<client_state*>(calloc(1, sizeof(client_state)));
  if (cs == nullptr) return nullptr;
  cs->recv_failed = 0;
  cs->reserved_a = -1;
  cs->reserved_b = -1;
  cs->reserved_c = 0;
  cs->side = 0;
  cs->reserved_d = -1;
  cs->reserved_e = -1;
  memcpy(cs->ctype, client_ctype, sizeof cs->ctype);
  memcpy(cs->lower, client_lower, sizeof cs->lower);
  memcpy(cs->upper, client_upper, sizeof cs->upper);
  sqli_trace_setup_for(cs);
  published = cs;
  if (loc_ensure() != 0) return nullptr;
  return published;
}

extern "C" struct client_state* client_state_peek(void) { return published; }
