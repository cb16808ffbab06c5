// The socket drivers' operations: start-up, connect (with a bounded wait
// for a connect in progress), listen, accept, send and receive of the
// session layer's buffers with the service block's time-out, the urgent
// byte, close, and save and restore of a live connection.
#include "net/net_socket_driver.h"

#include <string.h>

#include "base/thread_block.h"
#include "net/asf_objects.h"
#include "oslib/nt_signal.h"
#include "platform/error_codes.h"
#include "platform/host.h"
#include "platform/last_error.h"

namespace {

// Runs connections over Windows Sockets for TCP and OSI with one set of functions; the address
// forms and options that differ are reached through the operation table copied into d. Connect and
// accept end alike: options are set, a soc_data block with the socket is attached to d and the
// buffers are allocated, while a listener has just the socket. Send and receive take the socket
// from that block and move buffers through the association's slots. Errors travel in the OS error
// cell, which is cleared before most socket calls and must be read or kept before clean-up calls
// can change it.
enum {
  OSI_FAMILY = 7,
  OSI_PROTOCOL = 29,
  OSI_NATIVE_SIZE = 72,
  CONNECT_WAIT_MIN_MS = 20000,
  LISTEN_BACKLOG = 512
};

bool is_osi(const net_driver_part* d) { return d->protocol_id == NET_PROTO_SOCOSI; }

// Reports the error cell as it is at this moment, so clean-up before it has to preserve the cell.
int fail(asf_service_block* sb, int status) {
  asf_set_status(sb, status, nt_errno_get());
  return -1;
}

// Null until a socket has been attached or a listener set up, and null again after soc_close.
soc_data* data_of(net_driver_part* d) { return static_cast<soc_data*>(d->data); }

int make_socket(net_driver_part* d) {
  // Socket errors without a table row leave the cell alone; clearing it keeps an old number from
  // being reported for this call.
  nt_errno_set(0);
  return is_osi(d) ? soc_x_socket(OSI_FAMILY, PF_SOCK_SEQPACKET, OSI_PROTOCOL)
                   : soc_x_socket(PF_AF_INET, PF_SOCK_STREAM, 0);
}

// Callers close the socket and then call fail, which must still report the first error and not one
// from the close.
void close_quietly(int s) {
  int keep = nt_errno_get();
  soc_x_closesocket(s);
  nt_errno_set(keep);
}

// Gives d its data block for the open socket s; on failure closes s.
int attach_socket(net_driver_part* d, int s, int option_word, asf_service_block* sb) {
  // From this call on the socket belongs to d, or is already closed on failure, so callers simply
  // return.
  soc_data* sd = static_cast<soc_data*>(asf_alloc(ASF_POOL_ASSOC, sizeof(soc_data)));
  if (!sd) {
    close_quietly(s);
    asf_set_status(sb, ASF_E_NOMEM, PF_ENOMEM);
    return -1;
  }
  sd->socket = s;
  sd->option_word = option_word;
  d->data = sd;
  return 0;
}

// Undoes attach_socket: frees d's data block and closes s.
void detach_socket(net_driver_part* d, int s) {
  asf_free(ASF_POOL_ASSOC, d->data);
  d->data = nullptr;
  close_quietly(s);
}

// Binds s to the native form of a; OSI steps its selector while the address
// is in use.
int bind_to(net_driver_part* d, int s, net_address* a, asf_service_block* sb) {
  // Sized for the larger OSI form and aligned so that it can be passed as a socket address.
  alignas(8) unsigned char native[OSI_NATIVE_SIZE];
  // 65536 tries cover each 16-bit selector once.
  for (int tries = 0; tries < 65536; ++tries) {
    int len = sizeof native;
    // Built again in each round, because the selector may have changed since the last one.
    if (d->ops.to_native(d, a, native, &len, sb) != 0) return -1;
    nt_errno_set(0);
    if (soc_x_bind(s, native, len) == 0) return 0;
    // TCP gives up at its first failure, since the caller asked for that port or for any free one.
    if (!is_osi(d) || nt_errno_get() != PF_EADDRINUSE) return -1;
    // The cast wraps 65535 to 0. The step is made in a itself, so the caller's address shows the
    // selector that was finally bound.
    a->u.osi.selector = pf_htons(static_cast<uint16_t>(pf_ntohs(a->u.osi.selector) + 1));
  }
  return -1;
}

int set_blocking(int s, bool blocking) {
  // A nonzero value turns non-blocking mode on.
  unsigned v = blocking ? 0u : 1u;
  return soc_x_ioctl(s, PF_FIONBIO, &v);
}

// Whether a waiting time-out was asked for: 0 or more ms.  Zero puts the
// socket into non-blocking mode so the call reports "would block" at once.
int prepare_timeout(net_driver_part* d, soc_data* sd, asf_service_block* sb) {
  // Without a service block the time-out is -1, which means block until done. NET_DRV_ZERO_TIMEOUT
  // remembers the socket's mode, so the mode is switched just when it changes. A positive time-out
  // leaves the mode as it is.
  int ms = sb ? sb->timeout : -1;
  if (ms >= 0) {
    if (ms == 0 && !(d->flags & NET_DRV_ZERO_TIMEOUT)) {
      d->flags |= NET_DRV_ZERO_TIMEOUT;
      set_blocking(sd->socket, false);
    }
  } else if (d->flags & NET_DRV_ZERO_TIMEOUT) {
    d->flags &= ~static_cast<unsigned>(NET_DRV_ZERO_TIMEOUT);
    set_blocking(sd->socket, true);
  }
  return ms;
}

// Parks a buffer back in its slot (a send slot empties it); a buffer that
// never left its slot is emptied in place.
void park(asf_assoc* a, int flags, asf_buffer* b) {
  if (!b || b->flags == ASF_BUF_NO_PARK) return;
  asf_buffer* held = nullptr;
  // The peek looks into the slot without emptying it; if b is already there, a second put is
  // avoided.
  if (asf_buffer_take(a, flags | ASF_BUF_PEEK, &held) == 0 && held == b) {
    if (flags & ASF_BUF_SEND) asf_buffer_reset(b);
    return;
  }
  asf_buffer_put(a, flags, b);
}

// Fills operation slots that need no work here and reports success.
int noop(net_driver_part*, void*, asf_service_block*) { return 0; }

int get_option(net_driver_part* d, net_option* o, asf_service_block* sb) {
  if (!o || !d->data) return fail(sb, ASF_E_BAD_ARGUMENT);
  // Both value slots receive the same socket handle.
  o->value[0] = o->value[1] = data_of(d)->socket;
  return 0;
}

// ---- urgent data ---------------------------------------------------------------
struct urgent_state {
  asf_assoc* assoc;
  net_driver_part* drv;
};
// A signal handler gets only a number, so it finds its connection here. There is one entry per
// protocol and thread, and arming another connection replaces the earlier one.
thread_local urgent_state t_urgent[2];  // 0 TCP, 1 OSI

int urgent_read(int kind) {
  urgent_state& st = t_urgent[kind];
  // The stored pointers are borrowed and may be stale, so the association is checked before
  // anything is read through them.
  if (!asf_assoc_valid(st.assoc) || !st.drv || !st.drv->data) return -1;
  asf_buffer* b = nullptr;
  // The buffer is now out of its slot, so the paths after this point have to put it back.
  if (asf_buffer_take(st.assoc, ASF_BUF_RECV | ASF_BUF_EXPEDITED, &b) != 0) return -1;
  int s = data_of(st.drv)->socket;
  // Limits the data thrown away to 1024 pieces of at most 512 bytes, 524288 bytes in all.
  for (int rounds = 0; rounds < 1024; ++rounds) {
    nt_errno_set(0);
    int n = soc_x_recv(s, b->base, 1, PF_MSG_OOB);
    if (n == 1) {
      b->data = b->base;
      b->length = 1;
      asf_buffer_put(st.assoc, ASF_BUF_RECV | ASF_BUF_EXPEDITED, b);
      return 0;
    }
    if (n != PF_SOCKET_ERROR || nt_errno_get() != PF_EWOULDBLOCK) break;
    // The urgent byte is behind ordinary data: drop that data and try again.
    unsigned char junk[512];
    unsigned cap = st.drv->buffer_size > 0 ? static_cast<unsigned>(st.drv->buffer_size) : 512u;
    if (cap > sizeof junk) cap = sizeof junk;
    // A closed or failing connection ends the search, since no urgent byte can be reached then.
    if (soc_x_recv(s, junk, static_cast<int>(cap), 0) <= 0) break;
  }
  b->length = 1;
  asf_buffer_put(st.assoc, ASF_BUF_RECV | ASF_BUF_EXPEDITED, b);
  return -1;
}

void urgent_signal_tcp(int);
void urgent_signal_osi(int);
void urgent_signal_tcp(int) {
  // The handler is installed again before the read, so that a signal raised meanwhile still
  // arrives here.
  nt_signal(NT_SIG_URGENT, urgent_signal_tcp);
  urgent_read(0);
}
void urgent_signal_osi(int) {
  nt_signal(NT_SIG_URGENT, urgent_signal_osi);
  urgent_read(1);
}

}  // namespace

