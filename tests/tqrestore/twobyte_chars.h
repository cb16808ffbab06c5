// Character tests of a two-byte code set for the import's tests and fuzz
// targets: ASCII bytes are characters of their own (C classes); a lead
// byte 0x81-0xFE followed by a trail byte 0x40-0x7E or 0x80-0xFE forms a
// two-byte letter.  0x80 and 0xFF begin no character.
#pragma once

#include "tools/tqrestore/imp_hooks.h"

const imp_char_ops* tq_test_twobyte_chars();
// A single-byte set with the C classes (no locale needed).
const imp_char_ops* tq_test_ascii_chars();
