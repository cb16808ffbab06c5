// Server entries under SQLHOSTS and PLXHOSTS of the local machine or of
// another machine's registry: entries read, written and deleted, their
// names listed, groups counted and listed, and the group reader of the
// server lookup.  An entry is a subkey named after its server with the
// values HOST, SERVICE, PROTOCOL and OPTIONS; a group is an entry whose
// PROTOCOL is "group" and whose subkeys name its members.
#include <string.h>

#include <string>
#include <vector>

#include "net/reg_internal.h"
#include "platform/error_codes.h"
#include "platform/resources.h"

namespace {

const char k_group[] = "group";

bool kind_ok(int kind) { return kind == QMRA_KIND_SQLHOSTS || kind == QMRA_KIND_PLXHOSTS; }

// The four values of an entry, read or written with the given widths.
int entry_values(pf_hkey entry, int mode, char* host, char* service, char* protocol, char* options,
                 uint32_t options_width) {
  int rc = reg_value(entry, mode, PF_IDS_HOST, host, 19);
  if (rc == 0) rc = reg_value(entry, mode, PF_IDS_SERVICE, service, 19);
  if (rc == 0) rc = reg_value(entry, mode, PF_IDS_PROTOCOL, protocol, 19);
  if (rc == 0) rc = reg_value(entry, mode, PF_IDS_OPTIONS, options, options_width);
  return rc;
}

int one_record(pf_hkey hosts, int mode, sqlhosts_reg_record* r) {
  if (!reg_plain_name(r->server, sizeof r->server)) return PF_ERROR_INVALID_PARAMETER;
  if (mode == QMRA_DELETE) {
    pf_reg_delete_key(hosts, r->server);  // a missing entry is no failure
    return 0;
  }
  pf_hkey entry = nullptr;
  int rc = reg_open_sub(hosts, r->server, mode == QMRA_WRITE, &entry);
  if (rc != 0) return rc;
  rc = entry_values(entry, mode, r->host, r->service, r->protocol, r->options, sizeof r->options);
  pf_reg_close_key(entry);
  return rc;
}

// 1 when the entry's PROTOCOL reads as "group", 0 when not; a failure to
// open the entry or read the value gives its code in *rc.
int entry_is_group(pf_hkey hosts, const std::string& name, int* rc) {
  pf_hkey entry = nullptr;
  *rc = reg_open_sub(hosts, name.c_str(), false, &entry);
  if (*rc != 0) return 0;
  char protocol[19] = {0};
  *rc = reg_value(entry, QMRA_READ, PF_IDS_PROTOCOL, protocol, sizeof protocol);
  pf_reg_close_key(entry);
  return *rc == 0 && strcmp(protocol, k_group) == 0;
}

// The group entries of SQLHOSTS: 0 or the first failure of the scan.
int scan_groups(const char* machine, std::vector<std::string>* groups) {
  pf_hkey hosts = nullptr;
  if (reg_open_hosts(machine, QMRA_KIND_SQLHOSTS, PF_KEY_READ, &hosts) != 0) return QMRA_NO_KEY;
  std::vector<std::string> names;
  int rc = reg_subkey_names(hosts, 18, &names);
  for (size_t i = 0; rc == 0 && i < names.size(); i++) {
    if (entry_is_group(hosts, names[i], &rc)) groups->push_back(names[i]);
  }
  pf_reg_close_key(hosts);
  return rc;
}

}  // namespace

extern "C" int QmraRegSqlHostsEx(const char* machine, int mode, int kind, int count,
                                 sqlhosts_reg_record* records) {
  if ((mode != QMRA_READ && mode != QMRA_WRITE && mode != QMRA_DELETE) || !kind_ok(kind) ||
      count <= 0 || records == nullptr)
    return PF_ERROR_INVALID_PARAMETER;
  pf_hkey hosts = nullptr;
  if (reg_open_hosts(machine, kind, mode == QMRA_READ ? PF_KEY_READ : PF_KEY_ALL_ACCESS, &hosts) !=
      0)
    return QMRA_NO_KEY;
  int rc = 0;
  for (int i = 0; i < count && rc == 0; i++) rc = one_record(hosts, mode, &records[i]);
  pf_reg_close_key(hosts);
  return rc;
}

