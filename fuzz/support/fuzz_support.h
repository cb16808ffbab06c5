// Shared helpers of the fuzz targets.  A target whose set-up fails (no
// installation tree, no locale, no runtime) must stop loudly: fuzzing a
// target that returns early on every input only looks like coverage.
#pragma once

// Stops the process with a message naming what could not be set up, unless
// ok is true.
void tq_fuzz_require(bool ok, const char* what);
