// Small text helpers shared by the library.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// text_to_lower on s: 0, or -1 for a null pointer.
int text_downshift(char* s);
// Lower-cases s in place through the client locale.
void text_to_lower(char* s);
// 0 when a and b agree up to a blank or NUL that ends both at the same
// position (within n bytes), else -1.
int text_compare_padded(const char* a, const char* b, int n);
// Length of the first n bytes of p without trailing blanks.
int text_trim_length(const char* p, int n);
// Cuts trailing blanks in place (n, or -1 for strlen); the new length.
int text_rtrim(char* s, int n);
// strlen of s, at most n.
int text_bounded_length(const char* s, int n);
// 1 when all n bytes of p are c.
int text_all_equal(const char* p, int n, int c);

#ifdef __cplusplus
}
#endif
