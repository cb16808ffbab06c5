// A two-byte code set for the loader's tests: ASCII bytes are characters
// of their own; a lead byte 0x81-0xFE followed by a trail byte 0x40-0x7E or
// 0x80-0xFE forms a two-byte letter (alpha, printable, no case).  0x80 and
// 0xFF begin no character.
#pragma once

#include "tools/tqbulk/ld_charset.h"

const ld_charset* tq_test_twobyte_charset();
