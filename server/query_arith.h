// The arithmetic of a query's select lists made exact: "+", "-", "*", "/"
// and unary minus become the engine's decimal functions (tqadd, tqsub,
// tqmul, tqdiv, tqneg), so that DECIMAL and MONEY results keep every digit.
// Only what a select list hands out is rewritten: an operand of a
// comparison, a condition or a subquery keeps SQLite's own arithmetic, by
// which numbers and decimal texts compare.
#pragma once

#include <string>
#include <vector>

namespace tqs {

// The catalog length of such a result: a floating DECIMAL of precision 32.
constexpr int kExactDecimalLength = 32 << 8 | 255;

// pieces: the SQLite text of a statement as its rewrite emitted it, one
// token or atom a piece.  Returns the text, joined by blanks, with the
// select lists' arithmetic rewritten.  exact_items (when given) receives
// the positions (from 0) of the first select list's items that are a
// decimal function's result as a whole (the arithmetic, sum and avg).
std::string exact_select_lists(const std::vector<std::string>& pieces,
                               std::vector<int>* exact_items);

// The same for a value as a whole (what an INSERT or UPDATE stores): its
// arithmetic rewritten when it is one operand run.
std::string exact_value(const std::vector<std::string>& pieces);

}  // namespace tqs
