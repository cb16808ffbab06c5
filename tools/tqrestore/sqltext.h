// Scanners of SQL text for the import: the end of a procedure definition,
// a clause after a CREATE TABLE column list, and the small token steps
// they are built from.  Texts are terminated; positions are byte offsets
// or pointers into them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SQLTOK_OTHER = 0,
  SQLTOK_END = 1,
  SQLTOK_PROCEDURE = 2,
  SQLTOK_SEMICOLON = 3,
  SQLTOK_LIMIT = -1,
  SQLTOK_OPEN_COMMENT = -2
};

// 0 when text is not a procedure definition or a complete one, 1 while it
// is an unfinished one.  Only the first n bytes are looked at.
int sqltext_procedure_complete(const char* text, int n);
// Class of the next token at *pos (below limit); *pos moves past it.
int sqltext_procedure_token(const char* text, int limit, int* pos);
// Position of keyword among the tokens after the column list of a CREATE
// TABLE text, else of the ';' or the end of the text.
const char* sqltext_find_clause(const char* text, const char* keyword);
const char* sqltext_skip_blanks(const char* p);
const char* sqltext_skip_token(const char* p);
// The closing quote of the string whose opening quote is at p (a doubled
// quote stands for itself), or the terminator when it is not closed.
const char* sqltext_skip_quoted(const char* p);
// Non-zero when the first n characters of text, folded to lower case,
// differ from keyword (given in lower case).
int sqltext_keyword_differs(const char* keyword, const char* text, int n);
// Moves the bytes start..last (inclusive) n positions up, last byte first.
void sqltext_shift_right(char* start, char* last, int n);

#ifdef __cplusplus
}
#endif