extern "C" int QmraRegSqlHosts(const char* machine, int mode, int kind, int count,
                               sqlhosts_reg_record_old* record) {
  if (count != 1 || record == nullptr) return PF_ERROR_INVALID_PARAMETER;
  sqlhosts_reg_record full;
  memset(&full, 0, sizeof full);
  memcpy(&full, record, sizeof *record);
  int rc = QmraRegSqlHostsEx(machine, mode, kind, 1, &full);
  if (rc != 0) return rc;
  if (mode == QMRA_READ && strnlen(full.options, sizeof full.options) >= sizeof record->options) {
    // The older form holds at most 19 characters of OPTIONS: an entry with
    // more cannot be read in it without changing what the options say.
    memcpy(record, &full, offsetof(sqlhosts_reg_record_old, options));
    record->options[0] = '\0';
    return PF_ERROR_MORE_DATA;
  }
  memcpy(record, &full, sizeof *record);
  record->options[sizeof record->options - 1] = '\0';
  return 0;
}

extern "C" int QmraRegSqlHostsEnum(const char* machine, int kind, char* buffer, uint32_t* length,
                                   uint32_t* count) {
  if (length == nullptr || !kind_ok(kind)) return PF_ERROR_INVALID_PARAMETER;
  if (buffer == nullptr) *length = 0;
  pf_hkey hosts = nullptr;
  if (reg_open_hosts(machine, kind, PF_KEY_READ, &hosts) != 0) return QMRA_NO_KEY;
  std::vector<std::string> names;
  int rc = reg_subkey_names(hosts, 18, &names);
  pf_reg_close_key(hosts);
  if (rc != 0) return rc;
  return reg_put_name_list(names, buffer, length, count);
}

extern "C" int QmraRegNoGroups(const char* machine, uint32_t* count) {
  if (count == nullptr) return PF_ERROR_INVALID_PARAMETER;
  std::vector<std::string> groups;
  int rc = scan_groups(machine, &groups);
  *count = (uint32_t)groups.size();
  return rc;
}

extern "C" int QmraRegGroupsEnum(const char* machine, char* buffer, uint32_t* length,
                                 uint32_t* count) {
  if (length == nullptr) return PF_ERROR_INVALID_PARAMETER;
  if (buffer == nullptr) *length = 0;
  std::vector<std::string> groups;
  int rc = scan_groups(machine, &groups);
  if (rc != 0) return rc;
  return reg_put_name_list(groups, buffer, length, count);
}

int reg_is_group(pf_hkey hosts, const char* name) {
  int rc = 0;
  return name != nullptr && entry_is_group(hosts, name, &rc);
}

int reg_group_count(pf_hkey hosts, const char* group) {
  if (!reg_is_group(hosts, group)) return 0;
  pf_hkey key = nullptr;
  if (reg_open_sub(hosts, group, false, &key) != 0) return 0;
  pf_reg_key_info info{};
  int rc = pf_reg_query_info(key, &info);
  pf_reg_close_key(key);
  return rc == 0 ? (int)info.subkeys : 0;
}

int reg_group_members(pf_hkey hosts, const char* group, sqlhosts_reg_record_old* records,
                      int* count) {
  int wanted = *count;
  *count = 0;
  if (records == nullptr || wanted <= 0) return 0;
  pf_hkey key = nullptr;
  int rc = reg_open_sub(hosts, group, false, &key);
  if (rc != 0) return rc;
  std::vector<std::string> members;
  rc = reg_subkey_names(key, 18, &members);
  pf_reg_close_key(key);
  for (size_t i = 0; rc == 0 && i < members.size() && *count < wanted; i++) {
    pf_hkey entry = nullptr;
    if (reg_open_sub(hosts, members[i].c_str(), false, &entry) != 0) continue;
    sqlhosts_reg_record_old* r = &records[*count];
    memset(r, 0, sizeof *r);
    memcpy(r->server, members[i].c_str(), members[i].size() + 1);
    rc = entry_values(entry, QMRA_READ, r->host, r->service, r->protocol, r->options,
                      sizeof r->options);
    pf_reg_close_key(entry);
    if (rc == 0) ++*count;
  }
  return rc;
}
