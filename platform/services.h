// The service control manager: the services of a machine are a key tree of
// its registry store (platform/registry.h), opened, checked and deleted
// through handles, as the system expects of Windows NT.
//
// Layout, under HKEY_LOCAL_MACHINE of the machine:
//   System\CurrentControlSet\Services\<name>     one key per service
//       Type           REG_DWORD   required: a key without it is no service
//       Start          REG_DWORD   (kept, not interpreted)
//       ImagePath      REG_SZ or REG_EXPAND_SZ   (kept, not interpreted)
//       DisplayName    REG_SZ      (kept, not interpreted)
//       ObjectName     REG_SZ      (kept, not interpreted)
//       Administrators REG_MULTI_SZ or REG_SZ    optional, see below
//       <subkeys>      any (Parameters, Enum, ...): removed with the service
//       DeletePending  subkey made by pf_delete_service (the deletion mark)
//   System\CurrentControlSet\Control\ServiceManager
//       Administrators REG_MULTI_SZ or REG_SZ    optional, see below
//
// Who may do what:
// - The administrators of the manager are the accounts listed in
//   Control\ServiceManager\Administrators; without that value, the account
//   that owns the registry store's directory (whoever created the store;
//   opening the manager of a store not yet made makes it, for the caller).  Entries are
//   SID texts ("S-1-5-21-...") or account names ("user", "DOMAIN\user", a
//   group name); "S-1-1-0" is everyone.  The caller matches an entry by its
//   user SID, its primary group or one of its supplementary groups.
//   Entries that name no account grant nothing.
// - Administrators get every right on the manager (PF_SC_MANAGER_ALL_ACCESS);
//   everyone else gets the read rights (connect, enumerate, query lock
//   status, read control).
// - On a service, the administrators are those of its own Administrators
//   value, else those of the manager.  They get every right
//   (PF_SERVICE_ALL_ACCESS, which holds PF_DELETE); everyone else gets the
//   read rights (query configuration and status, enumerate dependents,
//   interrogate, user-defined control, read control).
// - A handle asked for a right beyond those granted is refused with 5.
//   Generic rights map as Windows maps them; PF_MAXIMUM_ALLOWED takes what
//   is granted.
// The registry store's files are the outer boundary: the store directory is
// its owner's alone (mode 0700), so these checks govern what callers with
// access to one shared store may do through this interface.
//
// Deletion: pf_delete_service marks the service (the DeletePending subkey,
// created atomically, so of two deleters exactly one succeeds and the other
// gets 1072).  The service is removed when the marking process closes its
// last handle to it; a mark whose process has ended (it did not close its
// handles) is found by the next pf_open_service, which removes the service
// then and answers 1060.  Handles that other processes hold do not delay the
// removal.  Removal takes the Type value first, so a half-finished removal
// never leaves a service that looks alive.
//
// Codes (PF_ERROR_* of platform/error_codes.h), left as the last error
// (pf_get_last_error) by every call, and returned by the int calls:
//   5 access denied, 6 not a handle of the right kind, 87 null argument,
//   123 service name empty, longer than 256 bytes or holding '\' or '/',
//   1060 no such service, 1065 a database name other than "ServicesActive",
//   1072 service already marked for deletion (or removed since it was
//   opened), 1722 a machine the store does not know; store failures pass
//   through as the registry gives them (1010, 1015, 1016, ...).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pf_sc_handle_rec* pf_sc_handle;

// Standard and generic rights.
#define PF_DELETE 0x00010000u
#define PF_READ_CONTROL 0x00020000u
#define PF_WRITE_DAC 0x00040000u
#define PF_WRITE_OWNER 0x00080000u
#define PF_STANDARD_RIGHTS_REQUIRED 0x000F0000u
#define PF_MAXIMUM_ALLOWED 0x02000000u
#define PF_GENERIC_ALL 0x10000000u
#define PF_GENERIC_EXECUTE 0x20000000u
#define PF_GENERIC_WRITE 0x40000000u
#define PF_GENERIC_READ 0x80000000u

// Rights on the manager.
#define PF_SC_MANAGER_CONNECT 0x0001u
#define PF_SC_MANAGER_CREATE_SERVICE 0x0002u
#define PF_SC_MANAGER_ENUMERATE_SERVICE 0x0004u
#define PF_SC_MANAGER_LOCK 0x0008u
#define PF_SC_MANAGER_QUERY_LOCK_STATUS 0x0010u
#define PF_SC_MANAGER_MODIFY_BOOT_CONFIG 0x0020u
#define PF_SC_MANAGER_ALL_ACCESS 0x000F003Fu

// Rights on a service.
#define PF_SERVICE_QUERY_CONFIG 0x0001u
#define PF_SERVICE_CHANGE_CONFIG 0x0002u
#define PF_SERVICE_QUERY_STATUS 0x0004u
#define PF_SERVICE_ENUMERATE_DEPENDENTS 0x0008u
#define PF_SERVICE_START 0x0010u
#define PF_SERVICE_STOP 0x0020u
#define PF_SERVICE_PAUSE_CONTINUE 0x0040u
#define PF_SERVICE_INTERROGATE 0x0080u
#define PF_SERVICE_USER_DEFINED_CONTROL 0x0100u
#define PF_SERVICE_ALL_ACCESS 0x000F01FFu

#define PF_SERVICES_ACTIVE_DATABASE "ServicesActive"
#define PF_SERVICE_NAME_MAX 256u

// Key paths below HKEY_LOCAL_MACHINE.
#define PF_SERVICES_KEY "System\\CurrentControlSet\\Services"
#define PF_SERVICE_MANAGER_KEY "System\\CurrentControlSet\\Control\\ServiceManager"

// Opens the manager of `machine` (null, "" or this computer for the local
// one; "NAME" or "\\NAME" for a machine the store knows) and its database
// (null or "ServicesActive").  Null on failure.
pf_sc_handle pf_open_sc_manager(const char* machine, const char* database, uint32_t access);

// Opens service `name` (compared without regard to ASCII case) through an
// open manager handle.  Null on failure.
pf_sc_handle pf_open_service(pf_sc_handle manager, const char* name, uint32_t access);

// Marks the service for deletion (the handle needs PF_DELETE).  0 or a code.
int pf_delete_service(pf_sc_handle service);

// Closes a manager or service handle; the last handle of the marking process
// to a marked service removes it.  0, or 6 for what is not an open handle.
int pf_close_service_handle(pf_sc_handle handle);

#ifdef __cplusplus
}
#endif
