// The system catalog of a database: the catalog tables with their columns
// and types, which are created in every database file and described in its
// own systables and syscolumns (tabid 1 and up).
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

// Name of the catalog owner, the administrative user.
constexpr const char* kCatalogOwner = "quelmara";

}  // namespace tqs
