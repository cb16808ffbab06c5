// INSERT ... VALUES statements that differ only in their literal values
// share one compiled plan.  A statement's shape is its tokens with each
// value that is a lone literal (a number, a signed number or a quoted text)
// put by the literal's kind; the literals are bound as the plan's
// parameters, in written order, with the SQLite value the literal itself
// would give.
#pragma once

#include <string>
#include <vector>

#include "server/sql_lexer.h"
#include "server/sqlite_db.h"

namespace tqs {

// The kind of a value that is a lone literal, or NotLiteral.
enum class LiteralKind : char {
  NotLiteral = 0,
  Integer = 'i',      // whole number of up to 15 significant digits: SQLite's integer
  LongNumber = 'l',   // whole number of 16 to 18 characters: its text
  ExactNumber = 'e',  // with a point or an exponent, or longer (the sign included): its text
  Text = 's',         // a quoted text (double quotes without DELIMIDENT)
};

struct InsertShape {
  std::string key;
  // Per value of the VALUES list, in written order: its kind, and its sign
  // ('-', '+' or 0) for Integer and LongNumber.
  std::vector<LiteralKind> kinds;
  std::vector<char> signs;
  std::vector<Value> values;  // the literals' values, in written order
};

// Thrown while a shape is compiled when its literals cannot be parameters.
struct NotShapeable {};

// The shape of an INSERT ... VALUES statement without markers that has at
// least one lone literal value; false for any other statement.
bool insert_shape(const std::vector<Token>& toks, bool delimident, InsertShape* out);

// The SQL text of a literal (its number token's text, and its value) as
// the statement rewriter writes it into the SQLite text: whole numbers as
// written, the others as SQLite text literals.
std::string literal_piece(LiteralKind kind, const std::string& token_text, const Value& v);

// Replaces the one occurrence of piece in expr, standing as a whole term,
// by param; false when it is not there exactly once.
bool replace_literal(std::string& expr, const std::string& piece, const std::string& param);

}  // namespace tqs
