// Key paths, key opening, single values and machine connections of the
// registry configuration API.  Key and value names come from the string
// resources; paths are formatted with the bounded wsprintf.
#include "net/reg_internal.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "platform/error_codes.h"
#include "platform/resources.h"

std::string reg_resource(uint32_t id) {
  const char* t = pf_string_resource(id);
  return t ? t : "";
}

bool reg_plain_name(const char* name, size_t width) {
  if (name == nullptr) return false;
  size_t n = strnlen(name, width);
  // width counts the NUL, so the longest name accepted has width - 1 characters. A name with no
  // NUL within width is refused without reading past it.
  if (n == 0 || n == width) return false;
  return memchr(name, '\\', n) == nullptr;
}

bool reg_key_path(int key_id, std::string* path) {
  char buf[1024];
  int n = -1;
  const std::string quelmara = reg_resource(PF_IDS_QUELMARA);
  switch (key_id) {
    case REG_KEY_ENVIRONMENT: {
      const char* server = getenv("QUELMARASERVER");
      // The name goes between two backslashes of the path, so one with its own '\' would lead to a
      // different key.
      if (!reg_plain_name(server, PF_REG_MAX_KEY_NAME + 1)) return false;
      n = pf_wsprintf(buf, sizeof buf, "Software\\%s\\%s\\%s\\%s", quelmara.c_str(), "Velora",
                      server, "Environment");
      break;
    }
    case REG_KEY_SQLHOSTS:
      n = pf_wsprintf(buf, sizeof buf, "Software\\%s\\%s", quelmara.c_str(), "SQLHOSTS");
      break;
    case REG_KEY_PLXHOSTS:
      n = pf_wsprintf(buf, sizeof buf, "Software\\%s\\%s", quelmara.c_str(), "PLXHOSTS");
      break;
    default: {
      // The netrc key comes through here: its last part is the resource text of the id itself. An
      // id without a text is refused, since the path would otherwise end at the parent key.
      std::string own = reg_resource((uint32_t)key_id);
      if (own.empty()) return false;
      n = pf_wsprintf(buf, sizeof buf, "%s\\%s\\%s", reg_resource(PF_IDS_SOFTWARE).c_str(),
                      quelmara.c_str(), own.c_str());
      break;
    }
  }
  // A failed format call leaves *path as it was.
  if (n < 0) return false;
  *path = buf;
  return true;
}

int reg_open_key(pf_hkey root, int key_id, uint32_t access, pf_hkey* out) {
  *out = nullptr;
  std::string path;
  // An unset or unusable server name thus looks to the caller like a missing key.
  if (!reg_key_path(key_id, &path)) return PF_ERROR_FILE_NOT_FOUND;
  if (access == PF_KEY_READ) return pf_reg_open_key(root, path.c_str(), PF_KEY_READ, out);
  return pf_reg_create_key(root, path.c_str(), REG_KEY_CLASS, PF_REG_OPTION_NON_VOLATILE,
                           PF_KEY_ALL_ACCESS, out, nullptr);
}

int reg_open_sub(pf_hkey key, const char* name, bool create, pf_hkey* out) {
  *out = nullptr;
  // Refusing '\' keeps the name to one level, so a caller's host or server name cannot reach a
  // deeper key.
  if (!reg_plain_name(name, PF_REG_MAX_KEY_NAME + 1)) return PF_ERROR_INVALID_PARAMETER;
  if (!create) return pf_reg_open_key(key, name, PF_KEY_READ, out);
  return pf_reg_create_key(key, name, REG_KEY_CLASS, PF_REG_OPTION_NON_VOLATILE, PF_KEY_ALL_ACCESS,
                           out, nullptr);
}

