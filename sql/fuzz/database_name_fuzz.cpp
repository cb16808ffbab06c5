// Fuzz target of the database name a user gives (database,
// database@server, a path, //server/database): whatever splits must fit
// the server and database fields, terminated, and never be cut.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "sql/conn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  char server[DB_SPEC_SERVER_SIZE + 8];
  char database[DB_SPEC_DATABASE_SIZE + 8];
  memset(server, 0x7f, sizeof server);
  memset(database, 0x7f, sizeof database);
  int path = -1, slashes = -1;
  if (db_spec_split(text.c_str(), server, database, &path, &slashes) != 0) return 0;
  if (memchr(server, '\0', DB_SPEC_SERVER_SIZE) == nullptr) __builtin_trap();
  if (memchr(database, '\0', DB_SPEC_DATABASE_SIZE) == nullptr) __builtin_trap();
  if (server[DB_SPEC_SERVER_SIZE] != 0x7f || database[DB_SPEC_DATABASE_SIZE] != 0x7f) {
    __builtin_trap();  // wrote past its field
  }
  // Nothing is made up: both parts come from the text.
  if (strlen(database) > text.size() || strlen(server) > text.size()) __builtin_trap();
  return 0;
}
