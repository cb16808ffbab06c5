// The bind items of one message, each value encoded (and its text
// converted to the server code set) once: the check before the message
// begins and the bytes written are the same encoding.  C++ only.
#pragma once

#include <stddef.h>

#include <vector>

#include "base/types/typed_value.h"

struct sql_runtime;

struct sql_bind_items {
  std::vector<unsigned char> bytes;  // the items one after another
  std::vector<size_t> ends;          // where each item ends in bytes
};

// Memory a cleared buffer keeps for the next message.
constexpr size_t kBindItemsKept = size_t{1} << 20;

// Appends the item of v: 0, or -460 (a text over 65535 bytes) or -23113
// (a text that does not convert) with nothing appended.
int sql_bind_items_add(sql_bind_items* items, const typed_value* v, int as_decimal);
// Empties items (giving back a large allocation).
void sql_bind_items_clear(sql_bind_items* items);
// Writes items [first, last) into the current connection's stream: 0 or -1.
int sql_bind_items_send(const sql_bind_items* items, size_t first, size_t last,
                        struct sql_runtime* rt);
// 1 when a host value of host_type binds a BYTE or TEXT input sent after
// the bind values (a locator or a file name that is not null), else 0.
int sql_bind_blob_inputs(const typed_value* v, int host_type, const short* indicator);
// The thread's buffer, reused from message to message.
sql_bind_items* sql_bind_items_local();
