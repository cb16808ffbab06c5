// The fetch binding of the unloader: each described column rewritten to
// the host type its unload text is made from, its data placed in one row
// block (aligned for its type) and its indicator in a second block.  Both
// blocks live for the whole run and only grow.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct sqlda;

// offset rounded up for a host or SQL type: 2, 4, 8 or 1.
int host_type_align(int offset, int type);

// Rewrites the sqlvars of a described row and points them into the row
// blocks; BYTE and TEXT columns get temp cells.  0, or -1 after a reported
// failure (out of memory, no temp file name).
int bind_fetch_buffers(struct sqlda* row);

// Under -X: fills the data area of every VARCHAR-like column with blanks,
// so the writer finds the fetched terminator behind the value.
void prefill_varchars(const struct sqlda* row);

// Removes every temp file the row's cells may have left.
void remove_row_temps(const struct sqlda* row);

// Frees the blocks (tests; the program keeps them).
void row_blocks_free(void);

#ifdef __cplusplus
}
#endif
