// deletes: removes the Windows service named on the command line from the
// local service control manager.  Exit code 0 when it was removed, 1 after
// the usage line or any failure (reported on standard output).
#include <stdio.h>

#include "tools/deletes/ds_run.h"

int main(int argc, char** argv) {
  int rc = ds_run(ds_platform_ops(), argc, argv, stdout);
  if (fflush(stdout) != 0 && rc == 0) rc = 1;
  return rc;
}
