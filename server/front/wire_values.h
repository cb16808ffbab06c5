// Values between the engine and the wire: a row of engine values written in
// the stored column forms the client reads (through the base types
// library), a stored row or a bind item read back into engine values, and
// the exact text of a DECIMAL.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/types/typed_value.h"
#include "server/engine.h"
#include "server/front/wire_stream.h"

namespace tqs::front {

// Makes the value conversions use the "C" conventions with no client
// locale set-up (once per process; every entry point below needs it).
void use_server_value_locale();

// Bytes a column of this type takes in a row.
int stored_size(int coltype, int collength);
// The row size of a description.
int tuple_size(const std::vector<ColumnDesc>& cols);

// Called for every BYTE or TEXT column of a row: fills the descriptor the
// row carries (the value itself goes out in chunks when asked for).
using BlobHandler = std::function<void(const Value& v, int col, blob_desc& d)>;

// Writes one row (tuple_size bytes at out).  0, or the conversion's sqlcode.
int row_to_stored(const Row& row, const std::vector<ColumnDesc>& cols, uint8_t* out,
                  const BlobHandler& blobs);

// Reads a typed value as the engine takes it (NULL for a NULL value).
// BYTE and TEXT values give NULL here; their data arrive separately.
Value typed_to_engine(const typed_value& v);

// One column of a stored row.  Throws SqlError on a value the type cannot
// hold.
Value stored_to_engine(const uint8_t* data, size_t size, int coltype, int collength, bool* is_blob);
// The same into out, whose text keeps its storage (no allocation per value
// of a row read again and again).
void stored_to_engine(const uint8_t* data, size_t size, int coltype, int collength, bool* is_blob,
                      Value& out);

// One bind item from the wire: short type, short indicator, short length
// word, then the value.  *sql_type gets the item's type.  A BYTE or TEXT
// item that is not NULL gives an empty placeholder, to be filled by the
// blob inputs.  Throws WireError (the bytes are not a bind item) or, after
// the whole item is read, SqlError (its value cannot be converted).
Value read_bind_item(WireReader& r, int* sql_type);

// Exact text of a DECIMAL ("-12.50", "0.001", "1000"); empty for NULL.
std::string decimal_text(const decimal_value& d);

}  // namespace tqs::front
