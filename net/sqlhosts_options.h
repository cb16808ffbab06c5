// The parsed OPTIONS text of a server entry, as every connection candidate
// carries it.  The transport reads keep-alive, the buffer size and the
// multiplexing option from it.  The server lookup owns the record; until its
// header is part of the tree the same layout is declared here.
#pragma once

#if __has_include("net/srv_lookup.h")
#include "net/srv_lookup.h"
#else

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sqlhosts_options {
  unsigned char security;      // s: bit 0 and bit 1, both by default
  unsigned char netrc;         // r: bit 0, set by default
  int keepalive;               // k: bit 0, set by default
  int buffer_size;             // b: 0 = the driver's default
  unsigned char multiplex;     // m
  char group[19];              // g
  char end_group[19];          // e
  unsigned char random_start;  // c: bit 0
  int int_option;              // i
  char* csm;                   // csm: support-module text, owned, or null
} sqlhosts_options;

#ifdef __cplusplus
}
#endif

#endif
