// Users and security as the system expects them of Windows NT, over this
// machine's accounts:
// - the user is the OS account that runs the process; accounts are local,
//   and their domain is the computer name (platform/host.h);
// - SIDs are text.  A user's SID is S-1-5-21-A-B-C-1-<uid> and a group's
//   S-1-5-21-A-B-C-2-<gid>, where A, B, C identify this machine (from
//   /etc/machine-id, else the computer name); S-1-5-18 is LocalSystem
//   ("SYSTEM" of domain "NT AUTHORITY");
// - a token records who a process or a logon is; it grants nothing by
//   itself (there is no impersonation: the process keeps its OS identity);
// - logon checks a password against the accounts file (platform/accounts.h,
//   setting QUELMARA_ACCOUNTS) and never accepts a password otherwise;
// - no machine but this one can be asked (1722 for any other), there is no
//   domain controller (2453), and this machine is no domain controller.
// Every call returns 0 or a Win32 code, also stored as the last error.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PF_ACCOUNT_NAME_MAX 257
#define PF_DOMAIN_NAME_MAX 257
#define PF_SID_TEXT_MAX 192

// Kinds of account (SID_NAME_USE).
#define PF_SID_TYPE_USER 1u
#define PF_SID_TYPE_GROUP 2u
#define PF_SID_TYPE_WELL_KNOWN_GROUP 5u

#define PF_LOCAL_SYSTEM_SID "S-1-5-18"

typedef struct pf_account {
  char name[PF_ACCOUNT_NAME_MAX];   // account name, without domain
  char domain[PF_DOMAIN_NAME_MAX];  // the computer name, or "NT AUTHORITY"
  char sid[PF_SID_TEXT_MAX];
  uint32_t sid_type;  // PF_SID_TYPE_*
  uint32_t uid;       // OS user id (users) or group id (groups)
  uint32_t gid;       // OS primary group of a user
} pf_account;

// Looks an account up by name ("user", "DOMAIN\user", a group name, or
// "SYSTEM") on `machine` (null, "" or this computer).  1332 when there is no
// such account, 1722 for another machine.
int pf_lookup_account_name(const char* machine, const char* name, pf_account* out);

// Looks an account up by SID text.  1337 for text that is not a SID, 1332
// for a SID of no account here, 1722 for another machine.
int pf_lookup_account_sid(const char* machine, const char* sid, pf_account* out);

typedef struct pf_token pf_token;

typedef struct pf_token_info {
  pf_account user;                  // who the token is for
  char group_sid[PF_SID_TEXT_MAX];  // the primary group's SID
  int from_logon;                   // 1 for a logon's token, 0 for the process's
} pf_token_info;

// The token of the running process.
int pf_open_process_token(pf_token** out);

// Logs a user on: `domain` must be null, "", "." or this computer's name
// (else 1326); the user must be an OS account listed in the accounts file
// with that password.  1326 for any mismatch, a missing setting or file, or
// an accounts file that others than its owner may write; 87 for null
// arguments.
int pf_logon_user(const char* user, const char* domain, const char* password, pf_token** out);

int pf_get_token_info(const pf_token* token, pf_token_info* out);
// 0, or 6 for a token that is not open.
int pf_close_token(pf_token* token);

// The domain controller of `domain`: there is none here (2453).
int pf_net_get_dc_name(const char* server, const char* domain, char* buf, uint32_t size);

// Server type bits of a machine (server information level 101).
#define PF_SV_TYPE_WORKSTATION 0x1u
#define PF_SV_TYPE_SERVER 0x2u
#define PF_SV_TYPE_DOMAIN_CTRL 0x8u
#define PF_SV_TYPE_DOMAIN_BAKCTRL 0x10u
int pf_net_server_type(const char* server, uint32_t* type);

#ifdef __cplusplus
}
#endif
