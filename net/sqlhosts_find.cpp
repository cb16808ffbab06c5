// Server entries for the lookup: one entry read from the SQLHOSTS key of
// this machine or of the machine that QUELMARASQLHOSTS names, the split of
// its nettype, its validity, and the members of a group with the optional
// random start.
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <sys/syscall.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/env.h"
#include "net/qmra_reg.h"
#include "net/reg_internal.h"
#include "net/srv_lookup.h"
#include "platform/error_codes.h"

namespace {

// Reads server entries from the SQLHOSTS registry key and turns them into checked records.
// sqlhosts_find resolves the name, reads one record, copies its fields, splits nettype and then
// validates, in that order because validation looks at the split product and protocol.
// srv_group_members reads a whole group into a heap-allocated linked list, which srv_free_entries
// releases. The one state kept here is an optional random source that picks where such a list
// starts.
std::atomic<srv_random_fn> g_random{nullptr};

long long default_random() {
  unsigned long long r = static_cast<unsigned long long>(rand());
  unsigned long long t = static_cast<unsigned long long>(time(nullptr));
  long long tid = static_cast<long long>(syscall(SYS_gettid));
  if (tid == 0) tid = 1;
  // The product may wrap, which unsigned arithmetic allows; the mask clears the top bit so that
  // the cast to signed cannot give a negative number.
  long long v = static_cast<long long>((r * t) & 0x7fffffffffffffffULL) / tid;
  return v < 0 ? -v : v;
}

// Cuts a value longer than N - 1 characters without notice, so a caller that must refuse such a
// value has to test its length first. strnlen keeps the read bounded when the source has no
// terminator in that range.
template <size_t N>
void copy_field(char (&out)[N], const char* in) {
  size_t n = strnlen(in, N - 1);
  memcpy(out, in, n);
  out[n] = '\0';
}

// The name asked for, or QUELMARASERVER: 0 or a status; *from_env tells
// which.
int resolve_name(const char* name, std::string* out, bool* from_env) {
  *from_env = false;
  if (name != nullptr && *name != '\0') {
    *out = name;
    return 0;
  }
  const char* def = env_get("QUELMARASERVER");
  if (def == nullptr || *def == '\0') return SRV_NO_DEFAULT;
  if (strlen(def) > SRV_NAME_MAX) return SRV_DEFAULT_TOO_LONG;
  *out = def;
  *from_env = true;
  return 0;
}

// The machine whose registry holds the entries ("" for this one).
std::string hosts_machine() {
  char buf[18] = {0};
  uint32_t len = sizeof buf;
  // Any nonzero code, whatever its cause, gives "" and so leads to the registry of this machine.
  if (QmraRegGetEnv(PF_HKEY_LOCAL_MACHINE, "QUELMARASQLHOSTS", buf, &len) != 0) return "";
  buf[sizeof buf - 1] = '\0';
  return buf;
}

int not_found(bool from_env) { return from_env ? SRV_DEFAULT_NOT_FOUND : SRV_NOT_FOUND; }

bool in_list(const char* s, const char* const* list) {
  for (; *list; list++)
    if (strcmp(s, *list) == 0) return true;
  return false;
}

}  // namespace

// A null fn brings default_random back. The atomic allows a change while another thread is
// ordering a group.
extern "C" void srv_set_random(srv_random_fn fn) { g_random.store(fn); }

// Cuts nettype from the right: the last six characters are the protocol, up to eight before them
// the product. "kbsoctcp" gives "soctcp" and "kb"; with six characters or fewer, as in "group",
// both stay empty.
extern "C" void sqlhosts_split_nettype(sqlhosts_entry* e) {
  e->product[0] = e->protocol[0] = '\0';
  size_t n = strlen(e->nettype);
  if (n <= 6) return;
  // Seven bytes, so that the terminator of nettype comes along.
  memcpy(e->protocol, e->nettype + n - 6, 7);
  size_t plen = n - 6;
  size_t start = plen > 8 ? plen - 8 : 0;
  size_t take = plen - start;
  memcpy(e->product, e->nettype + start, take);
  e->product[take] = '\0';
}

extern "C" int sqlhosts_entry_valid(const sqlhosts_entry* e) {
  static const char* const products[] = {"raw", "rd", "rt", "dr", "d2",
                                         "sr",  "ve", "vl", "kb", nullptr};
  if (e->name[0] == '\0') return 0;
  // This has to come before the test for empty fields: an entry of type "group" has no product or
  // protocol and passes only through a "-" in its host or service.
  if (strcmp(e->nettype, "-") == 0 || strcmp(e->host, "-") == 0 || strcmp(e->service, "-") == 0)
    return 1;
  if (!e->nettype[0] || !e->product[0] || !e->protocol[0] || !e->host[0] || !e->service[0])
    return 0;
  // The entry becomes the address text host|service|protocol: a '|' inside
  // a value would move the split and connect somewhere else.
  if (strchr(e->nettype, '|') || strchr(e->host, '|') || strchr(e->service, '|')) return 0;
  return in_list(e->product, products) && strcmp(e->protocol, "applu6") != 0;
}

