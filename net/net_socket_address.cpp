// Addresses of the socket drivers: the text form host|service|protocol
// parsed into the driver's address record and formatted back, the native
// socket addresses (IPv4 sockaddr, and the 72-byte OSI form), and the
// socket options set on every connection.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/thread_block.h"
#include "net/asf_objects.h"
#include "net/asf_os.h"
#include "net/net_socket_driver.h"
#include "platform/error_codes.h"
#include "platform/host.h"

namespace {

// Turns addresses between three forms: text, the net_address record and the native bytes that the
// socket calls take. Parsing splits the text, resolves host and service and fills the record;
// to_native builds from it what bind and connect need, and from_native and format lead back to
// text. Address, port and selector stay in network order in the record and are swapped where text
// or the OSI form needs host order. Parsers write their output after the last check, so a refused
// address leaves it as it was. The option functions note in d which options took effect.
enum { OSI_NATIVE_SIZE = 72, OSI_FAMILY = 7 };

// Splits a copy of text into host and service at the first '|' after the
// protocol was cut off at the last '|'; false when either '|' is missing.
bool split(const char* text, char* copy, size_t size, char** host, char** service) {
  // strncpy adds no terminator when the text fills the copy, so the last byte is set by hand.
  strncpy(copy, text, size - 1);
  copy[size - 1] = '\0';
  // For "hosta|80|soctcp" the first cut leaves "hosta|80" and the second gives "hosta" and "80".
  // Both results point into copy, which has to outlive them.
  char* last = strrchr(copy, '|');
  if (!last) return false;
  *last = '\0';
  char* first = strchr(copy, '|');
  if (!first) return false;
  *first = '\0';
  *host = copy;
  *service = first + 1;
  return true;
}

// Empty text is not a number here, so callers handle an empty service separately.
bool all_digits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (!isdigit(static_cast<unsigned char>(*s))) return false;
  return true;
}

// Chooses between a numeric address and a name look-up; "1.2.3" passes, and pf_inet_addr judges
// whether it is valid.
bool digits_and_dots(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (!isdigit(static_cast<unsigned char>(*s)) && *s != '.') return false;
  return true;
}

void set_text(asf_service_block* sb, const char* text) {
  if (!sb) return;
  strncpy(sb->text, text, ASF_TEXT_SIZE - 1);
  sb->text[ASF_TEXT_SIZE - 1] = '\0';
}

// The name of an IPv4 address (network order) by a reverse look-up.
bool reverse_name(uint32_t addr, char* name, size_t size) {
  asf_host_record hr;
  if (asf_gethostbyaddr(reinterpret_cast<const char*>(&addr), 4, 2, &hr) != 0) return false;
  strncpy(name, hr.name, size - 1);
  name[size - 1] = '\0';
  // An empty name counts as a failure, so that soc_format_tcp falls back to the hex form.
  return name[0] != '\0';
}

int fail(asf_service_block* sb, int status) {
  asf_set_status(sb, status, nt_errno_get());
  return -1;
}

}  // namespace

