// The command-file lexer: words, keywords, numbers, strings, brace comments
// and one-character tokens over the characters of the client code set.
// Columns count bytes, so that an error after a two-byte character is shown
// where its bytes put it.
#include "tools/tqbulk/ld_lexer.h"

#include <stdio.h>
#include <string.h>

#include "tools/tqbulk/ld_runtime_text.h"
#include "tools/tqbulk/ld_settings.h"

extern "C" {
// Turns the bytes of one statement into tokens for the parser. ld_lex_reset points the shared
// state at the text; each ld_lex call then steps over blanks and brace comments, notes where the
// token starts and hands words, numbers and strings to their scanners. These advance through
// ld_lex_next, so after a complete token the current character is already the one behind it. Token
// values live in this one state and have to be taken before a later call overwrites them, while
// the first error stays until the next reset.
ld_lexer ld_lexstate;
}

namespace {

struct keyword {
  const char* text;
  int token;
};

// Sorted by text for the binary search.
const keyword keywords[] = {
    {"delimiter", LD_TOK_DELIMITER}, {"file", LD_TOK_FILE}, {"insert", LD_TOK_INSERT},
    {"into", LD_TOK_INTO},           {"null", LD_TOK_NULL}, {"values", LD_TOK_VALUES},
};
int keyword_total = -1;

ld_lexer& L = ld_lexstate;

// Decodes the character at byte position p: its length (at least 1 before
// the end, 0 at the end) and value.  A byte that begins no character is
// taken alone with a value that has no class, so it is reported, not
// skipped.
int decode_at(int p, cx_wchar* wc) {
  // A NUL byte ends the text even before length is reached. The length 0 returned then leaves the
  // read position in place, so reading at the end can be repeated.
  if (p >= L.length || L.text[p] == 0) {
    *wc = 0;
    return 0;
  }
  const ld_charset* cs = ld_client_charset();
  if (cs->single_byte) {
    *wc = L.text[p];
    return 1;
  }
  int left = L.length - p;
  int n = cs->mbtowc(wc, L.text + p, left > 4 ? 4 : left);
  // The low byte keeps the input: a stray 0x80 becomes 0xFFFFFF80, from which append_wc can take
  // the byte back when wctomb has no encoding for it.
  if (n <= 0) {
    *wc = 0xFFFFFF00u | L.text[p];
    return 1;
  }
  return n;
}

// Decodes the ahead-th character after the current one without moving. The read position is
// already behind the current character, so peek(1) starts right there; 0 means the text ends
// first.
cx_wchar peek(int ahead) {
  int p = L.pos;
  cx_wchar wc = 0;
  for (int i = 0; i < ahead; i++) {
    int n = decode_at(p, &wc);
    if (n == 0) return 0;
    p += n;
  }
  return wc;
}

bool has_class(cx_wchar wc, int mask) { return wc != 0 && (ld_wc_class(wc) & mask) != 0; }

// The range test admits ASCII digits only, so scan_number can store each one as a single char.
bool is_digit(cx_wchar wc) { return wc >= '0' && wc <= '9' && has_class(wc, LD_CLASS_DIGIT); }

// Appends wc's bytes to buf (capacity cap including the terminator); false
// when they do not fit (buf then holds what fitted).
bool append_wc(char* buf, int* len, int cap, cx_wchar wc) {
  unsigned char bytes[4];
  int n = ld_client_charset()->wctomb(wc, bytes);
  if (n <= 0) {
    bytes[0] = static_cast<unsigned char>(wc & 0xFF);
    n = 1;
  }
  // Characters go in whole or not at all: with cap 51 and 49 bytes held, a two-byte character
  // would make 51, over the 50 left beside the terminator, and is refused.
  if (*len + n > cap - 1) return false;
  memcpy(buf + *len, bytes, static_cast<size_t>(n));
  *len += n;
  buf[*len] = '\0';
  return true;
}

int lex_error(int code) {
  ld_set_error(code);
  return LD_TOK_LEXERROR;
}

// Reads a word to its end even when it overflows the buffer, then tries it as a keyword before the
// shorter identifier limit applies. A word of 19 to 50 bytes that is no keyword is therefore
// reported as a long identifier, a longer one as a long word.
int scan_word() {
  char word[LD_WORD_MAX + 1];
  int len = 0;
  bool too_long = false;
  bool file_name = L.after_file != 0;
  const ld_charset* cs = ld_client_charset();
  while (L.cur != 0 && (has_class(L.cur, LD_CLASS_ALPHA | LD_CLASS_DIGIT) || L.cur == '_' ||
                        (file_name && L.cur == '.'))) {
    // Folding to lower case lets INSERT match the table's "insert"; a file name keeps its case.
    cx_wchar c = file_name ? L.cur : cs->tolower(L.cur);
    if (!too_long && !append_wc(word, &len, sizeof word, c)) too_long = true;
    ld_lex_next();
  }
  L.after_file = 0;
  if (too_long) return lex_error(LD_ERR_WORD_TOO_LONG);
  int tok = ld_keyword_lookup(word);
  if (tok != 0) {
    L.after_file = tok == LD_TOK_FILE;
    return tok;
  }
  if (len > LD_IDENT_MAX) return lex_error(LD_ERR_IDENT_TOO_LONG);
  memcpy(L.ident, word, static_cast<size_t>(len) + 1);
  return LD_TOK_IDENT;
}

int scan_number() {
  char num[LD_WORD_MAX + 1];
  int count = 0;
  bool too_long = false, decimal = false;
  auto take = [&]() {
    // The count runs on past the buffer while the characters are dropped, so the terminator may be
    // stored only after the too_long check.
    if (count < LD_WORD_MAX) num[count] = static_cast<char>(L.cur);
    else too_long = true;
    count++;
    ld_lex_next();
  };
  while (is_digit(L.cur)) take();
  // A dot belongs to the number only with a digit behind it: 12.5 is one decimal, but "12." gives
  // the integer 12 and then a dot token.
  if (L.cur == '.' && is_digit(peek(1))) {
    decimal = true;
    take();
    while (is_digit(L.cur)) take();
  }
  if (L.cur == 'e' || L.cur == 'E') {
    cx_wchar n1 = peek(1);
    // The exponent is taken only if a digit follows, directly or after a sign. "1e+5" is one
    // decimal; "1e" gives the integer 1 and leaves the e to start a word.
    if (is_digit(n1) || ((n1 == '+' || n1 == '-') && is_digit(peek(2)))) {
      decimal = true;
      take();
      if (L.cur == '+' || L.cur == '-') take();
      while (is_digit(L.cur)) take();
    }
  }
  if (too_long) {
    ld_lex_number_error(decimal);
    return LD_TOK_LEXERROR;
  }
  num[count] = '\0';
  if (!decimal) {
    int32_t v;
    // A whole number that int4_from_text refuses is not an error yet; it goes on to the decimal
    // conversion below.
    if (int4_from_text(num, &v) == 0) {
      L.integer = v;
      L.lval = v;
      return LD_TOK_INTEGER;
    }
  }
  if (ld_decimal_from_text(num, count, &L.decimal) != 0) return lex_error(LD_ERR_BAD_NUMBER);
  L.lval = 0;
  return LD_TOK_DECIMAL;
}

int scan_string() {
  cx_wchar quote = L.cur;
  char text[LD_STRING_MAX + 1];
  int len = 0;
  text[0] = '\0';
  ld_lex_next();
  for (;;) {
    // In 'it''s' the first inner quote is stepped over, the second is found current, and the code
    // falls through to append it once. Any other character there ends the string.
    if (L.cur == quote) {
      ld_lex_next();
      if (L.cur != quote) break;  // two quotes in a row stand for one
    } else if (L.cur == 0 || (L.cur != '\t' && !has_class(L.cur, LD_CLASS_PRINT))) {
      return lex_error(LD_ERR_STRING_CHAR);
    }
    if (!append_wc(text, &len, sizeof text, L.cur)) return lex_error(LD_ERR_STRING_TOO_LONG);
    ld_lex_next();
  }
  // With delimident set, double quotes give an identifier, in its own case and with the string's
  // limit of 256 bytes instead of 18.
  if (quote == '"' && ld_config.delimident) {
    if (len == 0) return lex_error(LD_ERR_EMPTY_IDENT);
    memcpy(L.ident, text, static_cast<size_t>(len) + 1);
    return LD_TOK_IDENT;
  }
  memcpy(L.string, text, static_cast<size_t>(len) + 1);
  L.string_length = len;
  return LD_TOK_STRING;
}

}  // namespace

