// Moving a fetched row from the statement's fetch buffer into the caller's
// host variables, with the code-set conversion that fills the rest of a
// destination.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct sql_stmt;
struct sqlvar;
struct sqlda;
struct sql_runtime;
struct cx_cv_object;

// Moves the row at the record's current row into count host entries (or
// the sqlda's).  Returns sqlcode.
int sql_row_to_hosts(struct sql_stmt* record, int count, struct sqlvar* hosts,
                     struct sqlda* descriptor, int exact_lengths, int indicator_required,
                     int skip_blobs, int array_index, struct sql_runtime* rt);

// Converts length bytes into room bytes of destination and fills what is
// left with fill; the bytes written (filled ones aside), or -23103 /
// -23113.  *cut gets the input bytes that did not fit (at most 32767).
int sql_convert_fill(struct cx_cv_object* cv, const char* source, int length, char* destination,
                     int room, int* cut, int fill);

#ifdef __cplusplus
}
#endif
