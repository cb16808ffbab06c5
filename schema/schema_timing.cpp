// SQDEBUG timing files, marks and totals of the schema printer.
#include "schema/schema_timing.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "oslib/nt_names.h"
#include "schema/schema_settings.h"

// Measures how long the schema printer's calls take with a single running mark: each lap returns
// the seconds since the mark and moves the mark to the present. schema_timing_start opens the
// files and sets the first mark; schema_timing_add and schema_timing_step then charge a lap to a
// call's total or to a label, and schema_timing_summary prints the totals to the run file. They
// all share this one record, so a call timed inside another moves the mark, and the outer call's
// lap covers only the time after it.
struct schema_timing schema_timing = {};

namespace {

// Indexed by enum schema_timed_call, so the order must match it entry for entry. The compiler
// rejects a label too many, but a missing one would leave a null pointer at the end.
const char* const labels[ST_COUNT] = {
    "bldtab",     "gettbnm",   "gettbdims", "getidxlen", "bldcol", "getcinf", "definf",  "blddef",
    "bldnotnull", "objstate",  "getcnm",    "bldunq",    "bldchk", "bldpky",  "bldfrag", "doidx",
    "docon",      "gettbnm_c", "idxcols_1", "idxcols_2", "doopcl", "dovltns", "unload"};

schema_clock_fn clock_fn = nullptr;

int now(long long* seconds, long* microseconds) {
  return clock_fn ? clock_fn(seconds, microseconds) : nt_time_of_day(seconds, microseconds);
}

// A timing file made anew: the old one is removed, and the new one is
// created exclusively (so not through a link someone left in its place)
// with mode 0600.
FILE* create_file(const char* path) {
  // A path that did not exist is fine; any other failure gives up here, since O_EXCL below would
  // refuse a path that still exists.
  if (unlink(path) != 0 && errno != ENOENT) return nullptr;
  // O_CLOEXEC keeps the descriptor out of programs this process starts with exec.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "a");
  // fdopen takes over fd only when it succeeds, so on failure fd must be closed here or it would
  // leak.
  if (f == nullptr) close(fd);
  return f;
}

// A file that could not be created is null; its lines are dropped while the totals still grow.
void line(FILE* f, const char* label, double seconds) {
  if (f) fprintf(f, "Time spent inside: %s, %f \n", label, seconds);
}

}  // namespace

extern "C" const char* const schema_timing_default_paths[3] = {
    "/tmp/tqddl.time", "/tmp/dbtutil.time", "/tmp/dbcutil.time"};

extern "C" const char* schema_timed_label(int call) {
  return call >= 0 && call < ST_COUNT ? labels[call] : "";
}

extern "C" void schema_timing_set_clock(schema_clock_fn clock) { clock_fn = clock; }

extern "C" void schema_timing_start(const char* const paths[3]) {
  const char* const* p = paths ? paths : schema_timing_default_paths;
  FILE** files[3] = {&schema_timing.run_file, &schema_timing.table_file,
                     &schema_timing.column_file};
  for (int i = 0; i < 3; i++) {
    // A second start closes the files of the first one. The totals are not cleared and keep adding
    // up; only schema_timing_reset zeroes them.
    if (*files[i]) fclose(*files[i]);
    *files[i] = create_file(p[i]);
    if (*files[i] == nullptr) {
      fprintf(stderr, "cannot open %s", p[i]);
      fflush(stderr);
    }
  }
  if (schema_timing.run_file) {
    fputs("The following functions are called once from tqddl:main\n", schema_timing.run_file);
  }
  // Taken last, so that the time spent opening the files is not charged to the first lap.
  schema_timing_mark();
}

extern "C" void schema_timing_mark(void) {
  long long s = 0;
  long us = 0;
  if (now(&s, &us) != 0) return;
  schema_timing.mark_seconds = s;
  schema_timing.mark_microseconds = us;
}

extern "C" double schema_timing_lap(void) {
  long long s = 0;
  long us = 0;
  // When the clock fails the old mark stays, so the next lap that succeeds also covers the time
  // this one could not measure.
  if (now(&s, &us) != 0) return 0.0;
  // The microsecond part may be negative and still comes out right: from 10 s 900000 us to 12 s
  // 100000 us it is 2 - 0.8 = 1.2 seconds.
  double seconds = static_cast<double>(s - schema_timing.mark_seconds) +
                   static_cast<double>(us - schema_timing.mark_microseconds) * 1e-6;
  schema_timing.mark_seconds = s;
  schema_timing.mark_microseconds = us;
  return seconds;
}

