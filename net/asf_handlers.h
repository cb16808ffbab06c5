// The request table: for each request type its handler and post-handler.
// The handler runs on the working service block of the request's slot (the
// caller's block for requests that need no association).
#pragma once

#include "net/asf_internal.h"

typedef int (*asf_handler_fn)(asf_service_block* sb, asf_assoc* a, asf_request_block* rq);

typedef struct asf_request_row {
  asf_handler_fn handler;
  asf_handler_fn post;
} asf_request_row;

// The row of a request type 0..20 (rows 18 and 19 are empty), or null.
const asf_request_row* asf_request_row_of(int type);
