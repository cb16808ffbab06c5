// The service-manager and error-text calls that `deletes` makes, as a table
// of functions, so that the program runs over the platform layer and its
// tests can put failing stand-ins in their place.
#pragma once

#include <stdint.h>

#include "platform/services.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ds_ops {
  // OpenSCManager's, OpenService's, DeleteService's and CloseServiceHandle's
  // roles: null or a non-zero code on failure, the reason in last_error.
  pf_sc_handle (*open_manager)(const char* machine, const char* database, uint32_t access);
  pf_sc_handle (*open_service)(pf_sc_handle manager, const char* name, uint32_t access);
  int (*delete_service)(pf_sc_handle service);
  int (*close_handle)(pf_sc_handle handle);
  // GetLastError's role.
  uint32_t (*last_error)(void);
  // FormatMessage's role: the system's text for a code in a buffer of its
  // own, or null with the reason in last_error; the text is released with
  // free_text (LocalFree's role).
  char* (*format_message)(uint32_t code);
  void (*free_text)(char* text);
} ds_ops;

// The table over the platform layer.
const ds_ops* ds_platform_ops(void);

#ifdef __cplusplus
}
#endif
