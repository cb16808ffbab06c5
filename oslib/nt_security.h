// The NT user and security layer: who runs the process, which registry
// holds the product's security settings, the names of its four user
// groups, user ids kept in the registry, logon and logoff, and the passwd
// and group look-ups.
#pragma once

#include <stdint.h>

#include "platform/registry.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of the layer besides 0 and Win32 codes.
enum {
  NT_SEC_NO_SERVER = 1,         // QUELMARASERVER not in the environment
  NT_SEC_NO_NEW_UID = 12877,    // no user id left to hand out
  NT_SEC_WRITE_FAILED = 12878,  // the registration could not be written
  NT_SEC_NO_MEMORY = 12879,
  NT_SEC_TABLE_INSERT = 12880,
  NT_SEC_UNKNOWN_UID = 12881,  // logoff of an id not logged on
  NT_SEC_LOCK_FAILED = 12885   // the user registry lock could not be taken or released
};

// The id given when a registration or logon fails: never handed out.
enum { NT_INVALID_UID = 0xFFFF, NT_USERS_GID = 4 };

struct nt_passwd {
  char* pw_name;
  const char* pw_passwd;
  int pw_uid;
  int pw_gid;
  const char* pw_comment;
  const char* pw_gecos;
  const char* pw_dir;
  const char* pw_shell;
};

int nt_security_init(void);
int nt_security_term(void);
// Frees the member lists of this thread's group records and the further
// list, and clears them.
void nt_free_string_lists(void);

int nt_getuid(void);
int nt_getgid(void);
// domain, backslash, user of the current logged-on user (per thread).
const char* nt_login_name(void);
struct nt_passwd* nt_getpwuid(int uid);
struct nt_passwd* nt_getpwnam(const char* name);
// user: in/out (the bare user name is written back); 0 or an error.
int nt_logon(char* user, const char* domain, const char* password, int* uid);
int nt_logoff(int uid);
const char* nt_localsystem_name(void);

// The thread's group table: DBSA 1, DBSSO 2, AAO 3, USERS 4.
struct nt_group* nt_group_table(int* count);

// Registers an account (domain\user) and gives its id: 0 or an error, with
// *uid NT_INVALID_UID on failure.
int nt_register_account(const char* account, int* uid);

// The platform services the layer uses, replaceable for tests.
typedef struct nt_security_ops {
  // The process user's account name and domain.
  int (*process_account)(char* user, uint32_t user_size, char* domain, uint32_t domain_size);
  // The domain of an account name on a machine (null: local); 0 or an error.
  int (*lookup_account)(const char* machine, const char* user, char* domain, uint32_t domain_size);
  // The account name of a SID text.
  int (*lookup_sid)(const char* sid, char* name, uint32_t size);
  // Checks a password: 0 with a token, or an error.
  int (*logon)(const char* user, const char* domain, const char* password, void** token);
  void (*close_token)(void* token);
  // 1 when this computer is a primary or backup domain controller.
  int (*is_domain_controller)(void);
  // The domain controller of a domain: 0 or an error.
  int (*dc_name)(const char* domain, char* machine, uint32_t size);
  void (*sleep_ms)(int ms);
} nt_security_ops;

// Installs ops (null restores the defaults; null slots keep the defaults).
void nt_security_set_ops(const nt_security_ops* ops);

// Process-wide identity, for the other OS layer calls and tests.
const char* nt_security_user(void);
const char* nt_security_domain(void);
const char* nt_security_group_name(int index);  // 0 DBSA .. 3 USERS
const char* nt_security_group_domain(void);
// "" when accounts are authenticated locally.
const char* nt_security_auth_machine(void);
int nt_security_accounts_local(void);
pf_hkey nt_security_root(void);

#ifdef __cplusplus
}
#endif
