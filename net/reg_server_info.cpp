// What the registry knows of the installed servers: the server names under
// HKEY_LOCAL_MACHINE\Software\Quelmara\Velora, a server's QUELMARADIR, and
// a server's information record (directories from its Environment key and
// its HOST from its server entry).
#include <ctype.h>
#include <string.h>

#include <string>
#include <vector>

#include "net/reg_internal.h"
#include "platform/error_codes.h"
#include "platform/resources.h"

namespace {

// Looks up installed servers in the registry and reports them in caller-supplied buffers and
// records. The four exported functions share two open helpers: the Velora key is opened first,
// then a server's Environment key beneath it, and the parent is closed once the child has been
// tried. Both record forms go through one template, which presets the text fields to this
// placeholder and then overwrites those it finds.
const char k_unknown[] = "<Unknown>";

std::string velora_path() { return "Software\\" + reg_resource(PF_IDS_QUELMARA) + "\\Velora"; }

int open_velora(pf_hkey* key) {
  return pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, velora_path().c_str(), PF_KEY_ALL_ACCESS, key);
}

// The server's Environment key under the open Velora key.
int open_server_env(pf_hkey velora, const char* server, pf_hkey* key) {
  *key = nullptr;
  // The name becomes part of a key path, so it is checked before formatting; a rejected name
  // leaves *key null. On success the caller closes the returned key as well as the Velora key.
  if (!reg_plain_name(server, PF_REG_MAX_KEY_NAME + 1)) return PF_ERROR_INVALID_PARAMETER;
  char path[600];
  if (pf_wsprintf(path, sizeof path, "%s\\%s", server, "Environment") < 0)
    return PF_ERROR_INVALID_PARAMETER;
  return pf_reg_open_key(velora, path, PF_KEY_ALL_ACCESS, key);
}

// Copies at most width - 1 bytes and always terminates, so "Velora" in a field of 4 becomes "Vel".
// The width must be at least 1, since 0 would wrap around.
void set_text(char* field, size_t width, const char* text) {
  size_t n = strnlen(text, width - 1);
  memcpy(field, text, n);
  field[n] = '\0';
}

// The test for USERS ignores case, while the first-character test drops names such as "7srv" or
// "-old". An empty name is not skipped, because its first character reads as NUL.
bool skipped_server_name(const std::string& name) {
  unsigned char c = (unsigned char)name[0];
  if (isdigit(c) || c == '*' || c == '-' || c == '.') return true;
  std::string upper = name;
  for (char& ch : upper) ch = (char)toupper((unsigned char)ch);
  return upper == "USERS";
}

// Fills the text fields shared by both record forms.
template <typename Info>
void fill_info(const char* server, Info* info) {
  // Presetting comes first because each early return below leaves the record as it stands.
  set_text(info->quelmaradir, sizeof info->quelmaradir, k_unknown);
  set_text(info->vlconfig, sizeof info->vlconfig, k_unknown);
  set_text(info->quelmarasqlhosts, sizeof info->quelmarasqlhosts, k_unknown);
  set_text(info->spare, sizeof info->spare, k_unknown);
  set_text(info->host, sizeof info->host, k_unknown);
  pf_hkey velora = nullptr;
  if (open_velora(&velora) != 0) return;
  pf_hkey env = nullptr;
  int rc = open_server_env(velora, server, &env);
  pf_reg_close_key(velora);
  if (rc != 0) return;
  for (uint32_t i = 0;; i++) {
    char name[129], data[129];
    // Both sizes are in and out, so they are reset on each pass. Data gets one byte less than its
    // array: 128 bytes of data still leave data[128] for the terminator.
    uint32_t name_size = sizeof name, data_size = sizeof data - 1;
    rc = pf_reg_enum_value(env, i, name, &name_size, nullptr, data, &data_size);
    if (rc == PF_ERROR_NO_MORE_ITEMS) break;
    if (rc != 0) continue;  // longer than 128 bytes: not one of ours
    data[data_size] = '\0';
    if (strcmp(name, "QUELMARADIR") == 0)
      set_text(info->quelmaradir, sizeof info->quelmaradir, data);
    else if (strcmp(name, "VLCONFIG") == 0) set_text(info->vlconfig, sizeof info->vlconfig, data);
    else if (strcmp(name, "QUELMARASQLHOSTS") == 0)
      set_text(info->quelmarasqlhosts, sizeof info->quelmarasqlhosts, data);
  }
  pf_reg_close_key(env);
  char path[600];
  // Reached only once open_server_env has accepted the name and opened its key, so a server
  // without an Environment key keeps the placeholder for its host too.
  if (pf_wsprintf(path, sizeof path, "SOFTWARE\\QUELMARA\\SQLHOSTS\\%s", server) < 0) return;
  pf_hkey entry = nullptr;
  if (pf_reg_open_key(PF_HKEY_LOCAL_MACHINE, path, PF_KEY_READ, &entry) != 0) return;
  char host[QMRA_INFO_HOST];
  uint32_t len = sizeof host;
  if (reg_value_named(entry, QMRA_READ, reg_resource(PF_IDS_HOST).c_str(), host, &len) == 0 &&
      host[0] != '\0')
    set_text(info->host, sizeof info->host, host);
  pf_reg_close_key(entry);
}

}  // namespace

