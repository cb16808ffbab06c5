// Feeds arbitrary address texts "host|service|protocol" (as server entries
// and listen requests hold them) to the protocol look-up and to both socket
// drivers' parsers, and formats what they accept.  Host and service look-ups
// are answered in memory, so nothing reaches the network.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "net/net_socket_driver.h"
#include "net/net_transport.h"
#include "platform/error_codes.h"
#include "platform/lookup.h"

namespace {

// Names of up to 8 characters resolve to 10.0.0.<length>; longer ones are unknown.
int fake_host(const char* name, pf_host_result* out) {
  size_t n = strlen(name);
  if (n == 0 || n > 8) return PF_WSAHOST_NOT_FOUND;
  memset(out, 0, sizeof *out);
  strncpy(out->name, name, sizeof out->name - 1);
  out->addrtype = 2;
  out->length = 4;
  out->count = 1;
  const unsigned char a[4] = {10, 0, 0, static_cast<unsigned char>(n)};
  memcpy(out->addrs[0], a, 4);
  return 0;
}

int fake_addr(const void*, int, int, pf_host_result*) { return PF_WSAHOST_NOT_FOUND; }

int fake_serv(const char* name, const char*, pf_serv_result* out) {
  if (strcmp(name, "qmsqlsvc") != 0) return PF_WSANO_DATA;
  memset(out, 0, sizeof *out);
  out->port = 1526;
  return 0;
}

int fake_host_name(char* buf, size_t size) {
  strncpy(buf, "fuzzhost", size);
  return 0;
}

void parse_with(int protocol_id, const char* name, const std::string& text) {
  net_driver_part d;
  memset(&d, 0, sizeof d);
  d.protocol_id = protocol_id;
  d.protocol_name = name;
  if (net_load_driver_ops(&d) != 0) return;
  asf_service_block sb;
  memset(&sb, 0, sizeof sb);
  net_address a;
  memset(&a, 0, sizeof a);
  if (d.ops.parse_address(&d, text.c_str(), &a, &sb) != 0) return;
  net_formatted_address f;
  d.ops.format_address(&d, &a, &f, &sb);
  unsigned char native[128];
  int len = sizeof native;
  if (d.ops.to_native(&d, &a, native, &len, &sb) == 0) {
    net_address back;
    d.ops.from_native(&d, native, len, &back, &sb);
  }
}

void use_memory_lookups() {
  static bool done = false;
  if (done) return;
  static pf_lookup_hooks hooks{};
  hooks.host_name = fake_host_name;
  hooks.host_by_name = fake_host;
  hooks.host_by_addr = fake_addr;
  hooks.serv_by_name = fake_serv;
  pf_set_lookup_hooks(&hooks);
  done = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  use_memory_lookups();
  std::string text(reinterpret_cast<const char*>(data), size);
  net_find_protocol(text.c_str());
  parse_with(NET_PROTO_SOCTCP, "soctcp", text);
  parse_with(NET_PROTO_SOCOSI, "socosi", text);
  return 0;
}
