// Machine names of the OS layer.  The DNS domain is read once from the
// registry value "Domain" of the TCP/IP parameters key of HKEY_LOCAL_MACHINE.
// Every copy into a caller's or a per-thread buffer is bounded.
#include "oslib/nt_names.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "platform/error_codes.h"
#include "platform/host.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/sockets.h"

#include "platform/files.h"

namespace {

// The names here are filled on first use and kept for the process, each with a flag that says
// whether it has been read. The service entry and its strings are per thread, so a result lasts
// until the same thread's next service look-up. langinfo_buffer is one buffer for the whole
// process.
char computer_name[16];
bool computer_name_read = false;
char dns_domain[257];
bool dns_domain_read = false;
bool sockets_started = false;
bool sockets_failed = false;
char langinfo_buffer[96];
thread_local pf_servent serv_entry;
thread_local char serv_name[128];
thread_local char serv_proto[32];
thread_local char* serv_aliases[1];

// Cuts the text to size - 1 characters and always ends it with a null, except that a size of 0
// writes nothing.
void copy_bounded(char* out, size_t size, const char* in) {
  if (size == 0) return;
  size_t n = strlen(in);
  if (n >= size) n = size - 1;
  memcpy(out, in, n);
  out[n] = '\0';
}

// A REG_SZ of the registry as text; "" when missing or not a string.
std::string reg_string(pf_hkey root, const char* key, const char* name, uint32_t max) {
  pf_hkey k = nullptr;
  if (pf_reg_open_key(root, key, PF_KEY_QUERY_VALUE, &k) != 0) return "";
  // The buffer has one byte more than the registry call is told about, so it ends in a null even
  // when the value fills max bytes.
  std::string out(max + 1, '\0');
  uint32_t size = max;
  uint32_t type = 0;
  int rc = pf_reg_query_value(k, name, &type, out.data(), &size);
  pf_reg_close_key(k);
  if (rc != 0 || (type != PF_REG_SZ && type != PF_REG_EXPAND_SZ)) return "";
  out.resize(size);
  // The stored size of a string value normally counts its ending null, so the text is cut at the
  // first null.
  size_t nul = out.find('\0');
  if (nul != std::string::npos) out.resize(nul);
  return out;
}

// Copies the look-up result into the thread's host entry; the name gets
// the DNS domain when add_domain and it has no '.'.
nt_hostent* fill_host(const pf_host_result& r, bool add_domain) {
  // The entry is part of the thread's block and its pointers lead into that same block, so the
  // next look-up on this thread overwrites it and the caller frees nothing.
  nt_hostent* h = &lib_thread_block_get()->host;
  std::string name = r.name;
  // With the domain "example.com", "host1" becomes "host1.example.com", while "host1.lab" stays as
  // it is.
  if (add_domain && name.find('.') == std::string::npos && *nt_dns_domain() != '\0') {
    name += ".";
    name += nt_dns_domain();
  }
  if (name.size() > NT_HOST_NAME_MAX) name.resize(0);  // never cut a name: leave it out
  memcpy(h->name_buf, name.c_str(), name.size() + 1);
  h->h_name = h->name_buf;
  h->alias_ptrs[0] = nullptr;
  h->h_aliases = h->alias_ptrs;
  h->h_addrtype = static_cast<short>(r.addrtype);
  // Length and count are forced into the range the entry can hold, negative values becoming 0,
  // before they size the copies below.
  int len = r.length > NT_HOST_ADDR_MAX ? NT_HOST_ADDR_MAX : (r.length < 0 ? 0 : r.length);
  h->h_length = static_cast<short>(len);
  int count = r.count > NT_HOST_ADDRS_MAX ? NT_HOST_ADDRS_MAX : (r.count < 0 ? 0 : r.count);
  if (count > PF_MAX_HOST_ADDRS) count = PF_MAX_HOST_ADDRS;
  for (int i = 0; i < count; i++) {
    memcpy(h->addr_buf[i], r.addrs[i], static_cast<size_t>(len));
    h->addr_ptrs[i] = reinterpret_cast<char*>(h->addr_buf[i]);
  }
  // The address list ends with a null pointer, so a look-up without addresses gives an empty list.
  h->addr_ptrs[count] = nullptr;
  h->h_addr_list = h->addr_ptrs;
  return h;
}

}  // namespace

// A missing or unreadable value is remembered as "" too, so the registry is not asked again until
// nt_names_reset.
extern "C" const char* nt_dns_domain(void) {
  if (!dns_domain_read) {
    std::string d =
        reg_string(PF_HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters",
                   "Domain", 256);
    copy_bounded(dns_domain, sizeof dns_domain, d.c_str());
    dns_domain_read = true;
  }
  return dns_domain;
}

extern "C" struct nt_hostent* nt_gethostbyname(const char* name) {
  if (name == nullptr) {
    nt_errno_set(PF_WSAEFAULT);
    return nullptr;
  }
  pf_host_result r{};
  int rc = pf_lookup_host_by_name(name, &r);
  // The result is recorded as both the socket error and the OS error, on success as well, so a 0
  // clears what an earlier failure left.
  pf_wsa_set_last_error(rc);
  nt_errno_set(rc);
  if (rc != 0) return nullptr;
  return fill_host(r, false);
}

extern "C" struct nt_hostent* nt_gethostbyaddr(const char* address, int length, int type) {
  pf_host_result r{};
  // A null address is answered with PF_WSAEFAULT without calling the platform, and is then
  // recorded like any other failure.
  int rc = address ? pf_lookup_host_by_addr(address, length, type, &r) : PF_WSAEFAULT;
  pf_wsa_set_last_error(rc);
  nt_errno_set(rc);
  if (rc != 0) return nullptr;
  return fill_host(r, true);
}

