// Basic types of the locale library: the wide character (a 32-bit value
// holding a character's bytes packed big-endian) and the opaque records that
// every part of the library passes around.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t cx_wchar;

typedef struct cx_map cx_map;
typedef struct cx_locale cx_locale;

// Code-set number that no code set may have: the failure value of look-ups.
#define CX_CS_BAD 0xE000u

#ifdef __cplusplus
}
#endif
