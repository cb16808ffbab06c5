// Connection candidates: one candidate built from a server entry or a
// literal address (its address text, options and the user and password it
// presents, with ".netrc" for remote hosts), and the candidates that the
// DBPATH elements add.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/env.h"
#include "net/asf_os.h"
#include "net/net_auth.h"
#include "net/path_basename.h"
#include "net/srv_lookup.h"
#include "oslib/nt_filio.h"

namespace {

// Fills a candidate list with the addresses, options and credentials for connection attempts.
// srv_add_candidate builds one item in the next free slot, from a literal address or a server
// entry, and raises the count only when all steps succeeded. srv_dbpath_candidates walks the
// DBPATH elements, resolves their servers or groups to entries, drops members that do not suit the
// path and hands the rest to srv_add_candidate. A candidate with a nonzero status has no address
// and only records why it cannot be used. srv_free_candidate releases the strings a candidate
// owns.
bool in_list(const char* s, const char* const* list) {
  for (; *list; list++)
    if (strcmp(s, *list) == 0) return true;
  return false;
}

// Decides both the address form in entry_address and the protocol in srv_add_candidate, so the two
// must keep using the same test. An empty product is no gateway.
bool is_gateway(const char* product) {
  static const char* const own[] = {"vl", "ve", "kb", "raw", "dr", nullptr};
  return product[0] != '\0' && !in_list(product, own);
}

// A failure gives "", which differs from any named host, so every such server then counts as
// remote.
std::string local_host() {
  char buf[ASF_HOST_NAME_MAX];
  if (asf_gethostname(buf, sizeof buf) != 0) return "";
  return buf;
}

std::string product_dir() {
  const char* d = env_get("QUELMARADIR");
  return (d && *d) ? d : "/usr/quelmara";
}

// The path base name lower-cased (the directory part kept as it is).
std::string lower_base(const std::string& path) {
  std::string out = path;
  size_t base = (size_t)(path_basename(out.c_str()) - out.c_str());
  for (size_t i = base; i < out.size(); i++) {
    // tolower needs an unsigned char value. Bytes from 0x80 up stay as they are, whatever the C
    // locale says about them.
    unsigned char c = (unsigned char)out[i];
    if (c < 0x80) out[i] = (char)tolower(c);
  }
  return out;
}

template <size_t N>
void copy_field(char (&out)[N], const char* in) {
  size_t n = strnlen(in, N - 1);
  memcpy(out, in, n);
  out[n] = '\0';
}

// The copy comes from malloc and is null when memory runs out; the callers test for that.
char* dup(const std::string& s) { return strdup(s.c_str()); }

// Splits a literal address: host, service, protocol and the rest.
bool split_literal(const char* text, std::string parts[4]) {
  std::string t = text;
  size_t a = t.find('|');
  if (a == std::string::npos) return false;
  size_t b = t.find('|', a + 1);
  if (b == std::string::npos) return false;
  size_t c = t.find('|', b + 1);
  parts[0] = t.substr(0, a);
  parts[1] = t.substr(a + 1, b - a - 1);
  // The third '|' is optional: "h|s|soctcp|k=0" gives protocol "soctcp" and options "k=0", while
  // "h|s|soctcp" leaves the options empty. Any further '|' stays in the options part.
  parts[2] = c == std::string::npos ? t.substr(b + 1) : t.substr(b + 1, c - b - 1);
  parts[3] = c == std::string::npos ? "" : t.substr(c + 1);
  return !parts[0].empty() && !parts[1].empty() && !parts[2].empty();
}

// The address of an entry: 0 or -1.
int entry_address(const sqlhosts_entry* e, const char* protocol, std::string* out) {
  // The real target travels inside the host part, and the outer service is the path of the bridge.
  // Host h, service s, protocol soctcp and product rd give, with the default directory,
  // ||ipcpip&h|s|soctcp&kb&rd|/usr/quelmara/bin/bridgedrdsoctcp|ipcpip.
  if (is_gateway(e->product)) {
    std::string host = std::string("||ipcpip&") + e->host + "|" + e->service + "|" + e->protocol +
                       "&kb&" + e->product;
    std::string service = product_dir() + "/bin/bridged" + e->product + e->protocol;
    *out = host + "|" + service + "|ipcpip";
    return 0;
  }
  std::string service = e->service;
  // For ipcpip the service is a path and is made absolute under the product directory: "x" becomes
  // /usr/quelmara/lib/x and "bin/x" becomes /usr/quelmara/bin/x when QUELMARADIR is not set.
  if (strcmp(protocol, "ipcpip") == 0 && service[0] != '/') {
    std::string p = product_dir() + "/";
    if (service.find('/') == std::string::npos) p += "lib/";
    service = p + service;
  }
  // Measured after the prefix was added, so the length of the product directory counts towards the
  // 128.
  if (strcmp(protocol, "ipcpip") == 0 && service.size() > 128) return -1;
  *out = std::string(e->host) + "|" + service + "|" + protocol;
  return 0;
}

// User and password of a candidate, ".netrc" for a remote host.
int fill_auth(asf_candidate* c, const asf_auth* auth, const std::string& host) {
  c->auth_kind = auth->kind;
  c->auth_word = auth->word;
  // A borrowed pointer: the data behind auth must outlive the candidate, and srv_free_candidate
  // does not free it.
  c->csm_data = auth->kind == ASF_AUTH_CSM ? auth->csm_data : nullptr;
  std::string user = auth->user ? auth->user : "";
  const char* password = auth->password;
  char login[NETRC_TOKEN_MAX + 1] = {0};
  char pass[NETRC_TOKEN_MAX + 1] = {0};
  bool from_netrc = false;
  if (password == nullptr && (auth->kind == ASF_AUTH_USER || auth->kind == ASF_AUTH_CURRENT) &&
      (c->options.netrc & 1) && host != local_host()) {
    // An entry without a password changes nothing. One with a password makes this a user login,
    // and its login name, if it has one, replaces the caller's user.
    if (netrc_lookup(host.c_str(), user.c_str(), login, pass) == 0 && pass[0] != '\0') {
      c->auth_kind = ASF_AUTH_USER;
      if (login[0] != '\0') user = login;
      from_netrc = true;
    }
  }
  c->user = dup(user);
  if (from_netrc) c->password = strdup(pass);
  else if (password != nullptr) c->password = strdup(password);
  // The candidate has its own copy by now. Writing through volatile keeps the compiler from
  // dropping the clearing of a buffer that is not read again, and doing it here covers the error
  // returns too.
  volatile char* wipe = pass;
  for (size_t i = 0; i < sizeof pass; i++) wipe[i] = 0;
  if (c->user == nullptr) return SRV_NO_MEMORY;
  // A null password is an error only if there was one to copy.
  if ((from_netrc || password != nullptr) && c->password == nullptr) return SRV_NO_MEMORY;
  return 0;
}

}  // namespace