extern "C" void schema_timing_add(int call, int column) {
  // Leaves before the lap is taken, so a refused call does not move the mark. The range check also
  // guards the indexing of totals and labels.
  if (!schema_settings.timing || call < 0 || call >= ST_COUNT) return;
  double seconds = schema_timing_lap();
  schema_timing.totals[call] += seconds;
  line(column ? schema_timing.column_file : schema_timing.table_file, labels[call], seconds);
}

extern "C" void schema_timing_step(const char* label) {
  if (!schema_settings.timing) return;
  double seconds = schema_timing_lap();
  line(schema_timing.run_file, label ? label : "", seconds);
}

extern "C" void schema_timing_summary(void) {
  FILE* f = schema_timing.run_file;
  if (f == nullptr) return;
  // Each total under its number: a heading line before some, the text up
  // to the function's name, the name, the call it totals.
  struct summary_line {
    const char* heading;
    const char* lead;
    const char* name;
    int call;
  };
  static const summary_line lines[] = {
      {"The following functions are called from dotab\n", "1.Time spent inside:\t\t ", "bldtab",
       ST_BLDTAB},
      {"\tThe following functions are called from bldtab\n", "\t1.1.Time spent inside:\t ",
       "gettbnm", ST_GETTBNM},
      {nullptr, "\t1.2.Time spent inside:\t ", "gettbdims", ST_GETTBDIMS},
      {nullptr, "\t1.3.Time spent inside:\t ", "getidxlen", ST_GETIDXLEN},
      {nullptr, "\t1.4.Time spent inside:\t ", "bldcol", ST_BLDCOL},
      {"\tThe following functions are called from bldcol\n",
       "\t\t1.4.1.Time spent inside: ", "getcinf", ST_GETCINF},
      {nullptr, "\t\t1.4.2.Time spent inside: ", "definf", ST_DEFINF},
      {nullptr, "\t\t1.4.3.Time spent inside: ", "blddef", ST_BLDDEF},
      {nullptr, "\t\t1.4.4.Time spent inside: ", "bldnotnull", ST_BLDNOTNULL},
      {nullptr, "\t\t\t1.4.4.1.Time spent inside: ", "objstate", ST_OBJSTATE},
      {nullptr, "\t\t1.4.5.Time spent inside: ", "getcnm", ST_GETCNM},
      {nullptr, "\t1.5.Time spent inside:\t ", "bldunq", ST_BLDUNQ},
      {nullptr, "\t1.6.Time spent inside:\t ", "bldchk", ST_BLDCHK},
      {nullptr, "\t1.7.Time spent inside:\t ", "bldpky", ST_BLDPKY},
      {nullptr, "\t1.8.Time spent inside:\t ", "bldfrag", ST_BLDFRAG},
      {nullptr, "2.Time spent inside:\t\t ", "doidx", ST_DOIDX},
      {nullptr, "3.Time spent inside:\t\t ", "docon", ST_DOCON},
      {"\tThe following functions are called from docon\n",
       "\t3.1.Time spent inside: ", "gettbnm_c", ST_GETTBNM_C},
      {nullptr, "\t3.2.Time spent inside:\t ", "idxcols_1", ST_IDXCOLS_1},
      {nullptr, "\t3.3.Time spent inside:\t ", "idxcols_2", ST_IDXCOLS_2},
      {nullptr, "4.Time spent inside:\t\t ", "doopcl", ST_DOOPCL},
      {nullptr, "5.Time spent inside:\t\t ", "dovltns", ST_DOVLTNS},
      {nullptr, "6.Time spent inside:\t\t ", "unload", ST_UNLOAD},
  };
  fputs("-------TIME SUMMATION----------\n", f);
  for (const summary_line& l : lines) {
    if (l.heading != nullptr) fputs(l.heading, f);
    fprintf(f, "%s%s, %f \n", l.lead, l.name, schema_timing.totals[l.call]);
  }
  fflush(f);
}

extern "C" void schema_timing_reset(void) {
  FILE* files[3] = {schema_timing.run_file, schema_timing.table_file, schema_timing.column_file};
  for (FILE* f : files) {
    if (f) fclose(f);
  }
  // Clearing the record also nulls the three closed file pointers, so a second reset or a new
  // start cannot close them again.
  schema_timing = {};
  clock_fn = nullptr;
}
