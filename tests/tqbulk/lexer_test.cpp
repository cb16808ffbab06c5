// The command-file lexer: words and keywords, file-name words, numbers,
// strings and quoted identifiers, comments, and byte columns.
#include <gtest/gtest.h>

#include <string>

#include "tests/tqbulk/ld_test_support.h"
#include "tests/support/twobyte_ld_charset.h"
#include "tools/tqbulk/ld_lexer.h"
#include "tools/tqbulk/ld_settings.h"

namespace tqbulk_test {
namespace {

// Tokens of a text as "TOKEN" or "TOKEN:value", blank-separated, up to the
// end or the first lexical error ("ERR:code").
std::string tokens(const std::string& text) {
  // The lexer gets a pointer and a length; text outlives the loop below, which does all the
  // reading.
  ld_lex_reset(text.c_str(), static_cast<int>(text.size()));
  std::string out;
  // The bound ends the test even if the lexer keeps returning tokens without advancing.
  for (int i = 0; i < 100; i++) {
    int t = ld_lex();
    std::string s;
    switch (t) {
      case -1: return out;
      // Values live in the shared ld_lexstate, so they are copied before the next ld_lex call can
      // replace them.
      case LD_TOK_IDENT: s = std::string("ID:") + ld_lexstate.ident; break;
      case LD_TOK_STRING: s = std::string("STR:") + ld_lexstate.string; break;
      case LD_TOK_INTEGER: s = "INT:" + std::to_string(ld_lexstate.integer); break;
      case LD_TOK_DECIMAL: s = "DEC"; break;
      case LD_TOK_LEXERROR:
        // Returning without another ld_lex call leaves the error's column in ld_lexstate for the
        // caller to check.
        return out + (out.empty() ? "" : " ") + "ERR:" + std::to_string(ld_lexstate.error.code);
      case LD_TOK_FILE: s = "FILE"; break;
      case LD_TOK_INSERT: s = "INSERT"; break;
      case LD_TOK_INTO: s = "INTO"; break;
      case LD_TOK_VALUES: s = "VALUES"; break;
      case LD_TOK_DELIMITER: s = "DELIMITER"; break;
      case LD_TOK_NULL: s = "NULL"; break;
      default:
        // A token without a case here becomes '?', which shows up as a mismatch in the comparison.
        s = std::string(1, static_cast<char>(t == LD_TOK_LPAREN      ? '('
                                             : t == LD_TOK_RPAREN    ? ')'
                                             : t == LD_TOK_PLUS      ? '+'
                                             : t == LD_TOK_COMMA     ? ','
                                             : t == LD_TOK_MINUS     ? '-'
                                             : t == LD_TOK_COLON     ? ':'
                                             : t == LD_TOK_SEMICOLON ? ';'
                                             : t == LD_TOK_EQUALS    ? '='
                                             : t == LD_TOK_DOT       ? '.'
                                                                     : '?'));
    }
    out += (out.empty() ? "" : " ") + s;
  }
  return out;
}

using LexerTest = LoaderTest;

TEST_F(LexerTest, TokenTable) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Several cases sit on either side of a limit. An identifier of 18 letters passes and one of 19
  // is error 2, also after FILE. After FILE a word keeps its case and its dots, while elsewhere it
  // is folded to lower case and split at dots. An exponent without digits is given back: "12e" is
  // the integer 12 and then the word e.
  const Case cases[] = {
      {"FILE Data.UNL DELIMITER '|' 3;", "FILE ID:Data.UNL DELIMITER STR:| INT:3 ;"},
      {"insert INTO Tab (Col) values (X);", "INSERT INTO ID:tab ( ID:col ) VALUES ( ID:x ) ;"},
      {"file 'a b' delimiter", "FILE STR:a b DELIMITER"},  // the mark ends with the next token
      {"FILE \"x\" DELIMITER", "FILE STR:x DELIMITER"},
      {"FILE delimiter", "FILE DELIMITER"},
      {"FILE {the data} Data.UNL", "FILE ID:Data.UNL"},
      {"FILE data .unl", "FILE ID:data . ID:unl"},
      {"o.t", "ID:o . ID:t"},
      {"a 1-5:7", "ID:a INT:1 - INT:5 : INT:7"},
      {"NULL = 'xx'", "NULL = STR:xx"},
      {"_x9 x_y", "ID:_x9 ID:x_y"},
      {"30 3000000000 1.5e3 .5 12e", "INT:30 DEC DEC DEC INT:12 ID:e"},
      {"1e+5 1e-", "DEC INT:1 ID:e -"},
      {"'it''s' \"say \"\"hi\"\"\"", "STR:it's STR:say \"hi\""},
      {"'' x", "STR: ID:x"},
      {"{ a comment ; } x {another}", "ID:x"},
      {"+ , = ( )", "+ , = ( )"},
      {"'tab\there'", "STR:tab\there"},
      {"a\n\n  b", "ID:a ID:b"},
      {"'line\nbreak'", "ERR:5"},
      {"'open", "ERR:5"},
      {"{ open", "ERR:8"},
      {"#", "ERR:9"},
      {"abcdefghijklmnopqr", "ID:abcdefghijklmnopqr"},
      {"abcdefghijklmnopqrs", "ERR:2"},
      {"FILE abcdefghijklmnopqrs", "FILE ERR:2"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "ERR:1"},
      {"111111111111111111111111111111111111111111111111111", "ERR:3"},
      {"1e999", "ERR:4"},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.want) << c.text;
}

TEST_F(LexerTest, NumbersTakeIntegerOrDecimalValues) {
  // 21 is the length of the text: ten digits, a blank and ten digits. The first number is the
  // largest 32-bit integer, and the second, one more, has to become a decimal.
  ld_lex_reset("2147483647 2147483648", 21);
  EXPECT_EQ(ld_lex(), LD_TOK_INTEGER);
  EXPECT_EQ(ld_lexstate.integer, 2147483647);
  EXPECT_EQ(ld_lexstate.lval, 2147483647);
  EXPECT_EQ(ld_lex(), LD_TOK_DECIMAL);
  // 2147483648 splits into the digit pairs 21, 47, 48, 36 and 48, hence five pairs with 21 first.
  EXPECT_EQ(ld_lexstate.decimal.exponent, 5);
  EXPECT_EQ(ld_lexstate.decimal.count, 5);
  EXPECT_EQ(ld_lexstate.decimal.pairs[0], 21);
}

TEST_F(LexerTest, StringsUpTo256Bytes) {
  // The limit counts the bytes between the quotes: 256 pass, and 257 are error 6.
  std::string ok = "'" + std::string(256, 'x') + "'";
  EXPECT_EQ(tokens(ok), "STR:" + std::string(256, 'x'));
  // Reaching the end of the text after the string leaves its length in place.
  EXPECT_EQ(ld_lexstate.string_length, 256);
  EXPECT_EQ(tokens("'" + std::string(257, 'x') + "'"), "ERR:6");
}

TEST_F(LexerTest, DelimidentMakesDoubleQuotesAnIdentifier) {
  // SetUp has cleared this flag, so it is set before any text is lexed; single quotes still make a
  // string.
  ld_config.delimident = 1;
  EXPECT_EQ(tokens("\"My Tab\" 'str'"), "ID:My Tab STR:str");
  // A quoted identifier may be far longer than the 18 letters of a plain word, and it keeps its
  // capitals and blanks.
  std::string long_ident = "\"" + std::string(256, 'N') + "\"";
  EXPECT_EQ(tokens(long_ident), "ID:" + std::string(256, 'N'));
  // An empty quoted identifier is an error, although '' is a valid empty string.
  EXPECT_EQ(tokens("\"\""), "ERR:7");
}

TEST_F(LexerTest, KeywordsByBinarySearch) {
  EXPECT_EQ(ld_keyword_count(), 6);
  EXPECT_EQ(ld_keyword_lookup("delimiter"), LD_TOK_DELIMITER);
  EXPECT_EQ(ld_keyword_lookup("values"), LD_TOK_VALUES);
  EXPECT_EQ(ld_keyword_lookup("null"), LD_TOK_NULL);
  // The lookup compares exact lower-case text, so the caller has to fold a word first. Neither a
  // capitalised keyword nor the beginning of one matches, and 0 means no keyword.
  EXPECT_EQ(ld_keyword_lookup("FILE"), 0);
  EXPECT_EQ(ld_keyword_lookup("fil"), 0);
  EXPECT_EQ(ld_keyword_lookup(""), 0);
}

TEST_F(LexerTest, LinesAndByteColumnsOfTokens) {
  // The column of a token counts the bytes of its line up to and including
  // its first character.
  ld_lex_reset("ab  cd\n  ef", 11);
  ld_lex();
  EXPECT_EQ(ld_lexstate.token_line, 1);
  EXPECT_EQ(ld_lexstate.token_column, 1);
  ld_lex();
  EXPECT_EQ(ld_lexstate.token_column, 5);
  ld_lex();
  EXPECT_EQ(ld_lexstate.token_line, 2);
  EXPECT_EQ(ld_lexstate.token_column, 3);
}

TEST_F(LexerTest, TwoByteCharactersCountTwoColumns) {
  // The character set is global; TearDown puts the default back.
  ld_set_client_charset(tq_test_twobyte_charset());
  // A two-byte letter is a letter: it begins and continues words.
  std::string text = "\x81\x41x 'a\x82\x50' #";
  // The second byte of the first character, 0x41, is also the ASCII code of 'A'. It must come out
  // unchanged, though words are folded to lower case, so folding has to go by characters and not
  // by bytes.
  EXPECT_EQ(tokens(text), "ID:\x81\x41x STR:a\x82\x50 ERR:9");
  // The word takes bytes 1 to 3, the string with its quotes 5 to 9, and the blanks 4 and 10, which
  // puts '#' at byte 11.
  EXPECT_EQ(ld_lexstate.error.column, 11);  // the 11th byte of the line
  // A byte that begins no character is reported, not skipped.
  EXPECT_EQ(tokens("a \xff"), "ID:a ERR:9");
  // The failing byte follows the a and the blank, so it is byte 3; the column counts from the
  // start of the new text and not from the one before.
  EXPECT_EQ(ld_lexstate.error.column, 3);
}

}  // namespace
}  // namespace tqbulk_test
