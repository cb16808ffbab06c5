// Binding of the unloader's fetches: host types and lengths by SQL type,
// aligned offsets in the data block, one short indicator per column.
#include "tools/tqdump/row_binding.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "base/types/decimal.h"
#include "base/types/display.h"
#include "schema/grow_buffer.h"
#include "sql/sqlda.h"
#include "tools/tqdump/blob_temp.h"
#include "tools/tqdump/exp_report.h"

namespace {

enum { DATA_STEP = 1024, INDICATOR_STEP = 100, SQL_BYTE = 11, SQL_TEXT = 12 };

// Both blocks are reused by each bind, so the data and indicator pointers of an earlier row must
// not be used after a later bind: growth may move a block, and its contents are cleared or
// overwritten.
char* data_block = nullptr;
int data_capacity = 0;
char* indicator_block = nullptr;
int indicator_capacity = 0;

// For a positive step, moves up to the next multiple and leaves an exact multiple alone: 5 to step
// 4 gives 8 / 4 * 4 = 8.
int round_up(int offset, int to) { return (offset + to - 1) / to * to; }

bool is_blob(int sql_type) { return sql_type == SQL_BYTE || sql_type == SQL_TEXT; }

// Host type and bound length of a described column; -1 when its length
// cannot be bound.
int binding(const sqlvar& v, short* host_type, int* length) {
  int sql_type = v.type & 0x1f;
  switch (sql_type) {
    case 1:
    case 2:
    case 6:
      *host_type = SQL_HOST_LONG;
      *length = 4;
      return 0;
    case 4:
      *host_type = SQL_HOST_FLOAT;
      *length = sizeof(float);
      return 0;
    case 3:
      *host_type = SQL_HOST_DOUBLE;
      *length = sizeof(double);
      return 0;
    case 5:
      *host_type = SQL_HOST_DECIMAL;
      *length = sizeof(decimal_value);
      return 0;
    // Same storage as type 5, but a host type of its own, because write_number puts the monetary
    // decimal point only into MONEY texts.
    case 8:
      *host_type = SQL_HOST_MONEY;
      *length = sizeof(decimal_value);
      return 0;
    case SQL_BYTE:
    case SQL_TEXT:
      *host_type = static_cast<short>(sql_type);
      *length = sizeof(blob_temp_cell);
      return 0;
    default: {
      // The unsigned cast keeps a length above 32767 from turning negative. The bound length adds
      // one byte to the width and is capped at SHRT_MAX, since it goes back into a short.
      int width = type_display_width(sql_type, static_cast<unsigned short>(v.length));
      if (width < 0) return -1;
      *host_type = sql_type == 13 || sql_type == 16 ? SQL_HOST_VARCHAR : SQL_HOST_FIXCHAR;
      *length = width + 1 > SHRT_MAX ? SHRT_MAX : width + 1;
      return 0;
    }
  }
}

int alignment_of(short host_type) {
  if (is_blob(host_type)) return static_cast<int>(alignof(blob_temp_cell));
  // 1 rounded up for the type is the type's alignment; never less than
  // the natural alignment of what the area holds.
  int a = host_type_align(1, host_type);
  if (host_type == SQL_HOST_DECIMAL || host_type == SQL_HOST_MONEY) {
    int natural = static_cast<int>(alignof(decimal_value));
    if (natural > a) a = natural;
  }
  return a;
}

}  // namespace