extern "C" {

void ld_lex_reset(const char* text, int length) {
  L.text = reinterpret_cast<const unsigned char*>(text);
  L.length = length;
  L.pos = 0;
  // Nothing is read yet. ld_lex skips this blank like any other, and that step loads the first
  // character and counts its bytes.
  L.cur = ' ';
  L.cur_start = 0;
  L.line = 1;
  L.column = 0;
  L.token_line = 1;
  L.token_column = 0;
  L.after_file = 0;
  L.ident[0] = '\0';
  L.string[0] = '\0';
  L.string_length = 0;
  L.integer = 0;
  memset(&L.decimal, 0, sizeof L.decimal);
  L.lval = 0;
  memset(&L.error, 0, sizeof L.error);
}

void ld_lex_next(void) {
  if (L.text == nullptr) {
    L.cur = 0;
    return;
  }
  cx_wchar wc;
  int n = decode_at(L.pos, &wc);
  L.cur_start = L.pos;
  L.cur = wc;
  L.pos += n;
  // After a newline has set the column to 0, a one-byte first character gives column 1 and a
  // two-byte one gives column 2.
  L.column += n;
}

int ld_keyword_count(void) {
  if (keyword_total < 0) keyword_total = static_cast<int>(sizeof keywords / sizeof keywords[0]);
  return keyword_total;
}

int ld_keyword_lookup(const char* text) {
  // Needs lower-case text and a table in strcmp order. For "into" the probes are insert (2), null
  // (4) and into (3).
  int lo = 0, hi = ld_keyword_count() - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = strcmp(text, keywords[mid].text);
    if (c == 0) return keywords[mid].token;
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return 0;
}

void ld_set_error(int code) {
  // The first error wins, and it is placed at the start of the current token, not at the character
  // where scanning stopped.
  if (L.error.code != LD_ERR_NONE) return;
  L.error.code = code;
  L.error.line = L.token_line;
  L.error.column = L.token_column;
}

void ld_lex_number_error(int decimal) {
  ld_set_error(LD_ERR_NUMBER_TOO_LONG);
  snprintf(L.error.text, sizeof L.error.text, "%s too long", decimal ? "Decimal" : "Number");
}

void ld_syntax_error(const char* text) {
  // After a lexer error the parser also ends up here; the lexer's code, position and any text it
  // set are kept.
  if (L.error.code == LD_ERR_NONE) ld_set_error(LD_ERR_SYNTAX);
  if (L.error.text[0] == '\0') snprintf(L.error.text, sizeof L.error.text, "%s", text);
  L.cur = 0;  // the lexer reports the end of the text from now on
  L.pos = L.length;
}

void ld_action_error(int code, const char* text) {
  ld_set_error(code);
  if (L.error.text[0] == '\0') snprintf(L.error.text, sizeof L.error.text, "%s", text);
}

int ld_lex(void) {
  for (;;) {
    // Step over blanks; a newline starts the next line.
    while (L.cur != 0 && has_class(L.cur, LD_CLASS_SPACE)) {
      // The line is counted while the newline is still current, so the next step adds to a column
      // of 0.
      if (L.cur == '\n') {
        L.line++;
        L.column = 0;
      }
      ld_lex_next();
    }
    L.token_line = L.line;
    L.token_column = L.column;
    L.lval = 0;
    cx_wchar c = L.cur;
    if (c == 0) {
      L.after_file = 0;
      return -1;
    }
    if (has_class(c, LD_CLASS_ALPHA) || c == '_') return scan_word();
    if (c == '{') {  // a comment keeps the after-FILE mark for the next token
      ld_lex_next();
      while (L.cur != '}') {
        if (L.cur == 0) return lex_error(LD_ERR_COMMENT_OPEN);
        if (L.cur == '\n') {
          L.line++;
          L.column = 0;
        }
        ld_lex_next();
      }
      ld_lex_next();
      continue;
    }
    // Any token other than a word also ends the file-name mode, so it reaches no further than the
    // token after FILE.
    L.after_file = 0;
    if (is_digit(c) || (c == '.' && is_digit(peek(1)))) return scan_number();
    if (c == '"' || c == '\'') return scan_string();
    int tok;
    switch (c) {
      case '(': tok = LD_TOK_LPAREN; break;
      case ')': tok = LD_TOK_RPAREN; break;
      case '+': tok = LD_TOK_PLUS; break;
      case ',': tok = LD_TOK_COMMA; break;
      case '-': tok = LD_TOK_MINUS; break;
      case ':': tok = LD_TOK_COLON; break;
      case ';': tok = LD_TOK_SEMICOLON; break;
      case '=': tok = LD_TOK_EQUALS; break;
      case '.': tok = LD_TOK_DOT; break;
      default: return lex_error(LD_ERR_BAD_CHAR);
    }
    ld_lex_next();
    return tok;
  }
}
}
