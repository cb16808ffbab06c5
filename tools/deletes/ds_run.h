// What `deletes` does: one service name on the command line, removed through
// the service control manager; failures are reported on `out`.
#pragma once

#include <stdio.h>

#include "tools/deletes/ds_ops.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DS_USAGE "USAGE: deletes <service name>"

// The names of the calls in failure reports.
#define DS_OPEN_MANAGER_FAILED "OpenSCManager() failed"
#define DS_OPEN_SERVICE_FAILED "OpenService() failed"
#define DS_DELETE_SERVICE_FAILED "DeleteService() failed"
#define DS_CLOSE_HANDLE_FAILED "CloseServiceHandle() failed"
#define DS_FORMAT_MESSAGE_FAILED "FormatMessage() failed"

// Runs the program over argv; returns the exit code: 0 when the service was
// removed, 1 after the usage line or any failure.
int ds_run(const ds_ops* ops, int argc, char** argv, FILE* out);

// Reports a failed call: "<what>: <last error>: <system text>\n".  Returns 1.
int ds_report_failure(const ds_ops* ops, const char* what, FILE* out);

#ifdef __cplusplus
}
#endif
