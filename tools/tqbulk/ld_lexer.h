// The command-file lexer: scans one statement's multibyte text as
// characters of the client code set and returns tokens with their values.
#pragma once

#include <stdint.h>

#include "tools/tqbulk/ld_charset.h"
#include "tools/tqbulk/ld_decimal.h"
#include "tools/tqbulk/ld_tokens.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LD_IDENT_MAX 18    // identifier bytes (a word)
#define LD_WORD_MAX 50     // bytes of a word or characters of a number
#define LD_STRING_MAX 256  // bytes of a string or a quoted identifier

// What went wrong when a statement did not parse.
enum {
  LD_ERR_NONE = 0,
  LD_ERR_WORD_TOO_LONG,    // a word of more than 50 bytes
  LD_ERR_IDENT_TOO_LONG,   // an identifier of more than 18 bytes
  LD_ERR_NUMBER_TOO_LONG,  // a number of more than 50 characters
  LD_ERR_BAD_NUMBER,       // a number that converts to nothing
  LD_ERR_STRING_CHAR,      // a newline or unprintable character in a string
  LD_ERR_STRING_TOO_LONG,  // a string of more than 256 bytes
  LD_ERR_EMPTY_IDENT,      // "" as an identifier
  LD_ERR_COMMENT_OPEN,     // '{' without '}'
  LD_ERR_BAD_CHAR,         // a character that begins no token
  LD_ERR_SYNTAX,           // no state accepts the token
  LD_ERR_STACK,            // the parser's stack is full
  LD_ERR_SIGN,             // a '-' before a string or identifier
  LD_ERR_NAME_TOO_LONG,    // a name too long for its field
};

typedef struct ld_lex_error {
  int code;       // first error of the statement (LD_ERR_*)
  char text[64];  // "Syntax error", "Parser stack overflow", ...
  int line;       // line and byte column of the token where it was found
  int column;
} ld_lex_error;

typedef struct ld_lexer {
  const unsigned char* text;  // the statement, NUL-terminated
  int length;                 // its bytes
  int pos;                    // read position: the byte after the current character
  cx_wchar cur;               // the current character
  int cur_start;              // its first byte
  int line;                   // from 1
  int column;                 // bytes of the line up to and including the current character
  int token_line;
  int token_column;
  int after_file;  // the previous token was FILE: a word is a file name
  // Token values.
  char ident[LD_STRING_MAX + 1];
  char string[LD_STRING_MAX + 1];
  int string_length;
  int32_t integer;
  ld_decimal decimal;
  int lval;  // the value the parser pushes with a shifted token
  ld_lex_error error;
} ld_lexer;

extern ld_lexer ld_lexstate;

// Starts scanning `text` (length bytes, NUL-terminated): current character
// blank, line 1, column 0, no error.
void ld_lex_reset(const char* text, int length);
int ld_lex(void);
void ld_lex_next(void);
int ld_keyword_lookup(const char* text);
int ld_keyword_count(void);
void ld_lex_number_error(int decimal);
void ld_set_error(int code);
void ld_syntax_error(const char* text);
// Records a failure found by a grammar action at the current token.
void ld_action_error(int code, const char* text);

#ifdef __cplusplus
}
#endif
