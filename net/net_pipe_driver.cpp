// The named-pipe driver's operations: connect with the busy retry, listen,
// accept of one client per pipe instance, send and receive (with the
// service block's time-out) of the session layer's buffers, close, save and
// restore of a connection handed to a child process, and the address
// record with its pipe path.
#include "net/net_pipe_driver.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <stdio.h>
#include <strings.h>

#include <string>

#include "base/thread_block.h"
#include "net/asf_objects.h"
#include "net/net_wire.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/last_error.h"

namespace {

// Carries a session over a named pipe, with an npipe_data record hung on the driver part's data
// pointer as the state the operations share. An address text is parsed into the peer record, then
// turned into a pipe path, which is opened by a client or created by a listener. Connect, accept
// and restore attach the record, allocate buffers and store the pipe handle last; send, receive,
// save and close then work from that record. A listener holds one idle pipe instance, which accept
// gives to the arriving client and replaces.
enum {
  DEFAULT_TIMEOUT_S = 3,
  DEFAULT_RETRIES = 60,
  MAX_TIMEOUT_S = 86400,
  READ_MAX = 4096,
  PIPE_DEFAULT_WAIT_MS = 30000
};

// Returns -1 so that callers can report and leave in one statement. The OS code becomes the
// secondary status, and is 0 where no pipe call was involved.
int fail(asf_service_block* sb, int status, uint32_t os_error) {
  asf_set_status(sb, status, static_cast<int>(os_error));
  return -1;
}

// Null until connect, listen, accept or restore has attached a record, and null again after close,
// so the operations test the result before they use it.
npipe_data* data_of(const net_driver_part* d) { return static_cast<npipe_data*>(d->data); }

unsigned char* bytes(net_address* a) { return reinterpret_cast<unsigned char*>(a); }
const unsigned char* bytes(const net_address* a) {
  return reinterpret_cast<const unsigned char*>(a);
}

// A whole decimal number from the process environment, or fallback when
// the variable is unset, empty or not a number.
long env_number(const char* name, long fallback) {
  const char* v = getenv(name);
  if (!v || !*v) return fallback;
  errno = 0;
  // A number out of range sets errno, and trailing text leaves end short of the terminator; both
  // give the fallback. "5s" is refused whole and not read as 5, while "-1" passes, so callers set
  // their own lower limit.
  char* end = nullptr;
  long n = strtol(v, &end, 10);
  if (errno != 0 || end == v || *end != '\0') return fallback;
  return n;
}

// The protocol row's operations, checked by the transport, are this driver's.
int load_ops(net_driver_part* d) {
  // The transport's own load runs first for its checks, then this driver's table replaces whatever
  // it filled in. This has to come before any call through d->ops, such as parse_address or
  // to_native.
  if (net_load_driver_ops(d) != 0) return -1;
  d->ops = npipe_ops;
  d->ops_loaded = 1;
  return 0;
}

npipe_data* new_data() {
  npipe_data* pd = static_cast<npipe_data*>(asf_alloc(ASF_POOL_ASSOC, sizeof(npipe_data)));
  // "None" is -1 for both fields, not 0, so they must be set by hand: close and save compare the
  // handle with this value to tell whether there is a pipe.
  if (pd) {
    pd->handle = PF_INVALID_HANDLE_VALUE;
    pd->handed_fd = -1;
  }
  return pd;
}

int open_pipe(const char* path) {
  return pf_pipe_open(path, PF_GENERIC_READ | PF_GENERIC_WRITE,
                      PF_FILE_SHARE_READ | PF_FILE_SHARE_WRITE, PF_OPEN_EXISTING,
                      PF_FILE_FLAG_OVERLAPPED);
}

// A new listening instance of the listener's pipe, or -1.
int new_instance(net_driver_part* d) {
  // The path is built anew from the listener's peer record on each call, so the instances share
  // one name. A scratch block takes the status of a failed conversion, which keeps the caller's
  // block for the caller's own report.
  char path[NPIPE_PATH_MAX];
  int len = sizeof path;
  asf_service_block scratch{};
  if (d->ops.to_native(d, &d->peer, path, &len, &scratch) != 0) return PF_INVALID_HANDLE_VALUE;
  // The same size is asked for both directions of the pipe; a size that is zero or negative falls
  // back to the default.
  unsigned size = d->buffer_size > 0 ? static_cast<unsigned>(d->buffer_size)
                                     : static_cast<unsigned>(NET_DEFAULT_BUFFER_SIZE);
  return pf_create_named_pipe(path, PF_PIPE_ACCESS_DUPLEX | PF_FILE_FLAG_OVERLAPPED,
                              PF_PIPE_TYPE_BYTE, PF_PIPE_UNLIMITED_INSTANCES, size, size,
                              PIPE_DEFAULT_WAIT_MS);
}

// Gives a finished buffer back to the association's list. One marked ASF_BUF_NO_PARK stays with
// its owner, and a null buffer is ignored.
void park(asf_assoc* a, int flags, asf_buffer* b) {
  if (b && b->flags != ASF_BUF_NO_PARK) asf_buffer_put(a, flags, b);
}

int zero(net_driver_part*, void*, asf_service_block*) { return 0; }
int start_stop(asf_service_block*, const net_init_params*, int, const char*) { return 0; }
int no_buffer(net_driver_part*, asf_buffer*, asf_service_block* sb) {
  return net_not_supported(sb);
}
int no_take(net_driver_part*, asf_buffer**, asf_service_block* sb) { return net_not_supported(sb); }
int no_option(net_driver_part*, net_option*, asf_service_block* sb) {
  return net_not_supported(sb);
}
// Unlike the other refusals this one sets the status itself, so that the last OS error goes along
// as the secondary code.
int no_control(net_driver_part*, void*, asf_service_block* sb) {
  asf_set_status(sb, ASF_E_NOT_SUPPORTED, static_cast<int>(pf_get_last_error()));
  return -1;
}
int no_from_native(net_driver_part*, const void*, int, net_address*, asf_service_block*) {
  return -1;
}
int set_options(net_driver_part*, int, int, asf_service_block*) { return 0; }
int no_arm(net_driver_part*, asf_assoc*, asf_service_block*) { return -1; }

}  // namespace

