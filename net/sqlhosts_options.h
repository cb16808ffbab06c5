// The parsed OPTIONS text of a server entry, as every connection candidate
// carries it.  The transport reads keep-alive, the buffer size and the
// multiplexing option from it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum { SQLHOSTS_GROUP_NAME_SIZE = 19 };

typedef struct sqlhosts_options {
  unsigned char security;        // option s: bits 0 and 1 (default both)
  unsigned char netrc;           // option r: bit 0 (default set)
  int keepalive;                 // option k: bit 0 (default set)
  int buffer_size;               // option b: 0 = the driver's default
  unsigned char multiplex;       // option m (default 0)
  char group[SQLHOSTS_GROUP_NAME_SIZE];      // option g
  char end_group[SQLHOSTS_GROUP_NAME_SIZE];  // option e
  unsigned char random_start;    // option c: bit 0
  int integer_option;            // option i
  char* csm;                     // option csm, or null
} sqlhosts_options;

#ifdef __cplusplus
}
#endif
