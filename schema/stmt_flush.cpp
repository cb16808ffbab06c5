// stmt_flush: the statement buffer's text written in one of the layouts.
#include <string.h>

#include "schema/layout.h"
#include "schema/put_text.h"
#include "schema/stmt_buffer.h"

// Hands the statement buffer's text to the layout its style selects; an unknown style is written
// like the plain one, as it stands with a newline. Clearing the buffer is left to the caller.
extern "C" int stmt_flush(int style) {
  using namespace schema_layout;
  const char* text = stmt_text();
  span s{text, strlen(text)};
  switch (style) {
    case STMT_TABLE: return table_layout(s);
    case STMT_VIEW: return view_layout(s);
    case STMT_WRAPPED: return wrapped_layout(s);
    case STMT_TEXT_LINES: return text_lines_layout(s);
    case STMT_INDEX: return index_layout(s);
    default:
      put_text(text);
      put_text("\n");
      return aborted();
  }
}
