// The registry configuration API: the client's per-server environment,
// its server entries (sqlhosts and plxhosts), server groups and the user's
// remote-login data in the registry.  Every database tool exports these
// functions by their plain names so that configuration programs can share
// them.  Results are Win32 codes (0 success) unless a function says
// otherwise: 87 a bad argument, -2 a key that could not be opened or
// created, 234 a buffer too short (the needed length in the length word).
//
// The environment functions work on the key
// Software\Quelmara\Velora\<server>\Environment, <server> being
// QUELMARASERVER of the process environment, under the root the caller
// names (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER);
// a read never falls back from one root to the other.  Server entries live
// in HKEY_LOCAL_MACHINE of this or another machine; an unknown machine, or
// one without the entries' key, means this machine's.  Values are texts; a
// missing value reads as an empty text, and writing an empty text deletes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/registry.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { QMRA_READ = 1, QMRA_WRITE = 2, QMRA_DELETE = 4 };
enum { QMRA_KIND_SQLHOSTS = 40, QMRA_KIND_PLXHOSTS = 46 };
enum { QMRA_NO_KEY = -2 };

// ---- the environment record ----------------------------------------------
typedef struct reg_env_record {
  char quelmaraserver[19];
  char dbpath[129];
  char dbdate[6];
  char dbmoney[19];
  char dbtime[81];
  char dbtemp[81];
  char dblang[19];
  char dbansiwarn;
  char quelmaradir[257];  // at most 255 characters read
  char* client_locale;    // into the variable area, or null
  char* db_locale;        // into the variable area, or null
  char dbnls[3];
  char collchar[3];
  char lang[81];
  char lc_collate[81];
  char lc_ctype[81];
  char lc_monetary[81];
  char lc_numeric[81];
  char lc_time[81];
  char conretry[4];
  char contime[4];
  char delimident[5];
  char reserved1[3][19];
  char reserved2[2];
  char reserved3[3][19];
  char quelmarasqlhosts[255];
  char fet_buff_size[6];
  char cc8bitlevel[2];
  char esqlmf[2];
  char cx_date[129];
  char cx_datetime[129];
  char dbalsbc[2];
  char dbapicode[24];
  char dbasciibc[2];
  char dbcentury[2];
  char dbcodeset[24];
  char dbconnect[2];
  char dbcsconv[9];
  char dbcsoverride[2];
  char dbcswidth[12];
  char dbfltmsk[4];
  char dbmoneyscale[6];
  char dbss2[5];
  char dbss3[5];
  char reserved4[257];
  char variable[];  // CLIENT_LOCALE text, then DB_LOCALE text
} reg_env_record;

// Size of the fixed part; a read that finds locale values grows the record
// to this plus 2 plus both values' lengths.
#define REG_ENV_FIXED_SIZE (offsetof(reg_env_record, variable))

// Grows the caller's record to at least size bytes (keeping its contents):
// the new record, or null when that cannot be done.
typedef reg_env_record* (*reg_env_grow_fn)(reg_env_record* record, size_t size);

// ---- server entries ------------------------------------------------------
typedef struct sqlhosts_reg_record {
  char server[19];
  char host[19];
  char service[19];
  char protocol[19];
  char options[256];
} sqlhosts_reg_record;  // 332 bytes

// The older form, also the form of group members.
typedef struct sqlhosts_reg_record_old {
  char server[19];
  char host[19];
  char service[19];
  char protocol[19];
  char options[20];
} sqlhosts_reg_record_old;  // 96 bytes

typedef struct netrc_reg_record {
  char host[19];
  char user[19];
  char password[19];  // clear text for the caller
  char ask_password[2];
} netrc_reg_record;

// ---- server information --------------------------------------------------
enum { QMRA_INFO_TEXT = 255, QMRA_INFO_SPARE = 64, QMRA_INFO_HOST = 19 };
typedef struct server_info_record {
  int words[5];  // 0, -1, -1, (left as it was), -1
  char quelmaradir[QMRA_INFO_TEXT];
  char vlconfig[QMRA_INFO_TEXT];
  char quelmarasqlhosts[QMRA_INFO_TEXT];
  char spare[QMRA_INFO_SPARE];  // never filled
  char host[QMRA_INFO_HOST];
} server_info_record;

typedef struct server_info_record_ex {
  int words[6];  // 0, 1, -1, -1, (left as it was), -1
  char quelmaradir[QMRA_INFO_TEXT];
  char vlconfig[QMRA_INFO_TEXT];
  char quelmarasqlhosts[QMRA_INFO_TEXT];
  char spare[QMRA_INFO_SPARE];
  char host[QMRA_INFO_HOST];
} server_info_record_ex;

// ---- the environment of the current server (QUELMARASERVER) --------------
int QmraRegEnv(pf_hkey root, int mode, reg_env_record** record, reg_env_grow_fn grow);
int QmraRegGetEnv(pf_hkey root, const char* name, char* buffer, uint32_t* length);
int QmraRegGetEnvEnum(pf_hkey root, char* buffer, uint32_t* length, uint32_t* count);
int QmraRegSetEnv(pf_hkey root, const char* list, uint32_t count);

// ---- remote-login data of the current user -------------------------------
int QmraRegNetrc(int mode, netrc_reg_record* record);
int QmraRegNetrcEnum(char* buffer, uint32_t* length, uint32_t* count);
int QmraRegProtocolEnum(int mode, char* buffer, uint32_t* length, uint32_t* count);

// ---- server entries --------------------------------------------------------
int QmraRegSqlHostsEx(const char* machine, int mode, int kind, int count,
                      sqlhosts_reg_record* records);
int QmraRegSqlHosts(const char* machine, int mode, int kind, int count,
                    sqlhosts_reg_record_old* record);
int QmraRegSqlHostsEnum(const char* machine, int kind, char* buffer, uint32_t* length,
                        uint32_t* count);
int QmraRegNoGroups(const char* machine, uint32_t* count);
int QmraRegGroupsEnum(const char* machine, char* buffer, uint32_t* length, uint32_t* count);

// ---- installed servers -----------------------------------------------------
// 1, or 0 when the servers' key cannot be opened.
int QmraGetInstalledServerNames(char* buffer, int size, int* count);
// 1 when QUELMARADIR was read, else 0.
int QmraGetQmraDirForServer(const char* server, char* buffer, int size);
// 0 (87 for a null argument).
int QmraGetServerInfo(const char* server, server_info_record* info);
int qmQmraGetServerInfo(const char* server, server_info_record_ex* info);

// ---- the stored form of a netrc password ---------------------------------
enum { ENP_STORED_LEN = 56, ENP_CLEAR_MAX = 18 };
// Mode 1: scrambles clear (at most 18 characters) keyed by user into stored
// (ENP_STORED_LEN characters and a NUL).  Mode 2: unscrambles stored into
// clear (room for ENP_CLEAR_MAX + 1 bytes).  0, or -1 for a bad mode, an
// over-long password or a stored text that does not unscramble with user.
int EnP(char* stored, char* clear, const char* user, int mode);

#ifdef __cplusplus
}
#endif