// Copes with a half-filled candidate, since srv_add_candidate zeroes the slot before filling it.
// The final memset makes a second call find only null pointers.
extern "C" void srv_free_candidate(asf_candidate* c) {
  if (c == nullptr) return;
  free(c->server);
  free(c->database);
  free(c->address.text);
  free(c->user);
  if (c->password) {
    volatile char* p = c->password;
    for (size_t i = 0; p[i]; i++) p[i] = 0;
    free(c->password);
  }
  sqlhosts_options_free(&c->options);
  memset(c, 0, sizeof *c);
}

// Frees the list itself as well, so the list must come from malloc or calloc.
extern "C" void srv_free_candidates(asf_candidate_list* list) {
  if (list == nullptr) return;
  for (int i = 0; i < list->count && i < SRV_CANDIDATES_MAX; i++)
    srv_free_candidate(&list->items[i]);
  free(list);
}

// Returns 0, -1 or an SRV_ status. A literal wins over an entry when both are given.
extern "C" int srv_add_candidate(const sqlhosts_entry* entry, const char* database,
                                 const asf_auth* auth, asf_candidate_list* list,
                                 const char* literal, int status) {
  if (list == nullptr || auth == nullptr || (literal == nullptr && entry == nullptr)) return -1;
  if (list->count > SRV_CANDIDATES_MAX - 1) return -1;
  asf_candidate* c = &list->items[list->count];
  memset(c, 0, sizeof *c);
  // Runs before any step that can fail, so that options.csm is null, and may be freed, from here
  // on.
  sqlhosts_options_defaults(&c->options);
  std::string db = database ? database : "";
  std::string host;
  int rc = 0;

  if (literal != nullptr) {
    std::string parts[4];
    if (!split_literal(literal, parts)) return -1;
    host = parts[0];
    copy_field(c->protocol, parts[2].c_str());
    // The protocol is passed along because the option b takes effect only for protocols of the TCP
    // family.
    rc = sqlhosts_options_parse_text(parts[3].c_str(), parts[2].c_str(), &c->options);
    if (rc == 0) {
      c->status = status;
      c->server = dup(parts[0]);
      c->database = dup(db);
      if (!c->server || !c->database) rc = SRV_NO_MEMORY;
    }
    if (rc == 0 && status == 0) {
      c->address.kind = ASF_ADDR_TEXT;
      c->address.text = dup(parts[0] + "|" + parts[1] + "|" + parts[2]);
      rc = c->address.text ? fill_auth(c, auth, host) : SRV_NO_MEMORY;
    }
  } else {
    host = entry->host;
    // Only a kb server on this host gets its database resolved to an absolute directory, in lower
    // case, so "Stores" finds stores.dbs. For other hosts the text stays as given, because local
    // directories say nothing about them.
    if (strcmp(entry->product, "kb") == 0 && !db.empty() && host == local_host()) {
      char path[SRV_DB_MAX + 1];
      int lrc = srv_local_db_path(lower_base(db).c_str(), path, sizeof path, nullptr, 0);
      // Nothing in the slot is allocated yet, so no cleanup is needed here.
      if (lrc != 0) return lrc;
      db = path;
    }
    // The size test keeps a lone "/" intact.
    if (db.size() > 1 && db.back() == '/') db.pop_back();
    c->status = status;
    copy_field(c->product, entry->product);
    // The client talks ipcpip to the bridge; the entry's own protocol goes into the address text
    // instead.
    const char* protocol = is_gateway(entry->product) ? "ipcpip" : entry->protocol;
    copy_field(c->protocol, protocol);
    rc = sqlhosts_options_parse(entry, &c->options);
    if (rc == 0) {
      c->server = dup(entry->name);
      c->database = dup(db);
      if (!c->server || !c->database) rc = SRV_NO_MEMORY;
    }
    if (rc == 0 && status == 0) {
      std::string address;
      rc = entry_address(entry, protocol, &address);
      if (rc == 0) {
        c->address.kind = ASF_ADDR_TEXT;
        c->address.text = dup(address);
        rc = c->address.text ? fill_auth(c, auth, host) : SRV_NO_MEMORY;
      }
    }
  }
  if (rc != 0) {
    srv_free_candidate(c);
    return rc;
  }
  // A failed slot is not counted, so the next call zeroes and reuses it.
  list->count++;
  return 0;
}

