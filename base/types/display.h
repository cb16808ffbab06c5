// Display widths and memory sizes of the SQL types, the fixed-width text of
// any typed value, and the per-thread number and MONEY settings.
#pragma once

#include <stddef.h>

#include "base/types/typed_value.h"

#ifdef __cplusplus
extern "C" {
#endif

// Statuses: DISPLAY_E_* in base/base_errors.h.

// 0, or DISPLAY_E_DBMONEY when the thread's DBMONEY was refused.
int dbmoney_status(void);
// Bytes of the runtime's BYTE/TEXT locator (host type 113); the runtime
// checks that its record has this size.
enum { TYPE_LOCATOR_SIZE = 96 };

int type_display_width(int type, int length_word);
int type_memory_size(int type, int length_word);
const char* type_name(int type);

// Writes v as text.  width > 0: exactly width bytes (right-aligned, or
// left-aligned with left != 0), terminated when size > width.  width 0: the
// whole text with its terminator.  size is the buffer's size in bytes;
// DISPLAY_E_OVERFLOW (and '*' in the field) when the text does not fit.
int value_to_text(const typed_value* v, char* buffer, size_t size, int width, int left);

void dbmoney_setup(void);
int money_front_length(void);
int money_back_length(void);
int money_default_places(void);
// MONEY text to a plain number text; -1 when buffer (size bytes) is short.
int money_text_normalise(const char* text, int length, char* buffer, size_t size);
// Front symbol, the number with the monetary point, back symbol.
int money_decorate(const char* number, char* buffer, size_t size);
void number_locale_point(char* text, size_t length);

#ifdef __cplusplus
}

#include "base/types/types_seam.h"
namespace tqtypes {
const NumberSettings& numbers();
}
#endif
