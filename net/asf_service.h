// The caller-owned status block of every association-layer call, and the
// status numbers the transport, session and object code report through it.
// A call returns 0 or -1; the reason is the block's status (0 done, a
// negative error number, or a positive state) and its secondary code (the
// per-thread OS error number at the time of the failure).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct asf_assoc;
struct asf_service_block;
struct asf_request_block;

typedef void (*asf_completion_fn)(struct asf_service_block* sb, struct asf_request_block* rq);

enum { ASF_TEXT_SIZE = 264 };

typedef struct asf_service_block {
  int status;
  int secondary;
  char text[ASF_TEXT_SIZE];
  struct asf_assoc* association;
  int mode;     // 0 taken as 1; odd synchronous, even asynchronous
  int timeout;  // milliseconds, -1 the default
  asf_completion_fn completion;
  long completion_data;  // the caller's, never touched
} asf_service_block;

// Positive states.
enum {
  ASF_ST_DONE = 0,
  ASF_ST_IN_PROGRESS = 1,
  ASF_ST_ABORTED = 2,
  ASF_ST_WOULD_BLOCK = 6,
  ASF_ST_REFUSED = 7,
  ASF_ST_ACCEPT_FAILED = 8,
  ASF_ST_CONNECT_AGAIN = 10,
  ASF_ST_NO_DRIVER = 25503,    // no driver for the protocol id
  ASF_ST_NO_PROTOCOL = 25507,  // protocol not in the protocol table
};

// Error numbers.
enum {
  ASF_E_BAD_TABLE = -373,
  ASF_E_NOMEM = -406,
  ASF_E_BAD_MESSAGE = -408,
  ASF_E_CONNECT = -908,
  ASF_E_HOST_UNKNOWN = -930,
  ASF_E_SERVICE_UNKNOWN = -931,
  ASF_E_BAD_ASSOC = -25546,
  ASF_E_SLOT_BUSY = -25552,
  ASF_E_NO_SESSION_SETUP = -25557,
  ASF_E_BAD_ARGUMENT = -25563,
  ASF_E_NO_BUFFER = -25567,
  ASF_E_BIND = -25572,
  ASF_E_ACCEPT = -25573,
  ASF_E_SOCKET = -25574,
  ASF_E_NO_URGENT = -25579,
  ASF_E_TRANSFER = -25580,
  ASF_E_BAD_ADDRESS = -25591,
  ASF_E_NOT_SUPPORTED = -25592,
  ASF_E_BAD_HEADER = -25595,
  ASF_E_BAD_STATE = -25598,
  ASF_E_ACCEPT_TIMEOUT = -27001,
  ASF_E_MUTEX = -27003,
  // The request layer.
  ASF_E_NO_SERVERS = -329,
  ASF_E_USER_UNKNOWN = -922,
  ASF_E_BAD_PASSWORD = -951,
  ASF_E_NO_PASSWORD = -952,
  ASF_E_HOST_NOT_TRUSTED = -956,
  ASF_E_TOO_MANY = -25548,
  ASF_E_BAD_VERSION = -25549,
  ASF_E_BAD_TYPE = -25551,
  ASF_E_BAD_AUTH_KIND = -25561,
  ASF_E_OLD_PEER = -25564,
  ASF_E_CLOCK = -25566,
  ASF_E_BAD_DEBUG = -25568,
  ASF_E_NO_REPLY_ITEM = -25569,
  ASF_E_CSM_EXCHANGE = -25590,
  ASF_E_USER_NOT_CHECKED = -25590,  // the module did not mark the user as checked
  ASF_E_NO_CURRENT_USER = -25590,   // the process user's name cannot be found
  ASF_E_HANDOFF = -25597,
  ASF_E_REFUSED_TRY_NEXT = -27000,
  ASF_E_CONNECTION_FAILED = -25582,
  ASF_E_SERVER_UNAVAILABLE = -25588,
  ASF_E_NOT_ACCEPTED = -25599,
  ASF_E_CANNOT_CONNECT = -25558,
  ASF_E_DBPATH_SERVER = -25559,
};

// Stores both words of the block (nothing when the block is null).
void asf_set_status(asf_service_block* sb, int status, int secondary);

#ifdef __cplusplus
}
#endif