extern "C" {

int host_type_align(int offset, int type) {
  switch (type) {
    case 1:
    case 5:
    case 8:
    case 10:
    case 14:
    case 101:
    case 107:
    case 111:
    case 112:
    case 115: return round_up(offset, 2);
    case 2:
    case 4:
    case 6:
    case 7:
    case 11:
    case 12:
    case 102:
    case 103:
    case 104:
    case 110:
    case 113:
    case 116: return round_up(offset, 4);
    case 3:
    case 105: return round_up(offset, 8);
    default: return offset;
  }
}

// Works in two passes: the first rewrites types and lengths and sums the size, the second hands
// out addresses, which are final only once the block has grown. The row must carry SQL types on
// entry, as they are overwritten here.
int bind_fetch_buffers(sqlda* row) {
  int count = row->count;
  if (count < 0) return -1;
  int size = 0;
  for (int c = 0; c < count; c++) {
    sqlvar& v = row->entries[c];
    short host_type;
    int length;
    if (binding(v, &host_type, &length) != 0) return report_msg(19003);
    int area = length;
    // One byte past the bound length, because char_value may write its terminator at data[length]
    // when the value has no trailing blanks.
    if (host_type == SQL_HOST_FIXCHAR || host_type == SQL_HOST_VARCHAR) area++;
    // A 4-byte long followed by a double: the size goes from 4 up to 8, then to 16.
    size = round_up(size, alignment_of(host_type));
    // Tested before adding, so that neither the sum nor the 16 spare bytes requested below can
    // overflow an int.
    if (size > INT_MAX - area - 16) return report_msg(19003);
    size += area;
    v.type = host_type;
    v.length = static_cast<short>(length);
  }
  if (grow_buffer(&data_block, size + 16, &data_capacity, DATA_STEP) < 0) return -1;
  int indicators = count * static_cast<int>(sizeof(short));
  if (grow_buffer(&indicator_block, indicators + 2, &indicator_capacity, INDICATOR_STEP) < 0)
    return -1;
  memset(data_block, 0, static_cast<size_t>(size + 16));
  int offset = 0;
  short* ind = reinterpret_cast<short*>(indicator_block);
  for (int c = 0; c < count; c++) {
    sqlvar& v = row->entries[c];
    // Must repeat the rounding and area sizes of the first pass exactly, or the last columns would
    // run past the block.
    offset = round_up(offset, alignment_of(v.type));
    v.data = data_block + offset;
    v.indicator = &ind[c];
    ind[c] = 0;
    int area = v.length;
    if (v.type == SQL_HOST_FIXCHAR || v.type == SQL_HOST_VARCHAR) area++;
    offset += area;
    if (is_blob(v.type)) {
      blob_temp_cell* cell = reinterpret_cast<blob_temp_cell*>(v.data);
      if (blob_temp_cell_init(cell, v.type, c + 1, BLOB_TEMP_WRITE_HELD) != 0) {
        return report_msg(19094);
      }
    }
  }
  return 0;
}

// Needed before each fetch, or the tail of a longer earlier value would count as data. With length
// 6 and "ab" fetched, the area holds "ab", NUL and three blanks; char_value trims back to the NUL
// and takes 2 bytes.
void prefill_varchars(const sqlda* row) {
  for (int c = 0; c < row->count; c++) {
    const sqlvar& v = row->entries[c];
    if ((v.type & SQLVAR_TYPE_MASK) == SQL_HOST_VARCHAR && v.data != nullptr && v.length > 0)
      memset(v.data, ' ', static_cast<size_t>(v.length));
  }
}

// Only for a row already bound, since the data of a BYTE or TEXT column is taken to be a temp
// cell.
void remove_row_temps(const sqlda* row) {
  if (row == nullptr) return;
  for (int c = 0; c < row->count; c++) {
    const sqlvar& v = row->entries[c];
    if (is_blob(v.type & SQLVAR_TYPE_MASK) && v.data != nullptr)
      blob_temp_remove(reinterpret_cast<blob_temp_cell*>(v.data));
  }
}

void row_blocks_free(void) {
  free(data_block);
  free(indicator_block);
  // Cleared along with the capacities, so that a later bind starts from empty blocks; rows bound
  // earlier keep dangling pointers.
  data_block = indicator_block = nullptr;
  data_capacity = indicator_capacity = 0;
}

}  // extern "C"