// Returns 0 or an SRV_ status. *out is zeroed first, so it is empty after an early failure, but
// after a failed validation it still holds the refused values.
extern "C" int sqlhosts_find(const char* name, sqlhosts_entry* out) {
  if (out == nullptr) return SRV_BAD_ARGS;
  memset(out, 0, sizeof *out);
  std::string server;
  bool from_env = false;
  int rc = resolve_name(name, &server, &from_env);
  if (rc != 0) return rc;
  if (server.size() > SRV_NAME_MAX || !reg_plain_name(server.c_str(), SRV_NAME_MAX + 1))
    return not_found(from_env);
  std::string machine = hosts_machine();
  sqlhosts_reg_record r;
  memset(&r, 0, sizeof r);
  memcpy(r.server, server.c_str(), server.size() + 1);
  rc = QmraRegSqlHostsEx(machine.c_str(), QMRA_READ, QMRA_KIND_SQLHOSTS, 1, &r);
  if (rc == PF_ERROR_FILE_NOT_FOUND || rc == PF_ERROR_PATH_NOT_FOUND || rc == QMRA_NO_KEY ||
      rc == PF_ERROR_INVALID_PARAMETER)
    return not_found(from_env);
  // An entry whose values do not fit their fields cannot be used as it
  // stands.
  if (rc != 0) return SRV_BAD_ENTRY;
  copy_field(out->name, r.server);
  // Cutting nettype would shift the six characters that the split takes from its end, so an
  // overlong one is refused; the other fields are cut.
  if (strnlen(r.protocol, sizeof r.protocol) >= sizeof out->nettype) return SRV_BAD_ENTRY;
  copy_field(out->nettype, r.protocol);
  copy_field(out->host, r.host);
  copy_field(out->service, r.service);
  copy_field(out->options, r.options);
  sqlhosts_split_nettype(out);
  return sqlhosts_entry_valid(out) ? 0 : SRV_BAD_ENTRY;
}

extern "C" void srv_free_entries(sqlhosts_entry* list) {
  while (list) {
    sqlhosts_entry* next = list->next;
    free(list);
    list = next;
  }
}

// On success the caller owns the list in *out; on failure *out is null. The entry contributes only
// its options, and without one the members keep the order in which they were read.
extern "C" int srv_group_members(const char* group, const sqlhosts_entry* entry,
                                 sqlhosts_entry** out) {
  if (out == nullptr) return SRV_BAD_ARGS;
  *out = nullptr;
  std::string name;
  bool from_env = false;
  int rc = resolve_name(group, &name, &from_env);
  if (rc != 0) return rc;
  sqlhosts_options opts;
  sqlhosts_options_defaults(&opts);
  if (entry != nullptr) {
    rc = sqlhosts_options_parse(entry, &opts);
    if (rc != 0) return rc;
    // This releases the csm text only; random_start is a plain number in opts and is still read
    // below.
    sqlhosts_options_free(&opts);
  }
  pf_hkey hosts = nullptr;
  if (reg_open_hosts(hosts_machine().c_str(), QMRA_KIND_SQLHOSTS, PF_KEY_READ, &hosts) != 0)
    return not_found(from_env);
  int count = reg_group_count(hosts, name.c_str());
  std::vector<sqlhosts_reg_record_old> records(count > 0 ? (size_t)count : 1);
  rc = count > 0 ? reg_group_members(hosts, name.c_str(), records.data(), &count) : 0;
  pf_reg_close_key(hosts);
  // A member entry that cannot be read is a bad entry; the registry's own
  // code would read as an association state.
  if (rc != 0) return SRV_BAD_ENTRY;
  if (count <= 0) return not_found(from_env);

  std::vector<sqlhosts_entry*> members;
  for (int i = 0; i < count; i++) {
    sqlhosts_entry* e = static_cast<sqlhosts_entry*>(calloc(1, sizeof *e));
    if (e == nullptr) {
      // The nodes are not linked yet, so they are freed through the vector and not by
      // srv_free_entries.
      for (sqlhosts_entry* m : members) free(m);
      return SRV_NO_MEMORY;
    }
    const sqlhosts_reg_record_old& r = records[(size_t)i];
    copy_field(e->name, r.server);
    copy_field(e->nettype, r.protocol);
    copy_field(e->host, r.host);
    copy_field(e->service, r.service);
    copy_field(e->options, r.options);
    sqlhosts_split_nettype(e);
    members.push_back(e);
  }
  size_t start = 0;
  if (opts.random_start & 1) {
    srv_random_fn fn = g_random.load();
    long long v = fn ? fn() : default_random();
    // Negating as unsigned also works for the smallest long long, where -v would overflow. A v of
    // -7 gives 7, and with 5 members start becomes 2.
    unsigned long long u =
        v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    start = static_cast<size_t>(u % members.size());
  }
  // Links the members as a ring cut just before start: with 3 members and start 1 the order is 1,
  // 2, 0, and member 0 gets the null next.
  for (size_t i = 0; i < members.size(); i++)
    members[(start + i) % members.size()]->next =
        i + 1 < members.size() ? members[(start + i + 1) % members.size()] : nullptr;
  *out = members[start];
  return 0;
}
