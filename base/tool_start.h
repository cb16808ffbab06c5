// The start-up steps that the database tools tqdump, tqrestore and tqbulk
// share.  Each step that fails ends the process through nt_exit, with the
// text and exit status those tools give.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Starts the NT security subsystem; when it cannot start, says so on
// standard output and exits 1.
void tool_start_security(void);

// Sets up the client locale; when that fails, writes the locale status and
// its built-in text to standard error and exits -1.
void tool_start_locale(void);

#ifdef __cplusplus
}
#endif
