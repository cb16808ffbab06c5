// SQDEBUG timing files, marks and totals of the schema printer.
#include "schema/schema_timing.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "oslib/nt_names.h"
#include "schema/schema_settings.h"

struct schema_timing schema_timing = {};

namespace {

const char* const labels[ST_COUNT] = {
    "bldtab", "gettbnm", "gettbdims", "getidxlen", "bldcol", "getcinf", "definf", "blddef",
    "bldnotnull", "objstate", "getcnm", "bldunq", "bldchk", "bldpky", "bldfrag", "doidx",
    "docon", "gettbnm_c", "idxcols_1", "idxcols_2", "doopcl", "dovltns", "unload"};

schema_clock_fn clock_fn = nullptr;

int now(long long* seconds, long* microseconds) {
  return clock_fn ? clock_fn(seconds, microseconds) : nt_time_of_day(seconds, microseconds);
}

// A timing file made anew: the old one is removed, and the new one is
// created exclusively (so not through a link someone left in its place)
// with mode 0600.
FILE* create_file(const char* path) {
  if (unlink(path) != 0 && errno != ENOENT) return nullptr;
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "a");
  if (f == nullptr) close(fd);
  return f;
}

void line(FILE* f, const char* label, double seconds) {
  if (f) fprintf(f, "Time spent inside: %s, %f \n", label, seconds);
}

}  // namespace

extern "C" const char* const schema_timing_default_paths[3] = {"/tmp/tqddl.time", "/tmp/dbtutil.time",
                                                               "/tmp/dbcutil.time"};

extern "C" const char* schema_timed_label(int call) {
  return call >= 0 && call < ST_COUNT ? labels[call] : "";
}

extern "C" void schema_timing_set_clock(schema_clock_fn clock) { clock_fn = clock; }

extern "C" void schema_timing_start(const char* const paths[3]) {
  const char* const* p = paths ? paths : schema_timing_default_paths;
  FILE** files[3] = {&schema_timing.run_file, &schema_timing.table_file, &schema_timing.column_file};
  for (int i = 0; i < 3; i++) {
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
  if (now(&s, &us) != 0) return 0.0;
  double seconds = static_cast<double>(s - schema_timing.mark_seconds) +
                   static_cast<double>(us - schema_timing.mark_microseconds) * 1e-6;
  schema_timing.mark_seconds = s;
  schema_timing.mark_microseconds = us;
  return seconds;
}

extern "C" void schema_timing_add(int call, int column) {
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
  const double* t = schema_timing.totals;
  fputs("-------TIME SUMMATION----------\n", f);
  fputs("The following functions are called from dotab\n", f);
  fprintf(f, "1.Time spent inside:\t\t %s, %f \n", "bldtab", t[ST_BLDTAB]);
  fputs("\tThe following functions are called from bldtab\n", f);
  fprintf(f, "\t1.1.Time spent inside:\t %s, %f \n", "gettbnm", t[ST_GETTBNM]);
  fprintf(f, "\t1.2.Time spent inside:\t %s, %f \n", "gettbdims", t[ST_GETTBDIMS]);
  fprintf(f, "\t1.3.Time spent inside:\t %s, %f \n", "getidxlen", t[ST_GETIDXLEN]);
  fprintf(f, "\t1.4.Time spent inside:\t %s, %f \n", "bldcol", t[ST_BLDCOL]);
  fputs("\tThe following functions are called from bldcol\n", f);
  fprintf(f, "\t\t1.4.1.Time spent inside: %s, %f \n", "getcinf", t[ST_GETCINF]);
  fprintf(f, "\t\t1.4.2.Time spent inside: %s, %f \n", "definf", t[ST_DEFINF]);
  fprintf(f, "\t\t1.4.3.Time spent inside: %s, %f \n", "blddef", t[ST_BLDDEF]);
  fprintf(f, "\t\t1.4.4.Time spent inside: %s, %f \n", "bldnotnull", t[ST_BLDNOTNULL]);
  fprintf(f, "\t\t\t1.4.4.1.Time spent inside: %s, %f \n", "objstate", t[ST_OBJSTATE]);
  fprintf(f, "\t\t1.4.5.Time spent inside: %s, %f \n", "getcnm", t[ST_GETCNM]);
  fprintf(f, "\t1.5.Time spent inside:\t %s, %f \n", "bldunq", t[ST_BLDUNQ]);
  fprintf(f, "\t1.6.Time spent inside:\t %s, %f \n", "bldchk", t[ST_BLDCHK]);
  fprintf(f, "\t1.7.Time spent inside:\t %s, %f \n", "bldpky", t[ST_BLDPKY]);
  fprintf(f, "\t1.8.Time spent inside:\t %s, %f \n", "bldfrag", t[ST_BLDFRAG]);
  fprintf(f, "2.Time spent inside:\t\t %s, %f \n", "doidx", t[ST_DOIDX]);
  fprintf(f, "3.Time spent inside:\t\t %s, %f \n", "docon", t[ST_DOCON]);
  fputs("\tThe following functions are called from docon\n", f);
  fprintf(f, "\t3.1.Time spent inside: %s, %f \n", "gettbnm_c", t[ST_GETTBNM_C]);
  fprintf(f, "\t3.2.Time spent inside:\t %s, %f \n", "idxcols_1", t[ST_IDXCOLS_1]);
  fprintf(f, "\t3.3.Time spent inside:\t %s, %f \n", "idxcols_2", t[ST_IDXCOLS_2]);
  fprintf(f, "4.Time spent inside:\t\t %s, %f \n", "doopcl", t[ST_DOOPCL]);
  fprintf(f, "5.Time spent inside:\t\t %s, %f \n", "dovltns", t[ST_DOVLTNS]);
  fprintf(f, "6.Time spent inside:\t\t %s, %f \n", "unload", t[ST_UNLOAD]);
  fflush(f);
}

extern "C" void schema_timing_reset(void) {
  FILE* files[3] = {schema_timing.run_file, schema_timing.table_file, schema_timing.column_file};
  for (FILE* f : files) {
    if (f) fclose(f);
  }
  schema_timing = {};
  clock_fn = nullptr;
}
