// Character tests of the client: one character at a time, as the client
// locale defines them when it is loaded, else by the client character
// tables (single bytes).
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bytes of the character at s (at most n bytes available); -1 when the
// bytes are not a character of the client code set.
int cc_char_len(const unsigned char* s, size_t n);
int cc_char_is_lower(const unsigned char* s, int len);
int cc_char_is_upper(const unsigned char* s, int len);
int cc_char_is_alpha(const unsigned char* s, int len);
int cc_char_is_digit(const unsigned char* s, int len);
int cc_char_is_punct(const unsigned char* s, int len);
int cc_char_is_space(const unsigned char* s, int len);
// Lower-case form of one character into out (room for len bytes); its length.
int cc_char_lower(const unsigned char* s, int len, unsigned char* out);
// Lower-cases s in place, character by character; stops at a character the
// client code set rejects.
void cc_lower_in_place(char* s);

#ifdef __cplusplus
}
#endif
