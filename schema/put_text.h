// The schema module's one writer: every piece of schema text goes through
// put_text to the tape hook, the output stream, standard output and the
// copy stream as schema_settings asks.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// 0, or -1 when the tape hook failed or a stream write failed (the write
// error count of schema_settings then grows).
int put_text(const char* text);
// Writes n bytes of text (which need not end there) the same way.
int put_text_n(const char* text, int n);

// Flushes the output and copy streams, counting a failed flush as a write
// error; closes the output stream unless it is standard output (it is
// then forgotten).  When any write failed during the run, prints message
// 19165 on standard error and returns -1; else 0.
int schema_output_finish(void);

#ifdef __cplusplus
}
#endif
