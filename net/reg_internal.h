// Building blocks of the registry configuration API: key paths from the
// string resources, opening and creating keys, one value read or written,
// the connection to another machine's registry, and the group reader that
// the server lookup uses.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "net/qmra_reg.h"
#include "platform/registry.h"

// Key ids of reg_open_key (the ids of the keys' resource texts).
enum {
  REG_KEY_ENVIRONMENT = 5,
  REG_KEY_SQLHOSTS = QMRA_KIND_SQLHOSTS,
  REG_KEY_NETRC = 41,
  REG_KEY_PLXHOSTS = QMRA_KIND_PLXHOSTS
};

// The class of every key a write creates.
#define REG_KEY_CLASS "Quelmara Registry Info"

// Width passed for a text that has no field of its own.
constexpr uint32_t REG_UNBOUNDED = 0xFFFFFFFFu;

// The resource text of id ("" when there is none).
std::string reg_resource(uint32_t id);

// The path of a key id; false when it cannot be built (for the Environment
// key: QUELMARASERVER unset, or a name that is not one key name).
bool reg_key_path(int key_id, std::string* path);

// A name that can stand as one key name: not empty, no '\'.
bool reg_plain_name(const char* name, size_t width);

// Opens the key (access PF_KEY_READ) or creates it (any other access, all
// access, class REG_KEY_CLASS, non-volatile): a Win32 code.
int reg_open_key(pf_hkey root, int key_id, uint32_t access, pf_hkey* out);
// The same for a subkey name under an open key.
int reg_open_sub(pf_hkey key, const char* name, bool create, pf_hkey* out);

// One value.  Read (mode QMRA_READ): the text into buf, *length its size on
// entry and the value's size with its NUL on return (a null buf asks for
// that size); a missing value (2) or a bad key (1010) reads as an empty
// text and 0; a text that does not fit leaves buf empty and gives 234.
// Write (any other mode): buf's text, at most *length bytes with its NUL
// (87 when not terminated within them), as REG_SZ; an empty or null text
// deletes the value, a missing value counting as success.
int reg_value_named(pf_hkey key, int mode, const char* name, char* buf, uint32_t* length);
int reg_value(pf_hkey key, int mode, uint32_t value_id, char* buf, uint32_t length);

// HKEY_LOCAL_MACHINE of the machine (null or "": local; an unknown machine,
// 1722: local): 0 with *out set, or the connection's failure.
int reg_connect(const char* machine, pf_hkey* out);

// The SQLHOSTS or PLXHOSTS key of a machine, falling back to the local one
// when it cannot be opened there: 0, or QMRA_NO_KEY.  access PF_KEY_READ
// opens, any other access creates it when missing.
int reg_open_hosts(const char* machine, int kind, uint32_t access, pf_hkey* out);

// Subkey names of a key in enumeration order, names longer than max_len
// left out: 0 or the enumeration's failure.
int reg_subkey_names(pf_hkey key, uint32_t max_len, std::vector<std::string>* names);

// Puts names into a NUL-separated list with a closing empty text, under
// the size protocol of the enumerations (buffer null: size query).
int reg_put_name_list(const std::vector<std::string>& names, char* buffer, uint32_t* length,
                      uint32_t* count);

// Group reader of the server lookup.  1 when the entry's PROTOCOL is
// "group".
int reg_is_group(pf_hkey hosts, const char* name);
// The number of member subkeys of a group (0 when it is no group).
int reg_group_count(pf_hkey hosts, const char* group);
// Reads up to *count members in enumeration order into records (older
// form): 0 or the code of a value that did not fit; *count is set to the
// records filled.  Members whose entry cannot be opened are skipped.
int reg_group_members(pf_hkey hosts, const char* group, sqlhosts_reg_record_old* records,
                      int* count);
