// The "-V" option every tool runs at start: prints the banner and exits.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define TQ_VERSION_BANNER "QUELMARA-SQL Version 7.30.TC3  "

// 0 when it does nothing; with argc 2 and "-V" or "-v" it writes the banner
// and a newline to the standard output and ends the process with 0.
int version_option(int argc, const char* first_argument, const char* banner);

#ifdef __cplusplus
}
#endif
