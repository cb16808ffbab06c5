// Accessors of the client state's side word (see client_side.h).
#include "sql/client_side.h"

#include "base/client_state.h"

extern "C" int client_side_get(void) {
  client_state* cs = client_state_get();
  return cs ? cs->side : 0;
}

extern "C" void client_side_set(int value) {
  client_state* cs = client_state_get();
  if (cs) cs->side = value;
}
