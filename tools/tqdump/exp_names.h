// Names written into the export's SQL text (the unload SELECT and the
// UPDATE STATISTICS statements): quoted under DELIMIDENT, and refused when
// they would change the statement unquoted.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 when a name may stand in SQL text unquoted without changing what the
// statement says: letters, digits, '_' and bytes of multibyte characters.
int exp_name_is_bare(const char* name);
// The name for SQL text: through ident_quote; a name that must be quoted
// but cannot be (DELIMIDENT off) and is not bare is refused with message
// 19153.  0 or -1.
int exp_quote_name(const char* name, char* out, size_t size);

#ifdef __cplusplus
}
#endif