// Gives each name followed by a newline: "alpha" and "beta" become "alpha\nbeta\n" with a count of
// 2. The result is 1 even if no name was found or some did not fit.
extern "C" int QmraGetInstalledServerNames(char* buffer, int size, int* count) {
  if (buffer == nullptr || size < 1) return 0;
  memset(buffer, 0, (size_t)size);
  if (count) *count = 0;
  pf_hkey velora = nullptr;
  if (open_velora(&velora) != 0) return 0;
  std::vector<std::string> names;
  reg_subkey_names(velora, 37, &names);
  pf_reg_close_key(velora);
  size_t used = 0;
  for (const std::string& name : names) {
    if (skipped_server_name(name)) continue;
    // With those two names a size of 12 holds both, 11 bytes and the NUL, while 11 stops after
    // "alpha". The first name that does not fit ends the list, even if a later one is shorter.
    if (used + name.size() + 1 >= (size_t)size) break;  // the name, "\n" and the NUL
    memcpy(buffer + used, name.c_str(), name.size());
    buffer[used + name.size()] = '\n';
    used += name.size() + 1;
    if (count) ++*count;
  }
  return 1;
}

extern "C" int QmraGetQmraDirForServer(const char* server, char* buffer, int size) {
  if (buffer == nullptr || size < 1) return 0;
  buffer[0] = '\0';
  pf_hkey velora = nullptr;
  if (open_velora(&velora) != 0) return 0;
  pf_hkey env = nullptr;
  int rc = open_server_env(velora, server, &env);
  pf_reg_close_key(velora);
  if (rc != 0) return 0;
  uint32_t len = (uint32_t)size;
  rc = reg_value_named(env, QMRA_READ, reg_resource(PF_IDS_QUELMARADIR).c_str(), buffer, &len);
  pf_reg_close_key(env);
  // An empty value counts as not found.
  return rc == 0 && buffer[0] != '\0' ? 1 : 0;
}

// Returns 0 even when the registry yields nothing, so callers must look for "<Unknown>" in the
// fields.
extern "C" int QmraGetServerInfo(const char* server, server_info_record* info) {
  if (server == nullptr || info == nullptr) return PF_ERROR_INVALID_PARAMETER;
  info->words[0] = 0;
  info->words[1] = -1;
  info->words[2] = -1;
  info->words[4] = -1;
  fill_info(server, info);
  return 0;
}

extern "C" int qmQmraGetServerInfo(const char* server, server_info_record_ex* info) {
  if (server == nullptr || info == nullptr) return PF_ERROR_INVALID_PARAMETER;
  info->words[0] = 0;
  // This form has an additional word here, so the -1 values sit one index higher than in the other
  // record.
  info->words[1] = 1;
  info->words[2] = -1;
  info->words[3] = -1;
  info->words[5] = -1;
  fill_info(server, info);
  return 0;
}
