// The import's main loop and table load: every statement of the schema is
// classified, header comments set up what follows, SQL statements run (a
// CREATE TABLE gains extent sizes on a full server), and right after a
// table is created (disk) or when its data marker arrives (tape) its rows
// are loaded through an insert cursor under a table lock, committed when
// the table is done.
#pragma once

#include "tools/tqrestore/imp_headers.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sqlda;

// 0 at the end of the schema, -1 on a failure that stops the import or a
// stop chosen by the user.
int imp_process_schema(void);

// Locks, loads and unlocks one table: 0 or -1.
int imp_load_table(const imp_table_header* table, int rows, const char* data_path);
// Reads rows records from the data file (mode 1) or the tape stream
// (mode 2) and puts each through the open insert cursor.  0 or -1.
int imp_row_loop(const char* data_path, int rows, int mode, struct sqlda* row);

#ifdef __cplusplus
}
#endif
