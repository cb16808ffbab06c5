// The export's runtime calls filled with the SQL runtime's entry points:
// the unloader's table and the statistics pass's row source.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct unload_sql_ops;
struct dist_row_source;

const struct unload_sql_ops* unload_runtime_ops(void);
// full_server answers whether tables are named with their owners.
const struct dist_row_source* dist_runtime_source(int (*full_server)(void));

#ifdef __cplusplus
}
#endif
