// The system catalog of a database: the catalog tables with their columns
// and types, which are created in every database file and described in its
// own systables and syscolumns (tabid 1 and up), and the SQLite indexes
// that keep the engine's and the clients' catalog look-ups from scanning
// whole catalog tables.
#pragma once

#include <string>
#include <vector>

namespace tqs {

struct CatalogColumn {
  const char* name;
  int coltype;
  int collength;
};

struct CatalogTable {
  const char* name;
  std::vector<CatalogColumn> columns;
};

// In tabid order: systables is tabid 1.
const std::vector<CatalogTable>& catalog_tables();

// Index of a catalog table by name (lower case), or -1.
int catalog_table_index(const std::string& name);

// The SQLite statement creating a catalog table.
std::string catalog_create_sql(const CatalogTable& t);

// An SQLite index on a catalog table (not in the catalog itself: no client
// sees it).  Names begin with "tqcat_", which no user object's SQLite name
// does (t<tabid>, i<tabid>_..., c<constrid>, tq_serial_start).
struct CatalogIndex {
  const char* name;
  const char* table;
  const char* columns;  // SQLite column list
};

// Every catalog index, for the catalog of a new database and for a
// database made before the indexes existed.
const std::vector<CatalogIndex>& catalog_indexes();

// CREATE INDEX IF NOT EXISTS for a catalog index.
std::string catalog_index_sql(const CatalogIndex& x);

class Db;
// Creates the catalog indexes a database made before them lacks (at its
// open).  A database that cannot be written now keeps working without
// them (slower); the next open tries again.
void ensure_catalog_indexes(Db& db);

// Name of the catalog owner, the administrative user.
constexpr const char* kCatalogOwner = "quelmara";

}  // namespace tqs