namespace {

// The members that one DBPATH element stands for: 0 or a status.  *owned
// is set when the list must be freed by the caller.
int element_members(const std::string& server, const sqlhosts_entry* defaults,
                    sqlhosts_entry** members, bool* owned, sqlhosts_entry* single) {
  *owned = false;
  // The cast only fits the output type: *owned stays false, so the caller's list is not freed.
  // Null defaults simply mean no members.
  if (server.empty()) {
    *members = const_cast<sqlhosts_entry*>(defaults);
    return 0;
  }
  int rc = sqlhosts_find(server.c_str(), single);
  if (rc != 0) return rc;
  if (strcmp(single->nettype, "group") == 0) {
    rc = srv_group_members(single->name, single, members);
    *owned = rc == 0;
    return rc;
  }
  // The result points into the caller's storage, so single must live as long as members is used.
  single->next = nullptr;
  *members = single;
  return 0;
}

// Whether a member goes with the path.
bool member_wanted(const sqlhosts_entry* m, const std::string& path, const std::string& here) {
  if (strcmp(m->product, "kb") == 0 && here == m->host) {
    if (path.empty()) return true;
    // A path ending in '/' names a directory to look for, otherwise the database directory must
    // exist: "/data/Stores" is checked as /data/stores.dbs.
    std::string check = path.back() == '/' ? path : lower_base(path) + ".dbs";
    return os_access(check.c_str(), 0) == 0;
  }
  if (strcmp(m->product, "vl") == 0 || strcmp(m->product, "ve") == 0) {
    // These two products take a bare database name or a text starting with "//", but no directory
    // path.
    if (!path.empty() && path.find('/') != std::string::npos && path.compare(0, 2, "//") != 0)
      return false;
  }
  return true;
}

}  // namespace

