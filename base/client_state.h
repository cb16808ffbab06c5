// The process-wide client record: the receive-failed word, the utilities'
// interrupt words, the side word that labels the protocol trace, and copies
// of the client character tables.  Created on the first client_state_get
// and kept for the life of the process.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct client_state {
  int recv_failed;                // set to 1 by the message stream when a receive fails
  int reserved_a;                 // -1
  int reserved_b;                 // -1
  volatile short interrupt_flag;  // 0 none, 2 an interrupt arrived
  short interrupt_aux;
  int reserved_c;  // 0
  int side;        // 1 once the client is connected
  int reserved_d;  // -1
  int reserved_e;  // -1
  unsigned char ctype[258];
  unsigned char lower[256];
  unsigned char upper[256];
};

// The client state, created on first use; null when it cannot be allocated
// or when the client locale cannot be set up (the first such call only: the
// state stays published and later calls return it).
struct client_state* client_state_get(void);
// The state if it exists, without creating it.
struct client_state* client_state_peek(void);

#ifdef __cplusplus
}
#endif
