// The registry store: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER kept in files
// under the directory that QUELMARA_REGISTRY names (default
// $HOME/.quelmara/registry), and other machines' HKEY_LOCAL_MACHINE as named
// roots under the same directory.
//
// Semantics callers may rely on:
// - Every call returns a Win32 code: 0, or PF_ERROR_* of platform/error_codes.h
//   (2 missing key or value, 5 access denied, 6 bad handle, 87 bad argument,
//   161 bad path, 234 buffer too small, 259 no more items, 1010 damaged key,
//   1015 damaged value, 1016 store I/O failure, 1018 key deleted under an open
//   handle, 1021 non-volatile child of a volatile key, 1722 unknown machine).
// - Key paths use '\' between names ("Software\Quelmara\SQLHOSTS").  Names
//   are compared without regard to ASCII case, keep the case they were
//   created with, and may hold any byte but '\' and NUL (a key name at most
//   255 bytes, a value name at most 16383); "..", "/" and control bytes are
//   ordinary characters that never leave their key.  The empty value name is
//   the key's default value.
// - Enumeration is alphabetical by upper-cased name and stable while the key
//   does not change.
// - Creating a key is atomic: of several processes creating the same key at
//   once exactly one gets PF_REG_CREATED_NEW_KEY, so a volatile key serves as
//   a lock between processes (create it; whoever created it holds the lock;
//   delete it to release).
// - Volatile keys vanish when the machine boots again.
// - Value data are stored as given (a REG_SZ's terminating NUL is part of its
//   data when the caller passes it); at most PF_REG_MAX_DATA bytes.  A
//   REG_DWORD is 4 bytes, least significant first.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pf_hkey_rec* pf_hkey;

#define PF_HKEY_CLASSES_ROOT ((pf_hkey)(uintptr_t)0x80000000u)
#define PF_HKEY_CURRENT_USER ((pf_hkey)(uintptr_t)0x80000001u)
#define PF_HKEY_LOCAL_MACHINE ((pf_hkey)(uintptr_t)0x80000002u)
#define PF_HKEY_USERS ((pf_hkey)(uintptr_t)0x80000003u)

// Access rights of a key handle.
#define PF_KEY_QUERY_VALUE 0x0001u
#define PF_KEY_SET_VALUE 0x0002u
#define PF_KEY_CREATE_SUB_KEY 0x0004u
#define PF_KEY_ENUMERATE_SUB_KEYS 0x0008u
#define PF_KEY_NOTIFY 0x0010u
#define PF_KEY_READ 0x20019u
#define PF_KEY_WRITE 0x20006u
#define PF_KEY_ALL_ACCESS 0xF003Fu

// Options of pf_reg_create_key.
#define PF_REG_OPTION_NON_VOLATILE 0u
#define PF_REG_OPTION_VOLATILE 1u

// Dispositions returned by pf_reg_create_key.
#define PF_REG_CREATED_NEW_KEY 1u
#define PF_REG_OPENED_EXISTING_KEY 2u

// Value types.
#define PF_REG_NONE 0u
#define PF_REG_SZ 1u
#define PF_REG_EXPAND_SZ 2u
#define PF_REG_BINARY 3u
#define PF_REG_DWORD 4u
#define PF_REG_MULTI_SZ 7u

#define PF_REG_MAX_KEY_NAME 255u
#define PF_REG_MAX_VALUE_NAME 16383u
#define PF_REG_MAX_DATA (1024u * 1024u)

// Opens `subkey` of `key` (null or "" opens `key` itself again).
int pf_reg_open_key(pf_hkey key, const char* subkey, uint32_t access, pf_hkey* out);

// Opens `subkey`, creating it and any missing keys on its path.  New keys get
// `key_class` (may be null) and the options (PF_REG_OPTION_VOLATILE or not).
// `disposition` (may be null) tells whether the last key was new.
int pf_reg_create_key(pf_hkey key, const char* subkey, const char* key_class, uint32_t options,
                      uint32_t access, pf_hkey* out, uint32_t* disposition);

// Closes a handle; closing a predefined root is a no-op.
int pf_reg_close_key(pf_hkey key);

// Reads a value.  type and data may be null.  *size is the buffer size on
// entry and the value's size on return.  A null data buffer asks for the
// size (0 and *size set); a buffer shorter than the value gives 234 with the
// needed size in *size and nothing copied.
int pf_reg_query_value(pf_hkey key, const char* name, uint32_t* type, void* data, uint32_t* size);

// Writes a value (creates or replaces it).  name null or "" is the default
// value.
int pf_reg_set_value(pf_hkey key, const char* name, uint32_t type, const void* data, uint32_t size);

// Deletes a value; 2 when it does not exist.
int pf_reg_delete_value(pf_hkey key, const char* name);

// Deletes the key `subkey` of `key` with its values; a key that still has
// subkeys is refused with 5; a missing one gives 2.
int pf_reg_delete_key(pf_hkey key, const char* subkey);

// The index-th subkey name in enumeration order.  *name_size is the buffer
// size in bytes on entry; on return the name's length without its NUL (also
// on 234, when the buffer cannot take the name and its NUL).  259 past the
// last subkey.
int pf_reg_enum_key(pf_hkey key, uint32_t index, char* name, uint32_t* name_size);

// The index-th value: its name as pf_reg_enum_key gives names, and type and
// data as pf_reg_query_value gives them (type, data and data_size may be
// null).  259 past the last value.
int pf_reg_enum_value(pf_hkey key, uint32_t index, char* name, uint32_t* name_size, uint32_t* type,
                      void* data, uint32_t* data_size);

typedef struct pf_reg_key_info {
  char key_class[256];  // the class given when the key was created
  uint32_t subkeys;
  uint32_t max_subkey_len;  // longest subkey name, without NUL
  uint32_t max_class_len;   // longest subkey class, without NUL
  uint32_t values;
  uint32_t max_value_name_len;
  uint32_t max_value_len;   // largest value data, in bytes
  int64_t last_write_time;  // seconds since 1970
} pf_reg_key_info;

int pf_reg_query_info(pf_hkey key, pf_reg_key_info* info);

// Opens HKEY_LOCAL_MACHINE of machine `machine` ("NAME" or "\\NAME").  Null,
// "" or this computer's name give the local one; a machine the store does
// not know gives 1722.  Other roots than HKEY_LOCAL_MACHINE give 87.  The
// handle is closed with pf_reg_close_key.
int pf_reg_connect(const char* machine, pf_hkey root, pf_hkey* out);

// Makes machine `machine` known to the store (an empty registry of its own),
// so that pf_reg_connect reaches it.  For set-up tools and tests.
int pf_reg_add_machine(const char* machine);

// The store's directory (QUELMARA_REGISTRY, or the default under the home
// directory) into buf; 0, or 234 when it does not fit.
int pf_reg_store_dir(char* buf, uint32_t size);

// Test hook: replaces the machine's boot identity that volatile keys are
// tied to (null restores the real one), so a test can simulate a reboot.
void pf_reg_set_boot_id(const char* boot_id);

#ifdef __cplusplus
}
#endif
