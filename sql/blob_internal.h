// What the locator, send and fetch files of the BYTE and TEXT values share:
// the locator operations that return their error instead of reporting it,
// and the reporting of such an error with its secondary code.
#pragma once

struct blob_locator;
struct sql_runtime;

// 0 or a negative error number, stored in the locator's status; the
// secondary code of the failure (a callback's result, an OS error number)
// is kept for blob_report.
int blob_do_open(struct blob_locator* loc, int mode, int size);
int blob_do_close(struct blob_locator* loc);
int blob_do_read(struct blob_locator* loc, char* buffer, int room, int* count);
int blob_do_write(struct blob_locator* loc, const char* data, int n);

// Sets sqlcode to code with the secondary code of the last failure; returns
// -1.
int blob_report(int code);
void blob_set_secondary(int secondary);
int blob_last_secondary(void);

// Stream helpers over the wire seam: 0 or -1.
int blob_put16(struct sql_runtime* rt, int value);
int blob_get16(struct sql_runtime* rt, int* value);
// Reads and drops n bytes (n rounded up to even).
int blob_skip(struct sql_runtime* rt, int n);

// 1 when TEXT is converted between client and server (a converter is
// loaded in that direction and no DBAPICODE translation is on).
int blob_text_converts(int to_server);