extern "C" pf_servent* nt_getservbyname(const char* name, const char* protocol) {
  pf_serv_result r{};
  int rc = name ? pf_lookup_serv_by_name(name, protocol, &r) : PF_WSAEFAULT;
  pf_wsa_set_last_error(rc);
  nt_errno_set(rc);
  if (rc != 0) return nullptr;
  copy_bounded(serv_name, sizeof serv_name, r.name);
  copy_bounded(serv_proto, sizeof serv_proto, r.proto);
  serv_aliases[0] = nullptr;
  serv_entry.s_name = serv_name;
  serv_entry.s_aliases = serv_aliases;
  // Swaps the two bytes of the port, as a servent holds it in network order: port 80, 0x0050, is
  // stored as 0x5000.
  serv_entry.s_port = static_cast<int16_t>(((r.port & 0xff) << 8) | (r.port >> 8));
  serv_entry.s_proto = serv_proto;
  return &serv_entry;
}

extern "C" int nt_gethostname(char* buffer, int length) {
  if (buffer == nullptr || length <= 0) {
    nt_errno_set(PF_EFAULT);
    return -1;
  }
  // Windows Sockets is started on the first call of the process.
  if (!sockets_started && !sockets_failed) {
    // Start-up is tried once per process. A failure is remembered in sockets_failed, and later
    // calls go straight to the computer name.
    pf_wsadata data{};
    if (pf_wsa_startup(0x0101, &data) == 0) {
      sockets_started = true;
    } else {
      sockets_failed = true;
    }
  }
  char name[256];
  std::string result;
  if (sockets_started && pf_gethostname(name, sizeof name) == 0) {
    result = name;
    if (result.find('.') == std::string::npos && *nt_dns_domain() != '\0') {
      result += ".";
      result += nt_dns_domain();
    }
  } else {
    // Without a socket host name the computer name stands in, put in lower case for the letters A
    // to Z and without the DNS domain.
    const char* cn = nt_computer_name();
    if (cn == nullptr) {
      nt_errno_set(PF_EFAULT);
      return -1;
    }
    result = cn;
    for (auto& c : result) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  // The name must fit with its ending null or the call fails with nothing copied. "host1" needs a
  // length of at least 6.
  if (result.size() + 1 > static_cast<size_t>(length)) {
    nt_errno_set(PF_EFAULT);
    return -1;
  }
  memcpy(buffer, result.c_str(), result.size() + 1);
  return 0;
}

extern "C" int nt_socket_errno(void) { return pf_wsa_get_last_error(); }

extern "C" const char* nt_computer_name(void) {
  if (!computer_name_read) {
    uint32_t size = sizeof computer_name;
    // The flag is set only after a success, so a failed read is tried again on the next call.
    if (pf_get_computer_name(computer_name, &size) != 0) return nullptr;
    computer_name_read = true;
  }
  return computer_name;
}

extern "C" unsigned nt_get_windows_dir(char* buffer, unsigned size) {
  return pf_get_windows_directory(buffer, size);
}

extern "C" int nt_time_of_day(long long* seconds, long* microseconds) {
  // The clock is read in whole seconds; either output pointer may be null when the caller does not
  // want that part.
  time_t t = time(nullptr);
  if (t == static_cast<time_t>(-1)) return -1;
  if (seconds) *seconds = static_cast<long long>(t);
  if (microseconds) *microseconds = 0;
  return 0;
}

// Each call empties the shared buffer first, so an unknown item, a missing setting or a picture
// that cannot be parsed gives "".
extern "C" const char* nt_nl_langinfo(int item) {
  static const char* const key = "Control Panel\\International";
  langinfo_buffer[0] = '\0';
  if (item == 100) {
    std::string lang = reg_string(PF_HKEY_CURRENT_USER, key, "sLanguage", 80);
    copy_bounded(langinfo_buffer, sizeof langinfo_buffer, lang.c_str());
    return langinfo_buffer;
  }
  if (item != 1) return langinfo_buffer;
  std::string sdate = reg_string(PF_HKEY_CURRENT_USER, key, "sDate", 80);
  std::string picture = reg_string(PF_HKEY_CURRENT_USER, key, "sShortdate", 80);
  if (sdate.empty() || picture.empty()) return langinfo_buffer;
  std::string letters;
  char separator = '\0';
  // Collects each of D, M and Y once, in order of first appearance, ignoring case and repeats. The
  // first other character becomes the separator, and a different one later on ends the call with
  // "".
  for (char c : picture) {
    char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (u == 'D' || u == 'M' || u == 'Y') {
      if (letters.find(u) == std::string::npos) letters.push_back(u);
    } else if (separator == '\0') {
      separator = c;
    } else if (c != separator) {
      return langinfo_buffer;
    }
  }
  if (letters.size() != 3 || separator == '\0') return langinfo_buffer;
  // The result is the first character of sDate, then the three letters with the picture's
  // separator between them. "dd.MM.yyyy" with sDate "." gives ".D.M.Y", six characters and the
  // null.
  char out[7] = {sdate[0], letters[0], separator, letters[1], separator, letters[2], '\0'};
  memcpy(langinfo_buffer, out, sizeof out);
  return langinfo_buffer;
}

// Clears only the two cached names; the socket start-up flags keep their values.
extern "C" void nt_names_reset(void) {
  computer_name_read = false;
  dns_domain_read = false;
  computer_name[0] = '\0';
  dns_domain[0] = '\0';
}
