// System error texts (FormatMessage's role): one line of text for each Win32
// and Windows Sockets code the platform layer produces.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The text for a code, or null when the system has none.
const char* pf_error_text(uint32_t code);

// Copies the text into buf (always terminated, cut to size - 1); returns
// its length, or 0 when there is no
// text or no buffer.
uint32_t pf_format_message(uint32_t code, char* buf, size_t size);

// The text in a buffer of its own (free it with pf_local_free), or null.
char* pf_format_message_alloc(uint32_t code);
void pf_local_free(void* p);

#ifdef __cplusplus
}
#endif
