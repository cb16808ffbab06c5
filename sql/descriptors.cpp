// The table of named descriptors: a hash of descriptor names to sqlda
// records.  Nothing in the programs fills it, so a lookup by name finds
// nothing unless a table has been installed.
#include <stdint.h>
#include <string.h>

#include "sql/runtime.h"
#include "sql/stmt.h"

extern "C" unsigned sql_descriptor_hash(const char* name, unsigned buckets) {
  uint16_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++) {
    h = static_cast<uint16_t>(h * 16 + *p);
    if (h >= 4096) h = static_cast<uint16_t>(h ^ ((h & 0xF000) >> 8) ^ (h & 0xF000));
  }
  return buckets == 0 ? 0 : h % buckets;
}

extern "C" sqlda* sql_find_descriptor(const char* name) {
  sql_runtime* rt = sql_runtime_peek();
  if (name == nullptr || rt == nullptr || rt->descriptors == nullptr) return nullptr;
  const sql_desc_table* t = rt->descriptors;
  if (t->buckets == 0 || t->heads == nullptr) return nullptr;
  for (const sql_desc_node* n = t->heads[sql_descriptor_hash(name, t->buckets)]; n; n = n->next) {
    if (n->entry.name != nullptr && strcmp(n->entry.name, name) == 0) return n->entry.descriptor;
  }
  return nullptr;
}
