// The program's wiring: the schema module's hooks, the unloader's runtime
// and catalog tables, the statistics pass's row source and the database
// steps of the run, each filled with the real module's functions.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void export_program_install(void);

#ifdef __cplusplus
}
#endif