extern "C" {

// Called directly rather than by a signal, it installs the handler and also reads at once,
// returning the result of that read.
int soc_urgent_handler_tcp(void) {
  nt_signal(NT_SIG_URGENT, urgent_signal_tcp);
  return urgent_read(0);
}
int soc_urgent_handler_osi(void) {
  nt_signal(NT_SIG_URGENT, urgent_signal_osi);
  return urgent_read(1);
}

int soc_arm_urgent(net_driver_part* d, asf_assoc* a, asf_service_block*) {
  if (!d) return -1;
  int kind = is_osi(d) ? 1 : 0;
  // The target is stored before the handler is installed, so that a signal right afterwards
  // already finds it.
  t_urgent[kind].assoc = a;
  t_urgent[kind].drv = d;
  nt_signal(NT_SIG_URGENT, kind ? urgent_signal_osi : urgent_signal_tcp);
  // Nothing on this system delivers an urgent-data notice to a thread: the
  // handler runs when slot 16 is raised, so the connection is not "armed".
  return -1;
}

int soc_init(asf_service_block* sb, const net_init_params*, int, const char*) {
  pf_wsadata wd;
  // Windows counts start-ups, and each successful one needs its own clean-up in soc_terminate. The
  // error comes as the return value, because the last-error call cannot be relied on before
  // start-up has succeeded.
  int rc = pf_wsa_startup(PF_WINSOCK_VERSION, &wd);
  if (rc != 0) {
    asf_set_status(sb, ASF_E_TRANSFER, rc);
    return -1;
  }
  if (wd.version != PF_WINSOCK_VERSION) {
    // The start-up itself succeeded, so it has to be undone before the version is refused.
    pf_wsa_cleanup();
    asf_set_status(sb, ASF_E_TRANSFER, PF_WSAVERNOTSUPPORTED);
    return -1;
  }
  return 0;
}

int soc_terminate(asf_service_block* sb, const net_init_params*, int, const char*) {
  if (pf_wsa_cleanup() != 0) {
    asf_set_status(sb, ASF_E_TRANSFER, pf_wsa_get_last_error());
    return -1;
  }
  return 0;
}

int soc_connect(net_driver_part* d, const net_connect_params* p, asf_service_block* sb) {
  // The flag stays set after the connect has finished; soc_send_urgent sends nothing on a driver
  // part without it.
  d->flags |= NET_DRV_CONNECTING;
  // Must come before the first use of d->ops, which follows with the address parser.
  if (net_load_driver_ops(d) != 0) {
    asf_set_status(sb, ASF_ST_NO_DRIVER, 0);
    return -1;
  }
  if (!p || p->peer.kind != NET_PEER_TEXT) return fail(sb, ASF_E_BAD_ADDRESS);
  // The address is checked before a socket exists, so these early failures have nothing to close.
  if (d->ops.parse_address(d, p->peer.text, &d->peer, sb) != 0) return -1;
  d->buffer_size =
      p->options && p->options->buffer_size > 0 ? p->options->buffer_size : NET_DEFAULT_BUFFER_SIZE;
  int s = make_socket(d);
  if (s == PF_INVALID_SOCKET) return fail(sb, ASF_E_SOCKET);

  net_address local;
  // For TCP an all-zero local address means any interface and a port chosen by the system.
  memset(&local, 0, sizeof local);
  // OSI has no such wildcard here: the computer name is the local host, and bind_to starts at
  // selector 0 and steps up to a free one.
  if (is_osi(d)) {
    char name[PF_MAX_COMPUTERNAME_LENGTH + 2];
    uint32_t size = sizeof name;
    int rc = pf_get_computer_name(name, &size);
    if (rc != 0) {
      close_quietly(s);
      asf_set_status(sb, ASF_E_TRANSFER, rc);
      return -1;
    }
    strncpy(local.u.osi.host, name, NET_OSI_HOST_SIZE - 1);
  }
  if (bind_to(d, s, &local, sb) != 0) {
    close_quietly(s);
    return fail(sb, ASF_E_BIND);
  }
  alignas(8) unsigned char native[OSI_NATIVE_SIZE];
  int len = sizeof native;
  if (!is_osi(d)) {
    pf_sockaddr_in bound;
    int blen = sizeof bound;
    // The system chose the TCP port during the bind, so it has to be asked for; if that fails the
    // connect goes on. For OSI bind_to has already written the selector into local.
    if (pf_getsockname(s, &bound, &blen) == 0) d->ops.from_native(d, &bound, blen, &d->local, sb);
  } else {
    d->local = local;
  }
  if (d->ops.to_native(d, &d->peer, native, &len, sb) != 0) {
    close_quietly(s);
    return -1;
  }
  // The connect runs without blocking so that a peer that does not answer
  // is given up after a bounded wait.
  set_blocking(s, false);
  nt_errno_set(0);
  if (soc_x_connect(s, reinterpret_cast<const pf_sockaddr_in*>(native), len) != 0) {
    // In progress is the normal answer for a non-blocking connect; any other error is final.
    if (nt_errno_get() != PF_EINPROGRESS) {
      close_quietly(s);
      return fail(sb, ASF_E_CONNECT);
    }
    // The service block can lengthen the wait but not shorten it below 20 seconds: a time-out of
    // 5000 still waits 20000 ms, while 45000 waits 45 s.
    int wait_ms = sb && sb->timeout > CONNECT_WAIT_MIN_MS ? sb->timeout : CONNECT_WAIT_MIN_MS;
    pf_sockaddr_in peer;
    int plen = sizeof peer;
    // Being writable does not prove a connection, so the peer's name is asked for as well, which
    // works only on a connected socket.
    bool ok = soc_wait(s, 0, wait_ms, SOC_WAIT_WRITE) == 0 && pf_getpeername(s, &peer, &plen) == 0;
    if (!ok) {
      int err = 0, elen = sizeof err;
      // The reason for a failed connect is kept on the socket. One without a row in the connect
      // table is reported as refused, and no stored reason at all as a time-out.
      if (pf_getsockopt(s, PF_SOL_SOCKET, PF_SO_ERROR, &err, &elen) == 0 && err != 0) {
        int n = soc_map_error(SOC_CALL_CONNECT, err);
        nt_errno_set(n ? n : PF_ECONNREFUSED);
      } else {
        nt_errno_set(PF_ETIMEDOUT);
      }
      close_quietly(s);
      return fail(sb, ASF_E_CONNECT);
    }
  }
  // Later sends and receives without a time-out expect a blocking socket.
  set_blocking(s, true);
  // Keep-alive is on unless the options say otherwise.
  int keepalive = p->options ? p->options->keepalive : 1;
  int word = soc_option_word(keepalive);
  d->ops.set_options(d, s, word, sb);
  // A failure here has already closed s; after it detach_socket does so along with freeing the
  // block.
  if (attach_socket(d, s, word, sb) != 0) return -1;
  if (net_alloc_buffers(d, sb ? sb->association : nullptr, sb) != 0) {
    detach_socket(d, s);
    return -1;
  }
  return 0;
}

int soc_listen(net_driver_part* d, const net_listen_params* p, int mode, asf_service_block* sb) {
  // Other modes need no work and count as success.
  if (mode != NET_LISTEN_OPEN && mode != NET_LISTEN_REARM) return 0;
  d->flags |= NET_DRV_LISTENER;
  if (!d->data) {
    d->data = asf_alloc(ASF_POOL_ASSOC, sizeof(soc_data));
    if (!d->data) {
      asf_set_status(sb, ASF_E_NOMEM, PF_ENOMEM);
      return -1;
    }
    // Marks the new block as having no socket yet, which the re-arm test below and soc_close both
    // rely on.
    data_of(d)->socket = PF_INVALID_SOCKET;
  }
  if (net_load_driver_ops(d) != 0) {
    asf_set_status(sb, ASF_ST_NO_DRIVER, 0);
    return -1;
  }
  soc_data* sd = data_of(d);
  // A listener whose socket is still open has nothing to re-arm.
  if (mode == NET_LISTEN_REARM && sd->socket != PF_INVALID_SOCKET) return 0;
  // A re-arm skips this step and uses the address and buffer size stored by the earlier open, so p
  // may be null then.
  if (mode == NET_LISTEN_OPEN) {
    if (!p || p->peer.kind != NET_PEER_TEXT) return fail(sb, ASF_E_BAD_ADDRESS);
    if (d->ops.parse_address(d, p->peer.text, &d->peer, sb) != 0) return -1;
    d->buffer_size = p->options && p->options->buffer_size > 0 ? p->options->buffer_size
                                                               : NET_DEFAULT_BUFFER_SIZE;
  }
  int s = make_socket(d);
  if (s == PF_INVALID_SOCKET) return fail(sb, ASF_E_SOCKET);
  int word = soc_option_word(p && p->options ? p->options->keepalive : 1);
  // Options come before the bind because address reuse has an effect only if it is set by then.
  d->ops.set_options(d, s, word, sb);
  // For a listener d->peer holds its own address, the one to listen on.
  if (bind_to(d, s, &d->peer, sb) != 0) {
    close_quietly(s);
    return fail(sb, ASF_E_BIND);
  }
  nt_errno_set(0);
  if (soc_x_listen(s, LISTEN_BACKLOG) != 0) {
    close_quietly(s);
    return fail(sb, ASF_E_BIND);
  }
  // A port of 0 was given a free one: the record says which.
  if (!is_osi(d)) {
    pf_sockaddr_in bound;
    int blen = sizeof bound;
    if (pf_getsockname(s, &bound, &blen) == 0) {
      // from_native overwrites the whole record. The parsed address is kept and only the port
      // taken over, so a later re-arm binds the same port again.
      uint32_t addr = d->peer.u.tcp.addr;
      d->ops.from_native(d, &bound, blen, &d->peer, sb);
      d->peer.u.tcp.addr = addr;
    }
  }
  // Stored after every step has succeeded, so a failed attempt leaves the block's socket as it
  // was.
  sd->socket = s;
  sd->option_word = word;
  return 0;
}

int soc_accept(net_driver_part* d, asf_assoc* new_assoc, net_formatted_address* peer,
               asf_service_block* sb) {
  if (!d->data || !asf_assoc_valid(new_assoc) || !new_assoc->transport)
    return fail(sb, ASF_E_ACCEPT);
  // The new connection has its own driver part; its operation table must be loaded already,
  // because set_options is called through it.
  net_driver_part* nd = &new_assoc->transport->drv;
  alignas(8) unsigned char native[OSI_NATIVE_SIZE];
  int len = sizeof native;
  nt_errno_set(0);
  int s = soc_x_accept(data_of(d)->socket, reinterpret_cast<pf_sockaddr_in*>(native), &len);
  if (s == PF_INVALID_SOCKET) return fail(sb, ASF_E_ACCEPT);
  if (d->ops.from_native(nd, native, len, &nd->local, sb) != 0) {
    close_quietly(s);
    return -1;
  }
  // The address is formatted even if the caller does not want it, and a failure there refuses the
  // connection.
  net_formatted_address scratch;
  if (d->ops.format_address(nd, &nd->local, peer ? peer : &scratch, sb) != 0) {
    close_quietly(s);
    return -1;
  }
  nd->flags |= NET_DRV_ACCEPTED;
  // Without this a part carrying the listener bit would have a '*' host parsed as the wildcard.
  nd->flags &= ~static_cast<unsigned>(NET_DRV_LISTENER);
  // The accepted socket gets the same option word as the listener's.
  int word = data_of(d)->option_word;
  nd->ops.set_options(nd, s, word, sb);
  if (attach_socket(nd, s, word, sb) != 0) return -1;
  // Buffers have to go to the new association, so a copy of the block names it and the caller's
  // block keeps its own. Status is copied back by hand on failure. sb must not be null here.
  asf_service_block nsb = *sb;
  nsb.association = new_assoc;
  if (net_alloc_buffers(nd, new_assoc, &nsb) != 0) {
    asf_set_status(sb, nsb.status, nsb.secondary);
    detach_socket(nd, s);
    return -1;
  }
  return 0;
}

int soc_send(net_driver_part* d, asf_buffer* b, asf_service_block* sb) {
  soc_data* sd = data_of(d);
  asf_assoc* a = sb ? sb->association : nullptr;
  if (!sd || !b) return fail(sb, ASF_E_NO_BUFFER);
  int ms = prepare_timeout(d, sd, sb);
  // A time-out of 0 passes through soc_wait at once; the non-blocking send then reports "would
  // block" itself.
  if (ms >= 0 && soc_wait(sd->socket, 0, ms, SOC_WAIT_WRITE_EXC) != 0) {
    // Not writable in time: the buffer stays as it is, to be sent again.
    asf_set_status(sb, ASF_ST_WOULD_BLOCK, 0);
    return -1;
  }
  // One send may take only part: of 10000 bytes a first result of 4096 leaves 5904. Data and
  // length move along, so after "would block" a repeated call goes on with the unsent rest.
  while (b->length > 0) {
    nt_errno_set(0);
    // The call takes an int length, so larger buffers go out in pieces.
    int chunk = b->length > 0x7fffffffu ? 0x7fffffff : static_cast<int>(b->length);
    int n = soc_x_send(sd->socket, b->data, chunk, 0);
    if (n == PF_SOCKET_ERROR) {
      if (nt_errno_get() == PF_EWOULDBLOCK) {
        asf_set_status(sb, ASF_ST_WOULD_BLOCK, 0);
        return -1;
      }
      // Saved before parking, which might change the error cell.
      int err = nt_errno_get();
      park(a, ASF_BUF_SEND, b);
      asf_set_status(sb, ASF_E_TRANSFER, err);
      return -1;
    }
    b->data += n;
    b->length -= static_cast<unsigned>(n);
  }
  park(a, ASF_BUF_SEND, b);
  return 0;
}

int soc_receive(net_driver_part* d, asf_buffer** bp, asf_service_block* sb) {
  soc_data* sd = data_of(d);
  asf_assoc* a = sb ? sb->association : nullptr;
  if (!sd || !bp) return fail(sb, ASF_E_NO_BUFFER);
  asf_buffer* b = *bp;
  bool taken = false;
  // With no buffer given, one is taken from the receive slot, and the caller gets it through *bp
  // only if data arrives.
  if (!b) {
    if (asf_buffer_take(a, ASF_BUF_RECV, &b) != 0) {
      asf_set_status(sb, ASF_E_NO_BUFFER, 0);
      return -1;
    }
    taken = true;
  }
  auto give_back = [&] {
    // A buffer the caller brought stays with the caller; one taken here returns to its slot.
    if (taken) asf_buffer_put(a, ASF_BUF_RECV, b);
  };
  int ms = prepare_timeout(d, sd, sb);
  if (ms >= 0 && soc_wait(sd->socket, 0, ms, SOC_WAIT_READ_EXC) != 0) {
    give_back();
    asf_set_status(sb, ASF_ST_WOULD_BLOCK, 0);
    return -1;
  }
  nt_errno_set(0);
  int cap = b->capacity > 0x7fffffffu ? 0x7fffffff : static_cast<int>(b->capacity);
  // One call takes whatever has arrived, up to the capacity, so callers cannot expect a whole
  // message.
  int n = soc_x_recv(sd->socket, b->base, cap, 0);
  if (n > 0) {
    b->data = b->base;
    b->length = static_cast<unsigned>(n);
    *bp = b;
    return 0;
  }
  // Read before the buffer is given back, which might change the cell.
  int err = nt_errno_get();
  give_back();
  if (n == 0) {
    b->length = 0;
    // The peer closed in an orderly way: a secondary code of 0 tells this apart from a failed
    // transfer.
    asf_set_status(sb, ASF_E_TRANSFER, 0);
    return -1;
  }
  if (err == PF_EWOULDBLOCK) asf_set_status(sb, ASF_ST_WOULD_BLOCK, 0);
  else asf_set_status(sb, ASF_E_TRANSFER, err);
  return -1;
}

int soc_send_urgent(net_driver_part* d, asf_buffer* b, asf_service_block* sb) {
  // A driver part without the connecting flag counts as success with nothing sent, and its buffer
  // is not touched.
  if (!(d->flags & NET_DRV_CONNECTING)) return 0;
  soc_data* sd = data_of(d);
  asf_assoc* a = sb ? sb->association : nullptr;
  if (!sd || !b) return fail(sb, ASF_E_NO_BUFFER);
  nt_errno_set(0);
  // An empty buffer sends nothing and is not an error.
  int n = b->length ? soc_x_send(sd->socket, b->data, static_cast<int>(b->length), PF_MSG_OOB) : 0;
  int err = nt_errno_get();
  // A buffer already in the expedited send slot must not be parked a second time.
  if (a && a->xsend_slot != b) park(a, ASF_BUF_SEND | ASF_BUF_EXPEDITED, b);
  if (n == PF_SOCKET_ERROR) {
    if (sb) sb->secondary = err;
    return -1;
  }
  return 0;
}

// Does not touch the socket: the buffer was filled earlier by urgent_read and now leaves its slot
// for the caller.
int soc_take_urgent(net_driver_part*, asf_buffer** bp, asf_service_block* sb) {
  asf_assoc* a = sb ? sb->association : nullptr;
  if (!bp || asf_buffer_take(a, ASF_BUF_RECV | ASF_BUF_EXPEDITED, bp) != 0) {
    asf_set_status(sb, ASF_E_NO_URGENT, 0);
    return -1;
  }
  return 0;
}

int soc_close(net_driver_part* d, unsigned flags, asf_service_block* sb) {
  soc_data* sd = data_of(d);
  // A part without a socket block, such as one closed before, still has its buffers released.
  if (!sd) {
    net_free_buffers(d, sb);
    return 0;
  }
  int s = sd->socket;
  if ((flags & NET_CLOSE_ABORT) || flags == NET_CLOSE_LISTENER) {
    // An abortive close returns at once: without a zero linger the close
    // would wait out the connection's linger time against a peer that has
    // stopped reading.
    if (s >= 0 && (flags & NET_CLOSE_ABORT)) {
      // Linger on with zero seconds drops unsent data and resets the connection.
      pf_linger now = {1, 0};
      soc_x_setsockopt(s, PF_SOL_SOCKET, PF_SO_LINGER, &now, sizeof now);
    }
    if (s >= 0) soc_x_closesocket(s);
  } else {
    d->flags |= NET_DRV_CLOSED;
    // After soc_save the handle lives on in the saved copy, so NET_CLOSE_SAVED leaves the socket
    // open; shutting it down would break the restored connection.
    if (!(flags & NET_CLOSE_SAVED) && s > 0) {
      soc_x_shutdown(s, PF_SD_BOTH);
      soc_x_closesocket(s);
    }
  }
  net_free_buffers(d, sb);
  // A second close then takes the short path at the top.
  d->data = nullptr;
  return 0;
}

int soc_save(net_driver_part* d, asf_serial_buffer* b, asf_service_block* sb) {
  // Save and restore must reserve the same size at the same place in the sequence. The bytes hold
  // the socket's handle value, so they are of use only while that handle stays open.
  unsigned char* p = asf_serial_reserve(b, static_cast<int>(sizeof(soc_data)), nullptr);
  if (!p || !d->data) {
    asf_set_status(sb, NET_ST_HANDOFF_FAILED, nt_errno_get());
    return -1;
  }
  memcpy(p, d->data, sizeof(soc_data));
  return 0;
}

int soc_restore(net_driver_part* d, asf_serial_buffer* b, asf_service_block* sb) {
  unsigned char* p = asf_serial_reserve(b, static_cast<int>(sizeof(soc_data)), nullptr);
  if (!p) {
    asf_set_status(sb, NET_ST_HANDOFF_FAILED, nt_errno_get());
    return -1;
  }
  soc_data* sd = static_cast<soc_data*>(asf_alloc(ASF_POOL_ASSOC, sizeof(soc_data)));
  if (!sd) {
    asf_set_status(sb, ASF_E_NOMEM, PF_ENOMEM);
    return -1;
  }
  memcpy(sd, p, sizeof *sd);
  d->data = sd;
  // On failure the block is freed but the socket stays open, unlike in soc_connect, where
  // detach_socket closes it.
  if (net_alloc_buffers(d, sb ? sb->association : nullptr, sb) != 0) {
    asf_free(ASF_POOL_ASSOC, sd);
    d->data = nullptr;
    return -1;
  }
  if (net_load_driver_ops(d) != 0) {
    asf_set_status(sb, ASF_ST_NO_DRIVER, 0);
    return -1;
  }
  // Needs the operations loaded just above. soc_arm_urgent returns -1, so for both socket drivers
  // the armed flag stays clear.
  if (d->ops.arm_urgent(d, sb ? sb->association : nullptr, sb) == 0)
    d->flags |= NET_DRV_URGENT_ARMED;
  return 0;
}

}  // extern "C"