extern "C" {

int soc_parse_tcp(net_driver_part* d, const char* text, net_address* out, asf_service_block* sb) {
  if (!text || !out) return fail(sb, ASF_E_BAD_ADDRESS);
  char copy[NET_ADDRESS_TEXT_MAX + 1];
  char *host, *service;
  if (!split(text, copy, sizeof copy, &host, &service)) return fail(sb, ASF_E_BAD_ADDRESS);
  uint16_t port_n = 0;  // network order
  // No service means port 0, for which bind picks a free port on a listener.
  if (!*service) {
    port_n = 0;
  } else if (all_digits(service)) {
    // A port is 16 bits; a larger number names no port.
    if (strlen(service) > 5) return fail(sb, ASF_E_BAD_ADDRESS);
    // At most five digits reach strtoul, so it cannot overflow, but 70000 still gets this far and
    // is refused by the range test.
    unsigned long v = strtoul(service, nullptr, 10);
    if (v > 65535) return fail(sb, ASF_E_BAD_ADDRESS);
    port_n = pf_htons(static_cast<uint16_t>(v));
  } else {
    asf_serv_record sr;
    if (asf_getservbyname(service, "tcp", &sr) != 0) {
      set_text(sb, service);
      return fail(sb, ASF_E_SERVICE_UNKNOWN);
    }
    // The service record already holds the port in network order, so it is not swapped as the
    // numeric port is.
    port_n = static_cast<uint16_t>(sr.port);
  }
  uint32_t addr_n = 0;
  bool listener = d && (d->flags & NET_DRV_LISTENER);
  // For a listener a leading '*' means every local interface, whatever follows it. A connecting
  // side has no such meaning for it, so the '*' is skipped and the rest is resolved as a host.
  if (host[0] == '*' && listener) {
    addr_n = pf_htonl(PF_INADDR_ANY);
  } else {
    if (host[0] == '*') ++host;
    if (digits_and_dots(host)) {
      addr_n = pf_inet_addr(host);
      // Text that is not a dotted address names no host.
      if (addr_n == PF_INADDR_NONE && strcmp(host, "255.255.255.255") != 0) {
        set_text(sb, host);
        return fail(sb, ASF_E_HOST_UNKNOWN);
      }
    } else {
      asf_host_record hr;
      // The record has room for a 4-byte address, so a look-up that yields another length is
      // refused.
      if (asf_gethostbyname(host, &hr) != 0 || hr.length != 4) {
        set_text(sb, host);
        return fail(sb, ASF_E_HOST_UNKNOWN);
      }
      memcpy(&addr_n, hr.addr, 4);
    }
  }
  memset(out, 0, sizeof *out);
  out->u.tcp.addr = addr_n;
  out->u.tcp.port = port_n;
  return 0;
}

// The host is taken as written, with no look-up, and an empty service gives selector 0.
int soc_parse_osi(net_driver_part*, const char* text, net_address* out, asf_service_block* sb) {
  if (!text || !out) return fail(sb, ASF_E_BAD_ADDRESS);
  char copy[NET_ADDRESS_TEXT_MAX + 1];
  char *host, *service;
  if (!split(text, copy, sizeof copy, &host, &service)) return fail(sb, ASF_E_BAD_ADDRESS);
  // The record holds a host name of at most 31 bytes and a 16-bit selector.
  if (strlen(host) >= NET_OSI_HOST_SIZE) return fail(sb, ASF_E_BAD_ADDRESS);
  unsigned long sel = 0;
  if (*service) {
    if (!all_digits(service) || strlen(service) > 5) return fail(sb, ASF_E_BAD_ADDRESS);
    sel = strtoul(service, nullptr, 10);
    if (sel > 65535) return fail(sb, ASF_E_BAD_ADDRESS);
  }
  memset(out, 0, sizeof *out);
  // The terminator is not copied; it comes from the zeroed record and the length check above.
  memcpy(out->u.osi.host, host, strlen(host));
  out->u.osi.selector = pf_htons(static_cast<uint16_t>(sel));
  return 0;
}

int soc_format_tcp(net_driver_part* d, const net_address* a, net_formatted_address* out,
                   asf_service_block* sb) {
  if (!a || !out) return fail(sb, ASF_E_BAD_ARGUMENT);
  char host[256];
  int kind = NET_ADDR_KIND_NAME;
  uint32_t addr_h = pf_ntohl(a->u.tcp.addr);
  // The first branch that fits fills host: loopback, wildcard, this machine's own name when peer
  // and local address are equal, then the reverse look-up. The own-name branch has an empty body
  // because asf_gethostname has already written host inside the condition.
  if (addr_h == 0x7f000001u) {
    strcpy(host, "localhost");
  } else if (addr_h == PF_INADDR_ANY) {
    strcpy(host, "WILDCARD");
  } else if (d && a->u.tcp.addr == d->peer.u.tcp.addr && a->u.tcp.addr == d->local.u.tcp.addr &&
             asf_gethostname(host, sizeof host) == 0) {
  } else if (!reverse_name(a->u.tcp.addr, host, sizeof host)) {
    snprintf(host, sizeof host, "%x", addr_h);
    kind = NET_ADDR_KIND_HEX;
  }
  out->kind = kind;
  snprintf(out->text, sizeof out->text, "%s|%u|%s", host,
           static_cast<unsigned>(pf_ntohs(static_cast<uint16_t>(a->u.tcp.port))),
           d && d->protocol_name ? d->protocol_name : "");
  return 0;
}

int soc_format_osi(net_driver_part* d, const net_address* a, net_formatted_address* out,
                   asf_service_block* sb) {
  if (!a || !out) return fail(sb, ASF_E_BAD_ARGUMENT);
  // The record's host field may be full with no terminator, so the copy is one byte longer and
  // ended by hand.
  char host[NET_OSI_HOST_SIZE + 1];
  memcpy(host, a->u.osi.host, NET_OSI_HOST_SIZE);
  host[NET_OSI_HOST_SIZE] = '\0';
  out->kind = NET_ADDR_KIND_NAME;
  snprintf(out->text, sizeof out->text, "%s|%u|%s", host,
           static_cast<unsigned>(pf_ntohs(a->u.osi.selector)),
           d && d->protocol_name ? d->protocol_name : "");
  return 0;
}

// On entry *len is the room in native, on return the size used. Address and port are copied
// unswapped because both forms hold them in network order.
int soc_to_native_tcp(net_driver_part*, const net_address* a, void* native, int* len,
                      asf_service_block* sb) {
  if (!a || !native || !len || *len < static_cast<int>(sizeof(pf_sockaddr_in)))
    return fail(sb, ASF_E_BAD_ARGUMENT);
  pf_sockaddr_in sin;
  memset(&sin, 0, sizeof sin);
  sin.sin_family = PF_AF_INET;
  sin.sin_addr = a->u.tcp.addr;
  sin.sin_port = static_cast<uint16_t>(a->u.tcp.port);
  memcpy(native, &sin, sizeof sin);
  *len = static_cast<int>(sizeof sin);
  return 0;
}

int soc_from_native_tcp(net_driver_part*, const void* native, int len, net_address* a,
                        asf_service_block* sb) {
  if (!a || !native || len < static_cast<int>(sizeof(pf_sockaddr_in)))
    return fail(sb, ASF_E_BAD_ARGUMENT);
  pf_sockaddr_in sin;
  memcpy(&sin, native, sizeof sin);
  memset(a, 0, sizeof *a);
  a->u.tcp.addr = sin.sin_addr;
  a->u.tcp.port = sin.sin_port;
  return 0;
}

int soc_to_native_osi(net_driver_part*, const net_address* a, void* native, int* len,
                      asf_service_block* sb) {
  if (!a || !native || !len || *len < OSI_NATIVE_SIZE) return fail(sb, ASF_E_BAD_ARGUMENT);
  unsigned char* p = static_cast<unsigned char*>(native);
  memset(p, 0, OSI_NATIVE_SIZE);
  size_t hl = strnlen(a->u.osi.host, NET_OSI_HOST_SIZE);
  // Five 16-bit fields take the first 10 bytes and the host follows. The third field is the host
  // length plus 2, so the host "ALPHA" gives 7, and soc_from_native_osi subtracts the same 2.
  uint16_t fields[5] = {OSI_FAMILY, 0, static_cast<uint16_t>(hl + 2), 2,
                        pf_ntohs(a->u.osi.selector)};
  memcpy(p, fields, sizeof fields);  // host byte order, as the form asks
  memcpy(p + 10, a->u.osi.host, hl);
  *len = OSI_NATIVE_SIZE;
  return 0;
}

int soc_from_native_osi(net_driver_part*, const void* native, int len, net_address* a,
                        asf_service_block* sb) {
  if (!a || !native || len < OSI_NATIVE_SIZE) return fail(sb, ASF_E_BAD_ARGUMENT);
  const unsigned char* p = static_cast<const unsigned char*>(native);
  uint16_t fields[5];
  memcpy(fields, p, sizeof fields);
  // A length field below 2 has to be refused before the subtraction, which is unsigned and would
  // wrap to a huge length.
  if (fields[0] != OSI_FAMILY || fields[2] < 2) return fail(sb, ASF_E_BAD_ADDRESS);
  size_t hl = fields[2] - 2u;
  // The host must leave a zero byte in the record and must end inside the 72 bytes; a length field
  // of 7 means 5 bytes from offset 10.
  if (hl >= NET_OSI_HOST_SIZE || 10 + hl > OSI_NATIVE_SIZE) return fail(sb, ASF_E_BAD_ADDRESS);
  memset(a, 0, sizeof *a);
  memcpy(a->u.osi.host, p + 10, hl);
  a->u.osi.selector = pf_htons(fields[4]);
  return 0;
}

// 15 and 13 differ in bit 0x2, the bit set_common tests to turn keep-alive on.
int soc_option_word(int keepalive) { return (keepalive & 1) ? 15 : 13; }

// Flags are set for options the system accepted, but the result reports the linger option alone.
static int set_common(net_driver_part* d, int s, int word) {
  int one = 1;
  soc_x_setsockopt(s, PF_SOL_SOCKET, PF_SO_REUSEADDR, &one, sizeof one);
  if ((word & 0x2) && soc_x_setsockopt(s, PF_SOL_SOCKET, PF_SO_KEEPALIVE, &one, sizeof one) == 0)
    d->option_flags |= NET_SOCKOPT_KEEPALIVE;
  // Linger is on with 60 seconds, so a close may wait that long for unsent data; soc_close
  // replaces it for an abortive close.
  pf_linger lg = {1, 60};
  int rc = soc_x_setsockopt(s, PF_SOL_SOCKET, PF_SO_LINGER, &lg, sizeof lg);
  if (rc == 0) d->option_flags |= NET_SOCKOPT_LINGER;
  return rc;
}

// Refused options do not fail this call; option_flags shows which ones hold. No-delay stops small
// writes from being held back to be joined with later ones.
int soc_set_options_tcp(net_driver_part* d, int handle, int option_word, asf_service_block*) {
  if (!d) return -1;
  set_common(d, handle, option_word);
  int one = 1;
  if (soc_x_setsockopt(handle, PF_IPPROTO_TCP, PF_TCP_NODELAY, &one, sizeof one) == 0)
    d->option_flags |= NET_SOCKOPT_NODELAY;
  return 0;
}

// Unlike the TCP form, this one fails when the linger option is refused.
int soc_set_options_osi(net_driver_part* d, int handle, int option_word, asf_service_block*) {
  if (!d) return -1;
  return set_common(d, handle, option_word) == 0 ? 0 : -1;
}

}  // extern "C"
