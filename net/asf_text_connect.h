// The text form of the connect request: one blank-separated line that
// starts with "dbhostd", carries the user, password option, version and
// client texts, the open options, the data-representation option, the
// environment pairs and the identity record in 6-bit text.  Its replies are
// the binary ones of asf_pdu.h.
#pragma once

#include "net/asf_pdu.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { ASF_TEXT_REQUEST_SIZE = 2056, ASF_TEXT_OPTIONS_SIZE = 512, ASF_TEXT_TOKENS_MAX = 256 };

// Writing (mode 1): the line at b->data into b->length bytes of room;
// b->length becomes the bytes used with the NUL.  A line always carries its
// identity record: when the record does not fit, the write fails with -406
// and the caller sends the binary form.  Reading (mode 2, server side): the
// line of b->length bytes with a NUL behind it, split in place; the same
// outputs as asf_pdu_binary.
int asf_text_connect(asf_service_block* sb, int mode, asf_buffer* b, int* version,
                     asf_conn_params** params, asf_db_item** item, asf_env_list** env,
                     asf_local_record* local, asf_data_rep* rep);

// 0 when a request with these records may go as text, 1 when not: the item
// is an open request of a type the writer can write, the service is
// "dbhostd" or "razuvir", and every value reads back as itself: no byte
// <= 0x20 anywhere; tokens of their own (user, version and client texts,
// option texts 1, 3 and 4, environment names) neither empty nor beginning
// with '-' or ':' and without '='; no '=' in environment values.
int asf_text_eligible(const asf_conn_params* params, const asf_db_item* item,
                      const asf_env_list* env);

// The line up to the environment pairs: "dbhostd USER PWOPT VERSION CLIENT
// OPTIONS -fIEEEI".  0, or -1 with -406 when it does not fit.
int startup_format(asf_service_block* sb, asf_buffer* b, const asf_conn_params* auth,
                   const asf_conn_params* params, const char* options, const asf_env_list* env);

// Appends " name=value" at b->data + *used, keeping room for a NUL: 0 or -1.
int asf_text_pair(asf_buffer* b, unsigned* used, const char* name, const char* value);

// The open options of an open request into out (size bytes): 0, or -1
// with -25563 for a type that cannot be written, -406 when it does not fit.
int asf_text_options(asf_service_block* sb, const asf_open_request* open, char* out, unsigned size);

#ifdef __cplusplus
}
#endif