namespace {

// The value's text (cut at its first NUL): 0, or the store's code.  A
// REG_DWORD reads as its decimal text; other binary types are no text
// (1015) rather than bytes passed off as one.
int read_text(pf_hkey key, const char* name, std::string* text) {
  // The size is asked first and the data read second, and the value may grow between the two
  // calls. After four tries that come up short the result is 234.
  for (int attempt = 0; attempt < 4; attempt++) {
    uint32_t size = 0;
    int rc = pf_reg_query_value(key, name, nullptr, nullptr, &size);
    if (rc != 0) return rc;
    // The extra zero byte keeps the buffer non-empty for a value of size 0.
    std::vector<char> data(size + 1, '\0');
    uint32_t got = size, type = PF_REG_NONE;
    rc = pf_reg_query_value(key, name, &type, data.data(), &got);
    if (rc == PF_ERROR_MORE_DATA) continue;  // it grew in between: ask again
    if (rc != 0) return rc;
    // The four bytes are taken lowest first whatever the machine's own order: 16, 1, 0, 0 give 16
    // + 256 = 272 and the text "272".
    if (type == PF_REG_DWORD && got == 4) {
      const unsigned char* b = reinterpret_cast<const unsigned char*>(data.data());
      uint32_t v =
          (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
      *text = std::to_string(v);
      return 0;
    }
    if (type != PF_REG_SZ && type != PF_REG_EXPAND_SZ && type != PF_REG_MULTI_SZ)
      return PF_ERROR_REGISTRY_CORRUPT;
    // Stored data need not end in a NUL, so the search is bounded by the bytes received. Of a
    // REG_MULTI_SZ the first string is kept.
    text->assign(data.data(), strnlen(data.data(), got));
    return 0;
  }
  return PF_ERROR_MORE_DATA;
}

}  // namespace

int reg_value_named(pf_hkey key, int mode, const char* name, char* buf, uint32_t* length) {
  if (mode == QMRA_READ) {
    std::string text;
    int rc = read_text(key, name, &text);
    if (rc != 0) {
      if (buf != nullptr && *length != 0) buf[0] = '\0';
      // A missing value sets the length to 0, while a stored empty text gives 1 for its NUL. That
      // is how a caller can tell the two apart.
      if (rc == PF_ERROR_FILE_NOT_FOUND || rc == PF_ERROR_BADKEY) {
        *length = 0;
        return 0;
      }
      return rc;
    }
    uint32_t needed = (uint32_t)text.size() + 1;
    if (buf == nullptr) {
      *length = needed;
      return 0;
    }
    // The text "tcp" needs 4 bytes: with *length 3 the buffer is emptied, *length becomes 4 and
    // the result is 234.
    if (needed > *length) {
      if (*length != 0) buf[0] = '\0';
      *length = needed;
      return PF_ERROR_MORE_DATA;
    }
    memcpy(buf, text.c_str(), needed);
    *length = needed;
    return 0;
  }
  size_t n = 0;
  if (buf != nullptr && *length != 0) {
    // With REG_UNBOUNDED the bound has no effect and the text must end in a NUL.
    n = strnlen(buf, *length);
    if (n == *length) return PF_ERROR_INVALID_PARAMETER;  // not a text of its field
  }
  if (n == 0) {
    int rc = pf_reg_delete_value(key, name);
    return rc == PF_ERROR_FILE_NOT_FOUND ? 0 : rc;
  }
  return pf_reg_set_value(key, name, PF_REG_SZ, buf, (uint32_t)n + 1);
}

int reg_value(pf_hkey key, int mode, uint32_t value_id, char* buf, uint32_t length) {
  std::string name = reg_resource(value_id);
  // On Windows an empty value name means the key's default value, so an id without a text is
  // refused instead of reaching that.
  if (name.empty()) return PF_ERROR_INVALID_PARAMETER;
  // The length is a copy, so a caller that gets 234 from here does not learn the size needed; use
  // reg_value_named for that.
  uint32_t len = length;
  return reg_value_named(key, mode, name.c_str(), buf, &len);
}

int reg_connect(const char* machine, pf_hkey* out) {
  *out = PF_HKEY_LOCAL_MACHINE;
  if (machine == nullptr || *machine == '\0') return 0;
  pf_hkey remote = nullptr;
  int rc = pf_reg_connect(machine, PF_HKEY_LOCAL_MACHINE, &remote);
  // *out already names the local machine, so an unreachable one counts as success. Other
  // connection failures are passed on.
  if (rc == PF_RPC_S_SERVER_UNAVAILABLE) return 0;
  if (rc != 0) return rc;
  *out = remote;
  return 0;
}

int reg_open_hosts(const char* machine, int kind, uint32_t access, pf_hkey* out) {
  *out = nullptr;
  pf_hkey root = nullptr;
  if (reg_connect(machine, &root) != 0) return QMRA_NO_KEY;
  int rc = reg_open_key(root, kind, access, out);
  // The second try uses the same access, so a write that cannot open or create the key on the
  // remote machine goes to the local one.
  if (rc != 0 && root != PF_HKEY_LOCAL_MACHINE)
    rc = reg_open_key(PF_HKEY_LOCAL_MACHINE, kind, access, out);
  pf_reg_close_key(root);
  return rc == 0 ? 0 : QMRA_NO_KEY;
}

int reg_subkey_names(pf_hkey key, uint32_t max_len, std::vector<std::string>* names) {
  std::vector<char> name(max_len + 1);
  for (uint32_t i = 0;; i++) {
    // The call changes size to the length of the name found, so it is set again each round.
    uint32_t size = max_len + 1;
    int rc = pf_reg_enum_key(key, i, name.data(), &size);
    if (rc == PF_ERROR_NO_MORE_ITEMS) return 0;
    if (rc == PF_ERROR_MORE_DATA) continue;  // too long to be an entry's name
    if (rc != 0) return rc;
    names->emplace_back(name.data(), size);
  }
}

int reg_put_name_list(const std::vector<std::string>& names, char* buffer, uint32_t* length,
                      uint32_t* count) {
  uint64_t needed = 1;
  // Each name counts with its NUL, and the 1 above is the closing empty text: "ab" and "c" need 3
  // + 2 + 1 = 6.
  for (const std::string& n : names) needed += n.size() + 1;
  uint32_t room = buffer ? *length : 0;
  uint64_t pos = 0;
  for (const std::string& n : names) {
    // Stops at the first name that does not fit instead of trying shorter ones after it, so what
    // is copied is an unbroken start of the list.
    if (buffer == nullptr || pos + n.size() + 1 > room) break;
    memcpy(buffer + pos, n.c_str(), n.size() + 1);
    pos += n.size() + 1;
  }
  if (count) *count = (uint32_t)names.size();
  *length = needed > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)needed;
  if (buffer == nullptr) return 0;
  if (needed > room) return PF_ERROR_MORE_DATA;
  // Here needed equals pos + 1 and is within room, so the closing NUL fits.
  buffer[pos] = '\0';
  return 0;
}