// Unset DBPATH adds nothing and returns 0. The first error ends the walk, and candidates added
// before it stay in the list.
extern "C" int srv_dbpath_candidates(const sqlhosts_entry* defaults, const char* database,
                                     const asf_auth* auth, asf_candidate_list* list) {
  const char* dbpath = env_get("DBPATH");
  if (dbpath == nullptr || *dbpath == '\0') return 0;
  std::string db = database ? database : "";
  std::string here = local_host();
  std::string all = dbpath;
  size_t start = 0;
  // At most 100 elements are looked at, empty ones included. After the last one start is set
  // beyond the end, which stops the loop.
  for (int n = 0; n < 100 && list->count <= 100 && start <= all.size(); n++) {
    size_t colon = all.find(':', start);
    std::string element =
        all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    start = colon == std::string::npos ? all.size() + 1 : colon + 1;
    if (element.empty()) continue;
    if (element.size() >= 128) return SRV_DBPATH_TOO_LONG;
    std::string server, dir = element;
    if (element.compare(0, 2, "//") == 0) {
      // "//srv1/data" gives server "srv1" and dir "/data"; "//srv1" leaves dir empty, so the path
      // is the database alone.
      size_t slash = element.find('/', 2);
      server = element.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
      dir = slash == std::string::npos ? "" : element.substr(slash);
      if (server.size() > SRV_NAME_MAX) return SRV_SLASH_SERVER_TOO_LONG;
    }
    std::string path = dir.empty() ? db : dir + "/" + db;
    if (path.size() > SRV_DB_MAX) return SRV_DBPATH_TOO_LONG;

    sqlhosts_entry single;
    sqlhosts_entry* members = nullptr;
    bool owned = false;
    int rc = element_members(server, defaults, &members, &owned, &single);
    if (rc != 0) {
      // A server of the element that cannot be used is a candidate that the
      // connect loop skips, remembering why.
      sqlhosts_entry unknown;
      memset(&unknown, 0, sizeof unknown);
      copy_field(unknown.name, server.c_str());
      // server is not empty here, as element_members cannot fail for an empty one, so
      // SRV_NOT_FOUND refers to the name in the element.
      int status = rc == SRV_NOT_FOUND ? SRV_DBPATH_SERVER_UNKNOWN : rc;
      rc = srv_add_candidate(&unknown, path.c_str(), auth, list, nullptr, status);
      if (rc != 0) return rc;
      continue;
    }
    for (const sqlhosts_entry* m = members; m != nullptr && rc == 0; m = m->next)
      if (member_wanted(m, path, here))
        rc = srv_add_candidate(m, path.c_str(), auth, list, nullptr, 0);
    // srv_add_candidate copies what it needs from a member, so the list can go before rc is
    // examined.
    if (owned) srv_free_entries(members);
    if (rc != 0) return rc;
  }
  return 0;
}