namespace {
int soc_get_option(net_driver_part* d, net_option* o, asf_service_block* sb) {
  return get_option(d, o, sb);
}
}  // namespace

namespace {
// The two socket drivers differ only in their address forms.
constexpr net_driver_ops socket_ops(
    int (*parse)(net_driver_part*, const char*, net_address*, asf_service_block*),
    int (*format)(net_driver_part*, const net_address*, net_formatted_address*, asf_service_block*),
    int (*to_native)(net_driver_part*, const net_address*, void*, int*, asf_service_block*),
    int (*from_native)(net_driver_part*, const void*, int, net_address*, asf_service_block*),
    int (*set_options)(net_driver_part*, int, int, asf_service_block*)) {
  // The values are matched by position, so their order has to follow the members of
  // net_driver_ops; two functions of the same type could be swapped without an error.
  return {soc_init,
          soc_terminate,
          soc_connect,
          soc_listen,
          soc_accept,
          soc_send,
          soc_receive,
          soc_send_urgent,
          soc_take_urgent,
          soc_close,
          soc_save,
          soc_restore,
          soc_get_option,
          noop,
          parse,
          format,
          noop,
          to_native,
          from_native,
          set_options,
          soc_arm_urgent,
          noop};
}
}  // namespace

// net_driver_ops_for hands out this table's address, and net_load_driver_ops copies it into a
// driver part, so it is shared and stays constant.
extern "C" const net_driver_ops soc_tcp_ops = socket_ops(
    soc_parse_tcp, soc_format_tcp, soc_to_native_tcp, soc_from_native_tcp, soc_set_options_tcp);

// Differs from the TCP table in five entries: parse, format, the two native conversions and the
// option setter.
extern "C" const net_driver_ops soc_osi_ops = socket_ops(
    soc_parse_osi, soc_format_osi, soc_to_native_osi, soc_from_native_osi, soc_set_options_osi);