extern "C" {

const char* npipe_address_host(const net_address* a) {
  return reinterpret_cast<const char*>(bytes(a) + NPIPE_HOST_OFFSET);
}
const char* npipe_address_service(const net_address* a) {
  return reinterpret_cast<const char*>(bytes(a) + NPIPE_SERVICE_OFFSET);
}

// Splits "host|pipe|protocol" at the bars. "db1|orders|ipcnmp" gives host "db1" and pipe "orders";
// the second bar is optional and what follows it is dropped. The output record is untouched until
// every check has passed.
int npipe_parse_address(net_driver_part*, const char* text, net_address* out,
                        asf_service_block* sb) {
  if (!text || !*text || !out) return fail(sb, ASF_E_BAD_ADDRESS, 0);
  char copy[NET_ADDRESS_TEXT_MAX + 1];
  // Looking one byte past the limit tells a text that just fits from one that is too long. Once
  // len is within the limit, len + 1 bytes include the terminator and fit the copy.
  size_t len = strnlen(text, NET_ADDRESS_TEXT_MAX + 1);
  if (len > NET_ADDRESS_TEXT_MAX) return fail(sb, ASF_E_BAD_ADDRESS, 0);
  memcpy(copy, text, len + 1);
  char* bar = strchr(copy, '|');
  if (!bar) return fail(sb, ASF_E_BAD_ADDRESS, 0);
  *bar = '\0';
  char* service = bar + 1;
  char* next = strchr(service, '|');
  if (next) *next = '\0';
  // Names that do not fit the record are refused, never cut: a cut name
  // would reach another machine or another pipe.
  size_t hlen = strlen(copy), slen = strlen(service);
  if (hlen > NPIPE_HOST_MAX || slen > NPIPE_SERVICE_MAX) return fail(sb, ASF_E_BAD_ADDRESS, 0);
  memset(out, 0, sizeof *out);
  // A host of 15 characters and its terminator fill bytes 12 to 27, right up to the pipe name at
  // 28. The length check above keeps the two fields from running into each other.
  memcpy(bytes(out) + NPIPE_HOST_OFFSET, copy, hlen + 1);
  memcpy(bytes(out) + NPIPE_SERVICE_OFFSET, service, slen + 1);
  return 0;
}

// On entry len holds the room in native, on success the bytes written with the terminator. Host
// "db1" and pipe "orders" on another computer need 2 + 3 + 6 + 6 + 1 = 18 bytes. A path that does
// not fit is refused, with native and len left alone.
int npipe_to_native(net_driver_part*, const net_address* a, void* native, int* len,
                    asf_service_block* sb) {
  if (!a || !native || !len) return fail(sb, ASF_E_BAD_ADDRESS, 0);
  char host[NPIPE_HOST_MAX + 1];
  char service[NPIPE_SERVICE_MAX + 1];
  // Both fields are copied at full width and then terminated by force, so a record whose bytes
  // lack a terminator cannot lead the string functions past its end.
  memcpy(host, npipe_address_host(a), sizeof host);
  host[NPIPE_HOST_MAX] = '\0';
  memcpy(service, npipe_address_service(a), sizeof service);
  service[NPIPE_SERVICE_MAX] = '\0';
  char computer[PF_MAX_COMPUTERNAME_LENGTH + 2];
  uint32_t size = sizeof computer;
  const char* machine = "";
  if (pf_get_computer_name(computer, &size) == 0)
    machine = strcasecmp(host, computer) == 0 ? "." : host;
  std::string path = std::string("\\\\") + machine + "\\PIPE\\" + service;
  if (*len < 0 || path.size() + 1 > static_cast<size_t>(*len))
    return fail(sb, ASF_E_BAD_ADDRESS, 0);
  memcpy(native, path.c_str(), path.size() + 1);
  *len = static_cast<int>(path.size() + 1);
  return 0;
}

int npipe_busy_retry(const char* path, npipe_data* pd, asf_service_block* sb, int* handle) {
  long timeout = env_number("QMRA_NPIPE_CONN_TIMEOUT", DEFAULT_TIMEOUT_S);
  long count = env_number("QMRA_NPIPE_CONN_RETRY", DEFAULT_RETRIES);
  if (timeout < 0) timeout = 0;
  if (timeout > MAX_TIMEOUT_S) timeout = MAX_TIMEOUT_S;
  // The sleep comes first because the caller has just found the pipe busy. By default this makes
  // 60 attempts 3 seconds apart, about 180 seconds in all; a count of 0 still gives one attempt.
  do {
    asf_sleep(static_cast<unsigned>(timeout));
    int h = open_pipe(path);
    if (h != PF_INVALID_HANDLE_VALUE) {
      pd->busy = 0;
      *handle = h;
      return 0;
    }
    uint32_t err = pf_get_last_error();
    if (err != PF_ERROR_PIPE_BUSY) return fail(sb, ASF_E_TRANSFER, err);
    pd->busy = 1;
  } while (--count > 0);
  // Running out of attempts also returns 0, with busy still 1 and the handle not written. Callers
  // must look at the flag as well as the result.
  return 0;
}

// Until the last step the new record and the open pipe belong to this function, and each failure
// path releases what it holds by then. A caller that gets -1 finds no record attached by this
// call.
int npipe_connect(net_driver_part* d, const net_connect_params* p, asf_service_block* sb) {
  d->flags |= NET_DRV_CONNECTING;
  if (load_ops(d) != 0) return fail(sb, ASF_ST_NO_DRIVER, 0);
  npipe_data* pd = new_data();
  if (!pd) return fail(sb, ASF_E_NOMEM, PF_ERROR_NOT_ENOUGH_MEMORY);
  auto drop = [&] { asf_free(ASF_POOL_ASSOC, pd); };
  char path[NPIPE_PATH_MAX];
  int len = sizeof path;
  if (!p || p->peer.kind != NET_PEER_TEXT ||
      d->ops.parse_address(d, p->peer.text, &d->peer, sb) != 0 ||
      d->ops.to_native(d, &d->peer, path, &len, sb) != 0) {
    drop();
    return fail(sb, ASF_E_CONNECT, 0);
  }
  int h = open_pipe(path);
  if (h == PF_INVALID_HANDLE_VALUE) {
    uint32_t err = pf_get_last_error();
    if (err != PF_ERROR_PIPE_BUSY) {
      drop();
      return fail(sb, ASF_E_TRANSFER, err);
    }
    pd->busy = 1;
    int rc = npipe_busy_retry(path, pd, sb, &h);
    if (rc != 0 || pd->busy) {
      // A retry that failed has left its OS code in the service block, and it is read here before
      // fail overwrites the status. A retry that merely ran out is reported as a busy pipe.
      int secondary = rc != 0 ? (sb ? sb->secondary : 0) : PF_ERROR_PIPE_BUSY;
      drop();
      return fail(sb, ASF_E_CONNECT, static_cast<uint32_t>(secondary));
    }
  }
  d->buffer_size =
      p->options && p->options->buffer_size > 0 ? p->options->buffer_size : NET_DEFAULT_BUFFER_SIZE;
  d->data = pd;
  // The record is attached before the buffers are allocated, so a failure must detach it before it
  // is freed, or close would later work on freed memory.
  if (net_alloc_buffers(d, sb ? sb->association : nullptr, sb) != 0) {
    d->data = nullptr;
    drop();
    pf_pipe_close(h);
    return -1;
  }
  pd->handle = h;
  return 0;
}

// Open parses the address, sets the buffer size and creates the first instance. Rearm only puts
// the state back to listening and relies on what an earlier open stored. Other modes succeed
// without any effect.
int npipe_listen(net_driver_part* d, const net_listen_params* p, int mode, asf_service_block* sb) {
  if (mode != NET_LISTEN_OPEN && mode != NET_LISTEN_REARM) return 0;
  d->flags |= NET_DRV_LISTENER;
  if (!d->data) {
    d->data = new_data();
    if (!d->data) return fail(sb, ASF_E_NOMEM, PF_ERROR_NOT_ENOUGH_MEMORY);
  }
  if (load_ops(d) != 0) return fail(sb, ASF_ST_NO_DRIVER, 0);
  if (mode == NET_LISTEN_OPEN) {
    if (!p || p->peer.kind != NET_PEER_TEXT) return fail(sb, ASF_E_BAD_ADDRESS, 0);
    if (d->ops.parse_address(d, p->peer.text, &d->peer, sb) != 0) return -1;
    d->buffer_size = p->options && p->options->buffer_size > 0 ? p->options->buffer_size
                                                               : NET_DEFAULT_BUFFER_SIZE;
    // The first instance exists as soon as the listen returns, so a client
    // may open the pipe before the first accept.
    if (data_of(d)->handle == PF_INVALID_HANDLE_VALUE) {
      int h = new_instance(d);
      if (h == PF_INVALID_HANDLE_VALUE) return fail(sb, ASF_E_ACCEPT, pf_get_last_error());
      data_of(d)->handle = h;
    }
  }
  data_of(d)->state = NPIPE_LISTENING;
  return 0;
}

// Blocks until a client arrives, then builds the connection in the new association's driver part.
// That association must already have a transport with its operation table filled, since
// set_options is called through it.
int npipe_accept(net_driver_part* d, asf_assoc* new_assoc, net_formatted_address* peer,
                 asf_service_block* sb) {
  npipe_data* ld = data_of(d);
  if (!ld || !asf_assoc_valid(new_assoc) || !new_assoc->transport)
    return fail(sb, ASF_E_ACCEPT, PF_ERROR_INVALID_PARAMETER);
  net_driver_part* nd = &new_assoc->transport->drv;
  ld->state = NPIPE_ACCEPTING;
  // Who may connect is settled by the pipe directory (this user only); the
  // peer's OS identity is there for the user check (npipe_peer_identity).
  int h = ld->handle;
  // The idle instance changes hands here: the listener forgets it, so an error below cannot leave
  // it holding a closed handle. If no replacement could be made last time, one is created now.
  ld->handle = PF_INVALID_HANDLE_VALUE;
  if (h == PF_INVALID_HANDLE_VALUE) h = new_instance(d);
  if (h == PF_INVALID_HANDLE_VALUE) return fail(sb, ASF_E_ACCEPT, pf_get_last_error());
  uint32_t rc = pf_connect_named_pipe(h);
  // The next client finds a free instance at once.
  if (rc == 0 || rc == PF_ERROR_PIPE_CONNECTED) ld->handle = new_instance(d);
  // A client that arrived before the wait is connected all the same.
  if (rc != 0 && rc != PF_ERROR_PIPE_CONNECTED) {
    pf_pipe_close(h);
    return fail(sb, ASF_E_TRANSFER, rc);
  }
  npipe_data* pd = new_data();
  if (!pd) {
    pf_pipe_close(h);
    return fail(sb, ASF_E_NOMEM, PF_ERROR_NOT_ENOUGH_MEMORY);
  }
  nd->flags |= NET_DRV_ACCEPTED;
  nd->flags &= ~static_cast<unsigned>(NET_DRV_LISTENER);
  nd->ops.set_options(nd, h, ld->option_word, sb);
  pd->option_word = ld->option_word;
  nd->data = pd;
  // A copy of the caller's block names the new association, so the buffers are allocated for it
  // and the caller's block keeps its own. Only the status is copied back on failure.
  asf_service_block nsb = sb ? *sb : asf_service_block{};
  nsb.association = new_assoc;
  if (net_alloc_buffers(nd, new_assoc, &nsb) != 0) {
    asf_set_status(sb, nsb.status, nsb.secondary);
    nd->data = nullptr;
    asf_free(ASF_POOL_ASSOC, pd);
    pf_pipe_close(h);
    return -1;
  }
  pd->handle = h;
  if (peer) {
    // Pipes reach this machine only.
    std::string text = std::string("localhost|") + npipe_address_service(&d->peer) + "|" +
                       (d->protocol_name ? d->protocol_name : "ipcnmp");
    peer->kind = NET_ADDR_KIND_NAME;
    snprintf(peer->text, sizeof peer->text, "%s", text.c_str());
  }
  return 0;
}

// A write may take part of the data, so the loop goes on with the rest: of 10000 bytes with 4096
// taken, 5904 remain. The buffer is parked after success and after a write error alike, so the
// caller must not go on using it unless it is marked ASF_BUF_NO_PARK.
int npipe_send(net_driver_part* d, asf_buffer* b, asf_service_block* sb) {
  npipe_data* pd = data_of(d);
  asf_assoc* a = sb ? sb->association : nullptr;
  if (!pd || !b) return fail(sb, ASF_E_NO_BUFFER, 0);
  pd->state = NPIPE_SENDING;
  while (b->length > 0) {
    uint32_t done = 0;
    uint32_t rc = pf_pipe_write(pd->handle, b->data, b->length, &done);
    if (rc != 0) {
      park(a, ASF_BUF_SEND, b);
      return fail(sb, NPIPE_E_WRITE, rc);
    }
    // Holds the count to what was asked, so that the remaining length cannot pass below zero.
    if (done > b->length) done = b->length;
    b->data += done;
    b->length -= done;
  }
  park(a, ASF_BUF_SEND, b);
  return 0;
}

// Reads into the caller's buffer, or takes one from the association when *bp is null. *bp changes
// only on success.
int npipe_receive(net_driver_part* d, asf_buffer** bp, asf_service_block* sb) {
  npipe_data* pd = data_of(d);
  asf_assoc* a = sb ? sb->association : nullptr;
  if (!pd || !bp) return fail(sb, ASF_E_NO_BUFFER, 0);
  pd->state = NPIPE_RECEIVING;
  asf_buffer* b = *bp;
  bool taken = false;
  if (!b) {
    if (asf_buffer_take(a, ASF_BUF_RECV, &b) != 0 || !b) return fail(sb, ASF_E_NO_BUFFER, 0);
    taken = true;
  }
  // At most 4096 bytes, and never more than the buffer holds.
  uint32_t want =
      b->capacity < static_cast<unsigned>(READ_MAX) ? b->capacity : static_cast<unsigned>(READ_MAX);
  uint32_t done = 0;
  // A time-out of 0 or more milliseconds bounds the wait; -1 waits for data.
  int ms = sb ? sb->timeout : -1;
  uint32_t rc =
      ms >= 0 ? pf_pipe_read_timed(pd->handle, b->base, want, &done, static_cast<uint32_t>(ms))
              : pf_pipe_read(pd->handle, b->base, want, &done);
  // A read that succeeds with no bytes is not data: it falls through to the error return below, as
  // a failed read does.
  if (rc == 0 && done > 0) {
    b->data = b->base;
    b->length = done;
    *bp = b;
    return 0;
  }
  // Only a buffer taken here goes back to the list; one the caller brought remains the caller's.
  if (taken) asf_buffer_put(a, ASF_BUF_RECV, b);
  if (rc == PF_ERROR_SEM_TIMEOUT) {
    // Nothing arrived in time: the caller may call again.
    asf_set_status(sb, ASF_ST_WOULD_BLOCK, 0);
    return -1;
  }
  return fail(sb, ASF_E_TRANSFER, rc != 0 ? rc : pf_get_last_error());
}

// A second close finds no record and returns 0 at once.
int npipe_close(net_driver_part* d, unsigned, asf_service_block* sb) {
  npipe_data* pd = data_of(d);
  if (!pd) return 0;
  // After a save the handle is a shared one: closing it leaves the
  // connection to the duplicate that went into the saved record.
  if (pd->handle != PF_INVALID_HANDLE_VALUE) pf_pipe_close(pd->handle);
  pd->handle = PF_INVALID_HANDLE_VALUE;
  d->flags |= NET_DRV_CLOSED;
  net_free_buffers(d, sb);
  d->data = nullptr;
  asf_set_status(sb, 0, 0);
  return 0;
}

// The saved record: the inheritable descriptor of the connection, the
// option word and the driver state, 32-bit words in network order.
int npipe_save(net_driver_part* d, asf_serial_buffer* b, asf_service_block* sb) {
  npipe_data* pd = data_of(d);
  unsigned char* p = asf_serial_reserve(b, NPIPE_SAVE_SIZE, nullptr);
  if (!p || !pd || pd->handle == PF_INVALID_HANDLE_VALUE)
    return fail(sb, NET_ST_HANDOFF_FAILED, PF_ERROR_INVALID_HANDLE);
  int fd = pf_pipe_duplicate(pd->handle);
  if (fd < 0) return fail(sb, NET_ST_HANDOFF_FAILED, pf_get_last_error());
  pd->handed_fd = fd;
  // Layout of the 12 bytes: descriptor at 0, option word at 4, state at 8. Restore reads the same
  // offsets, so the two must change together.
  net_wire::put32(p, static_cast<uint32_t>(fd));
  net_wire::put32(p + 4, static_cast<uint32_t>(pd->option_word));
  net_wire::put32(p + 8, static_cast<uint32_t>(pd->state));
  return 0;
}

int npipe_restore(net_driver_part* d, asf_serial_buffer* b, asf_service_block* sb) {
  unsigned char* p = asf_serial_reserve(b, NPIPE_SAVE_SIZE, nullptr);
  if (!p) return fail(sb, NET_ST_HANDOFF_FAILED, PF_ERROR_INVALID_HANDLE);
  if (load_ops(d) != 0) return fail(sb, ASF_ST_NO_DRIVER, 0);
  // The descriptor number comes from another process's bytes: the adopt
  // takes it only when it is a connected pipe.
  int fd = static_cast<int>(net_wire::get32(p));
  int state = static_cast<int>(net_wire::get32(p + 8));
  // The state is checked as a signed number, so 0xFFFFFFFF reads as -1 and is refused, as is
  // anything above 5. This happens before anything is allocated or adopted.
  if (state < 0 || state > NPIPE_RECEIVING) return fail(sb, NET_ST_HANDOFF_FAILED, 0);
  npipe_data* pd = new_data();
  if (!pd) return fail(sb, ASF_E_NOMEM, PF_ERROR_NOT_ENOUGH_MEMORY);
  // Adoption follows the allocation, so running out of memory leaves the descriptor unadopted.
  // From here on a failure has to close the handle too.
  int h = pf_pipe_adopt(fd);
  if (h == PF_INVALID_HANDLE_VALUE) {
    asf_free(ASF_POOL_ASSOC, pd);
    return fail(sb, NET_ST_HANDOFF_FAILED, pf_get_last_error());
  }
  pd->option_word = static_cast<int>(net_wire::get32(p + 4));
  pd->state = state;
  d->data = pd;
  if (net_alloc_buffers(d, sb ? sb->association : nullptr, sb) != 0) {
    d->data = nullptr;
    asf_free(ASF_POOL_ASSOC, pd);
    pf_pipe_close(h);
    return -1;
  }
  pd->handle = h;
  return 0;
}

int npipe_peer_identity(const net_driver_part* d, pf_pipe_peer* out, asf_service_block* sb) {
  npipe_data* pd = d ? data_of(d) : nullptr;
  if (!pd || pd->handle == PF_INVALID_HANDLE_VALUE || !out)
    return fail(sb, ASF_E_TRANSFER, PF_ERROR_PIPE_NOT_CONNECTED);
  uint32_t rc = pf_pipe_peer_identity(pd->handle, out);
  if (rc != 0) return fail(sb, ASF_E_TRANSFER, rc);
  return 0;
}

// Matched to the slots by position, in the same order as the table in net_npipe_placeholder.cpp.
// load_ops copies it into each driver part.
const net_driver_ops npipe_ops = {
    start_stop, start_stop,    npipe_connect,   npipe_listen,   npipe_accept,
    npipe_send, npipe_receive, no_buffer,       no_take,        npipe_close,
    npipe_save, npipe_restore, no_option,       no_control,     npipe_parse_address,
    nullptr,    zero,          npipe_to_native, no_from_native, set_options,
    no_arm,     zero,
};

}  // extern "C"
