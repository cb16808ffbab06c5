// The named-pipe driver "ipcnmp" (protocol id 16, class "namedpipe"): a
// connection over a pipe of the platform's named-pipe layer.  A server
// entry's host names the machine and its service the pipe.  Slots the pipe
// cannot serve (urgent data, options, control) report -25592.  Secondary
// codes are the Win32 codes of the pipe calls.
#pragma once

#include "net/net_npipe_ops.h"
#include "net/net_transport.h"
#include "platform/pipes.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { NPIPE_E_WRITE = -25586 };

// The driver's record of a connection.
typedef struct npipe_data {
  int handle;  // pipe handle, -1 when none
  int word1;
  int word2;
  int option_word;  // the listener's option word
  int busy;         // 1 while the pipe is busy
  int state;        // NPIPE_LISTENING .. NPIPE_RECEIVING
  int handed_fd;    // the duplicate the last save wrote, -1 when none
} npipe_data;

enum { NPIPE_LISTENING = 2, NPIPE_ACCEPTING = 3, NPIPE_SENDING = 4, NPIPE_RECEIVING = 5 };

// Where the address record keeps the host (at most 15 characters) and the
// pipe's name (up to the end of the record).
enum { NPIPE_HOST_OFFSET = 12, NPIPE_HOST_MAX = 15, NPIPE_SERVICE_OFFSET = 28 };
enum { NPIPE_SERVICE_MAX = (int)sizeof(net_address) - NPIPE_SERVICE_OFFSET - 1 };
enum { NPIPE_PATH_MAX = 2 + NPIPE_HOST_MAX + 6 + NPIPE_SERVICE_MAX + 1 };

int npipe_connect(net_driver_part* d, const net_connect_params* p, asf_service_block* sb);
int npipe_listen(net_driver_part* d, const net_listen_params* p, int mode, asf_service_block* sb);
int npipe_accept(net_driver_part* d, struct asf_assoc* new_assoc, net_formatted_address* peer,
                 asf_service_block* sb);
int npipe_send(net_driver_part* d, asf_buffer* b, asf_service_block* sb);
// Waits as long as the block's time-out says (-1: until data comes); a wait
// that runs out gives ASF_ST_WOULD_BLOCK.
int npipe_receive(net_driver_part* d, asf_buffer** b, asf_service_block* sb);
int npipe_close(net_driver_part* d, unsigned flags, asf_service_block* sb);
// Save writes a record holding an inheritable duplicate of the connection's
// descriptor (a child process started after it takes the connection over,
// and the parent's close no longer ends it); restore adopts the descriptor
// of such a record.  Failures: NET_ST_HANDOFF_FAILED with the Win32 code.
enum { NPIPE_SAVE_SIZE = 12 };
int npipe_save(net_driver_part* d, asf_serial_buffer* b, asf_service_block* sb);
int npipe_restore(net_driver_part* d, asf_serial_buffer* b, asf_service_block* sb);
int npipe_parse_address(net_driver_part* d, const char* text, net_address* out,
                        asf_service_block* sb);
// Address record -> pipe path "\\HOST\PIPE\NAME" ("." for this computer).
int npipe_to_native(net_driver_part* d, const net_address* a, void* native, int* len,
                    asf_service_block* sb);
// Opens the pipe again after each time-out while it stays busy, as
// QMRA_NPIPE_CONN_TIMEOUT (seconds, default 3) and QMRA_NPIPE_CONN_RETRY
// (default 60) of the process environment say; 0 when the loop ended (the
// busy flag tells whether the pipe was had), -1 (-25580) on another failure.
int npipe_busy_retry(const char* path, npipe_data* data, asf_service_block* sb, int* handle);

// The host and pipe name held by an address record.
const char* npipe_address_host(const net_address* a);
const char* npipe_address_service(const net_address* a);

// Who is at the other end of a connection, as the OS reports it: 0, or -1
// (no pipe, or the OS cannot say) with status -25580.
int npipe_peer_identity(const net_driver_part* d, pf_pipe_peer* out, asf_service_block* sb);

#ifdef __cplusplus
}
#endif
