// SQDEBUG timing of the schema printer: the three timing files, the time
// mark, the running totals of the timed calls of the table and column
// passes, and the summary written at the end of a run.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// The timed calls, in the order of the summary.
enum schema_timed_call {
  ST_BLDTAB,
  ST_GETTBNM,
  ST_GETTBDIMS,
  ST_GETIDXLEN,
  ST_BLDCOL,
  ST_GETCINF,
  ST_DEFINF,
  ST_BLDDEF,
  ST_BLDNOTNULL,
  ST_OBJSTATE,
  ST_GETCNM,
  ST_BLDUNQ,
  ST_BLDCHK,
  ST_BLDPKY,
  ST_BLDFRAG,
  ST_DOIDX,
  ST_DOCON,
  ST_GETTBNM_C,
  ST_IDXCOLS_1,
  ST_IDXCOLS_2,
  ST_DOOPCL,
  ST_DOVLTNS,
  ST_UNLOAD,
  ST_COUNT
};

struct schema_timing {
  FILE* run_file;     // lines of the front end's steps
  FILE* table_file;   // lines of the table passes
  FILE* column_file;  // lines of the column passes
  double totals[ST_COUNT];
  long long mark_seconds;
  long mark_microseconds;
};
extern struct schema_timing schema_timing;

// The label of a timed call ("bldtab", ...), or "".
const char* schema_timed_label(int call);

// The clock (null: nt_time_of_day): 0, or -1 when the time is not known.
typedef int (*schema_clock_fn)(long long* seconds, long* microseconds);
void schema_timing_set_clock(schema_clock_fn clock);

// Default paths of the run, table-pass and column-pass files.
extern const char* const schema_timing_default_paths[3];

// Opens the three files (paths null: the defaults): each is removed and
// created anew, for this user only and never through a link; one that
// cannot be created gives "cannot open " and its path on standard error
// and stays closed.  The run file starts with its header line.  Then the
// first mark is taken.
void schema_timing_start(const char* const paths[3]);

// Takes a new mark.
void schema_timing_mark(void);
// Seconds since the mark; the mark is taken again.
double schema_timing_lap(void);

// A timed call of a pass ended: its seconds since the mark are added to
// its total and "Time spent inside: %s, %f \n" goes to the column-pass
// file (column nonzero) or the table-pass file.  Nothing unless the
// timing flag of schema_settings is on.
void schema_timing_add(int call, int column);
// A step of the front end ended: its line goes to the run file.
void schema_timing_step(const char* label);
// The summary of the totals, to the run file.
void schema_timing_summary(void);

// Closes the files and forgets totals, mark and clock.
void schema_timing_reset(void);

#ifdef __cplusplus
}
#endif
