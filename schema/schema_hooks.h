// Functions that every program linking the schema module supplies itself.
// The module calls them; it defines none of them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Receives every piece of schema text in tape mode (unless the schema goes
// to a file): 0, or nonzero when the piece could not be written.
int tape_put_string(const char* text);

// Called once per table after its CREATE TABLE text: 0 go on, -1 the table
// pass fails, any other value ends the pass quietly.
int unload(int tabid, int mode);

#ifdef __cplusplus
}
#endif
