// Copies and frees of the records that hang off an association: the
// connection candidate it connected to or listens on.
#pragma once

#include "net/srv_lookup.h"

#ifdef __cplusplus
extern "C" {
#endif

// A deep copy of c in the pool (server name, database, address, user,
// password and the support-module text of its options duplicated), or null
// with everything built so far freed.
asf_candidate* asf_candidate_copy(int pool, const asf_candidate* c);
// Frees a candidate's texts (password cleared first) and, with
// free_record, the candidate itself.
void asf_candidate_free(int pool, asf_candidate* c, int free_record);

#ifdef __cplusplus
}
#endif
