// The unloader's runtime and catalog calls answered by the stand-in
// server's engine in process: the SELECT runs on a session and its rows
// are handed to the bound row as a fetch leaves them (BYTE and TEXT
// through the temp cells' callbacks); the statistics pass's rows likewise.
#pragma once

#include <string>

#include "server/engine.h"
#include "tools/tqdump/dump_stats.h"
#include "tools/tqdump/unload.h"

namespace export_test {

// Points the tables at session (null: nothing answers).
void engine_attach(tqs::Session* session);
const unload_sql_ops* engine_sql_ops();
const unload_catalog_ops* engine_catalog_ops();
const dist_row_source* engine_dist_source();
// A Ctrl-C arrives during the nth row fetched from now (0: never).
void engine_interrupt_at_fetch(int n);
// The last SELECT text sent.
const std::string& engine_last_text();
// The base of a table's unload file as the catalog table builds it.
std::string engine_file_base(const std::string& name, int tabid);

}  // namespace export_test
