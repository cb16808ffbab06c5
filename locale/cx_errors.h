// Error numbers that the locale library stores in an object's error cell.
// 0 means no error; every failing operation stores one of these.
#pragma once

enum {
  CX_EILSEQ = 1,         // not a character of the code set
  CX_E_NULLARG = 2,      // a required pointer is NULL
  CX_E_NOMEM = 3,        // out of memory
  CX_E_COUNT = 4,        // negative count, or a number list too long
  CX_E_POSITION = 5,     // a position outside the string
  CX_E_EMPTY = 6,        // empty input to a text-to-number conversion
  CX_E_INCOMPLETE = 7,   // incomplete character; malformed specification
  CX_E_NOFILE = 8,       // a library file was not found or did not open
  CX_E_INVAL = 9,        // invalid argument
  CX_E_RANGE = 10,       // a number outside the 32-bit range of a long or int
  CX_E_FORMAT = 11,      // a file's contents are not in the expected form
  CX_E_MIXEDCS = 12,     // the categories of a locale are in different code sets
  CX_E_IO = 13,          // read or write error on a stream
  CX_E2BIG = 14,         // output buffer too small
  CX_E_NOTFOUND = 15,    // name or file not found; missing format
  CX_E_EOF = 16,         // end of file before the first byte of a character
  CX_E_EOFSTRANGE = 17,  // EOF without end of file or error indicator
  CX_E_COPYSRC = 18,     // category copy: source lacks the category
  CX_E_COPYDST = 19,     // category copy: destination already has it
  CX_E_MONEYCONV = 20,   // bad conversion letter in a money format
  CX_E_MAPWIDTH = 21,    // map characters longer than the reader allows
  CX_E_CONV = 22,        // unknown conversion letter or precision digit; no match
  CX_E_FRACTION = 23,    // a fraction of a second outside 0..999999
  // A time field out of range (formatting, and parsing once read).
  CX_E_SECOND = 24,
  CX_E_MINUTE = 25,
  CX_E_HOUR = 26,
  CX_E_MDAY = 27,  // day of the month
  CX_E_WDAY = 28,  // weekday
  CX_E_YDAY = 29,  // day of the year
  CX_E_MONTH = 30,
  CX_E_YEAR = 31,  // year or century
  // Time parsing: a field the format asks for is missing from the input or
  // does not fit the date.
  CX_E_NO_FRACTION = 33,
  CX_E_NO_SECOND = 34,
  CX_E_NO_MINUTE = 35,
  CX_E_NO_HOUR = 36,
  CX_E_NO_MDAY = 37,  // no day, or one past the month's length
  CX_E_NO_WDAY = 38,  // no weekday, or one the date does not have
  CX_E_NO_MONTH = 40,
  CX_E_NO_YEAR = 41,    // also a year the formatter cannot write
  CX_E_ERA_FOUND = 42,  // era not found
  CX_E_DIRECTIVE = 45,  // malformed format directive
  CX_E_MISMATCH = 46,   // input does not match the literal text, blank or AM/PM
  CX_E_NO_POINT = 47,   // no '.' before the fraction that %iF reads
  CX_E_NO_MONTH_NAME = 48,
  CX_E_ERASTR = 49,     // malformed era string
  CX_E_CALENDAR = 50,   // unknown calendar line
  CX_E_VERSION = 51,    // wrong COMPILER_VERSION line
  CX_E_SETLOCALE = 55,  // a category failed to load, no better number
  CX_E_LENMIX = 56,     // -1 length for one operand only
  CX_E_NOCTYPE = 57,    // a category set up without CTYPE data
  CX_E_CSDIFF = 58      // newly loaded category in another code set
};
