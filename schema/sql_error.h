// The schema module's report of an SQL error on standard output: the
// sqlcode and its catalog text, then the secondary (ISAM) code and its text.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// "%d - " with code, the catalog text of code used as a format with errm
// (only when the lookup succeeded), then for a nonzero isam "%d - " and the
// text the lookup left (its fallback when the catalog lacks the number).
// Only "%s" (errm) and "%%" of a catalog text are expanded; any other
// conversion is written as it stands.
void sql_error_report(int code, const char* errm, int isam);

// The report of the current sqlca: 0.  The passes call print_sql_error,
// which runs the print_sql_error slot of schema_hooks when a program filled
// it, else schema_report_sqlca.
int print_sql_error(void);
int schema_report_sqlca(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>
// A catalog text with "%s" replaced by arg and "%%" by "%"; nothing else is
// interpreted, so no text can read arguments that are not there and no
// server text acts as a format.
std::string sql_error_expand(const char* format, const char* arg);
#endif
