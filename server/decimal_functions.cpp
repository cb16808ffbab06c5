// The engine's arithmetic and aggregates for DECIMAL and MONEY values,
// which SQLite holds as exact decimal text: tqadd, tqsub, tqmul, tqdiv and
// tqneg for the operators, tqsum and tqavg for sum() and avg().  Whole
// numbers stay whole numbers (SQLite's own arithmetic) while they fit 64
// bits, floating values give floating results, and decimal texts are
// computed through the base types library's DECIMAL, exactly to its 32
// significant digits.
#include "server/decimal_functions.h"

#include <climits>
#include <string>

#include "server/value_convert.h"

namespace tqs {

namespace {

// An argument of an arithmetic function.
struct Num {
  enum Kind { Null, Int, Real, Dec } kind = Null;
  long long i = 0;
  double d = 0;
  decimal_value dec{};
};

Num num_of(sqlite3_value* v) {
  Num n;
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return n;
    case SQLITE_INTEGER:
      n.kind = Num::Int;
      n.i = sqlite3_value_int64(v);
      return n;
    case SQLITE_FLOAT:
      n.kind = Num::Real;
      n.d = sqlite3_value_double(v);
      return n;
    default: break;
  }
  const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  size_t len = static_cast<size_t>(sqlite3_value_bytes(v));
  if (p && decimal_parse(p, len, n.dec)) {
    n.kind = Num::Dec;
  } else {
    // Text that is no number counts as SQLite counts it.
    n.kind = Num::Real;
    n.d = sqlite3_value_double(v);
  }
  return n;
}

decimal_value dec_of(const Num& n) {
  if (n.kind == Num::Dec) return n.dec;
  decimal_value d{};
  std::string t = std::to_string(n.i);
  decimal_parse(t.data(), t.size(), d);
  return d;
}

double double_of(const Num& n) {
  if (n.kind == Num::Int) return static_cast<double>(n.i);
  if (n.kind == Num::Real) return n.d;
  double d = 0;
  decimal_to_double(&n.dec, &d);
  return d;
}

void result_decimal(sqlite3_context* ctx, const decimal_value& d) {
  std::string t = decimal_text(d, -1);
  sqlite3_result_text(ctx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

enum Op { ADD, SUB, MUL, DIV };

bool exact_op(Op op, const decimal_value& a, const decimal_value& b, decimal_value& r) {
  switch (op) {
    case ADD: return decimal_add(&a, &b, &r) == 0;
    case SUB: return decimal_sub(&a, &b, &r) == 0;
    case MUL: return decimal_mul(&a, &b, &r) == 0;
    case DIV: return decimal_divide(a, b, r);
  }
  return false;
}

void arith(sqlite3_context* ctx, sqlite3_value** argv, Op op) {
  Num a = num_of(argv[0]), b = num_of(argv[1]);
  if (a.kind == Num::Null || b.kind == Num::Null) {
    sqlite3_result_null(ctx);
    return;
  }
  if (a.kind == Num::Int && b.kind == Num::Int) {
    long long r = 0;
    bool over = false;
    switch (op) {
      case ADD: over = __builtin_add_overflow(a.i, b.i, &r); break;
      case SUB: over = __builtin_sub_overflow(a.i, b.i, &r); break;
      case MUL: over = __builtin_mul_overflow(a.i, b.i, &r); break;
      case DIV:
        // Whole numbers divide as SQLite divides them; by zero: NULL.
        if (b.i == 0) {
          sqlite3_result_null(ctx);
          return;
        }
        over = a.i == LLONG_MIN && b.i == -1;
        if (!over) r = a.i / b.i;
        break;
    }
    if (!over) {
      sqlite3_result_int64(ctx, r);
      return;
    }
  }
  if (a.kind != Num::Real && b.kind != Num::Real) {
    decimal_value x = dec_of(a), y = dec_of(b), r{};
    if (op == DIV && decimal_is_zero(&y)) {
      sqlite3_result_null(ctx);
      return;
    }
    if (exact_op(op, x, y, r)) {
      result_decimal(ctx, r);
      return;
    }
  }
  // A floating operand, or a result beyond DECIMAL's range.
  double x = double_of(a), y = double_of(b);
  if (op == DIV && y == 0) {
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3_result_double(ctx, op == ADD ? x + y : op == SUB ? x - y : op == MUL ? x * y : x / y);
}

void fn_add(sqlite3_context* ctx, int, sqlite3_value** argv) { arith(ctx, argv, ADD); }
void fn_sub(sqlite3_context* ctx, int, sqlite3_value** argv) { arith(ctx, argv, SUB); }
void fn_mul(sqlite3_context* ctx, int, sqlite3_value** argv) { arith(ctx, argv, MUL); }
void fn_div(sqlite3_context* ctx, int, sqlite3_value** argv) { arith(ctx, argv, DIV); }

void fn_neg(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Num a = num_of(argv[0]);
  switch (a.kind) {
    case Num::Null: sqlite3_result_null(ctx); return;
    case Num::Int:
      if (a.i != LLONG_MIN) {
        sqlite3_result_int64(ctx, -a.i);
        return;
      }
      break;
    case Num::Real: sqlite3_result_double(ctx, -a.d); return;
    case Num::Dec: break;
  }
  decimal_value zero{}, r{};
  decimal_set_zero(&zero);
  decimal_value x = dec_of(a);
  if (decimal_sub(&zero, &x, &r) == 0) result_decimal(ctx, r);
  else sqlite3_result_double(ctx, -double_of(a));
}

// sum() and avg(): whole numbers give a whole sum (as long as it fits 64
// bits), decimal texts an exact decimal sum, any floating value a floating
// one.  avg() divides the sum by the count: exactly for decimals, as a
// floating value for whole numbers (as SQLite's avg() does).
struct SumState {
  bool any = false, real = false, exact = false;
  long long i = 0;
  long long n = 0;
  double d = 0;
  decimal_value dec;
};

void sum_step(sqlite3_context* ctx, int, sqlite3_value** argv) {
  SumState* st = static_cast<SumState*>(sqlite3_aggregate_context(ctx, sizeof(SumState)));
  if (!st) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  Num x = num_of(argv[0]);
  if (x.kind == Num::Null) return;
  ++st->n;
  if (!st->any) {
    st->any = true;
    decimal_set_zero(&st->dec);
  }
  st->d += double_of(x);
  if (x.kind == Num::Real) {
    st->real = true;
    return;
  }
  if (x.kind == Num::Int && !st->exact) {
    long long sum = 0;
    if (!__builtin_add_overflow(st->i, x.i, &sum)) {
      st->i = sum;
      return;
    }
  }
  if (!st->exact) {
    // Switch to exact decimals, carrying the whole-number sum so far.
    Num carried;
    carried.kind = Num::Int;
    carried.i = st->i;
    st->dec = dec_of(carried);
    st->exact = true;
  }
  decimal_value v = dec_of(x), r{};
  if (decimal_add(&st->dec, &v, &r) == 0) st->dec = r;
  else st->real = true;
}

void sum_final(sqlite3_context* ctx) {
  SumState* st = static_cast<SumState*>(sqlite3_aggregate_context(ctx, 0));
  if (!st || !st->any) sqlite3_result_null(ctx);
  else if (st->real) sqlite3_result_double(ctx, st->d);
  else if (!st->exact) sqlite3_result_int64(ctx, st->i);
  else result_decimal(ctx, st->dec);
}

void avg_final(sqlite3_context* ctx) {
  SumState* st = static_cast<SumState*>(sqlite3_aggregate_context(ctx, 0));
  if (!st || !st->any || st->n == 0) {
    sqlite3_result_null(ctx);
    return;
  }
  if (!st->real && st->exact) {
    Num count;
    count.kind = Num::Int;
    count.i = st->n;
    decimal_value n = dec_of(count), r{};
    if (decimal_divide(st->dec, n, r)) {
      result_decimal(ctx, r);
      return;
    }
  }
  if (!st->real && !st->exact) {
    sqlite3_result_double(ctx, static_cast<double>(st->i) / static_cast<double>(st->n));
    return;
  }
  sqlite3_result_double(ctx, st->d / static_cast<double>(st->n));
}

// The digits of a value without leading zeros, and p with value = 0.digits x 10^p.
std::string digits_of(const decimal_value& v, int& point) {
  std::string s;
  for (int k = 0; k < v.count; ++k) {
    s += static_cast<char>('0' + v.pairs[k] / 10);
    s += static_cast<char>('0' + v.pairs[k] % 10);
  }
  point = 2 * v.exponent;
  size_t lead = 0;
  while (lead < s.size() && s[lead] == '0') ++lead;
  s.erase(0, lead);
  point -= static_cast<int>(lead);
  while (!s.empty() && s.back() == '0') s.pop_back();
  return s;
}

// a >= b for digit strings without leading zeros.
bool not_less(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() > b.size();
  return a >= b;
}

// a - b for digit strings (a >= b), without leading zeros.
std::string minus(const std::string& a, const std::string& b) {
  std::string r = a;
  int borrow = 0;
  for (size_t k = 0; k < r.size(); ++k) {
    size_t ia = r.size() - 1 - k;
    int d = (r[ia] - '0') - borrow - (k < b.size() ? b[b.size() - 1 - k] - '0' : 0);
    borrow = d < 0;
    r[ia] = static_cast<char>('0' + (d < 0 ? d + 10 : d));
  }
  size_t lead = 0;
  while (lead + 1 < r.size() && r[lead] == '0') ++lead;
  r.erase(0, lead);
  return r == "0" ? "" : r;
}

}  // namespace

bool decimal_divide(const decimal_value& a, const decimal_value& b, decimal_value& q) {
  if (decimal_is_null(&a) || decimal_is_null(&b) || decimal_is_zero(&b)) return false;
  if (decimal_is_zero(&a)) {
    decimal_set_zero(&q);
    return true;
  }
  int pa = 0, pb = 0;
  std::string A = digits_of(a, pa), B = digits_of(b, pb);
  // 0.A / 0.B = (A / B) x 10^(|B| - |A|); A gets k more zeros so that the
  // whole quotient has 34 digits or more, two beyond what DECIMAL keeps.
  int k = 34 + static_cast<int>(B.size()) - static_cast<int>(A.size());
  if (k < 0) k = 0;
  std::string n = A + std::string(static_cast<size_t>(k), '0');
  std::string quotient, rem;
  for (char c : n) {
    if (!(rem.empty() && c == '0')) rem += c;
    int digit = 0;
    while (!rem.empty() && not_less(rem, B)) {
      rem = minus(rem, B);
      ++digit;
    }
    if (!quotient.empty() || digit) quotient += static_cast<char>('0' + digit);
  }
  long exponent = static_cast<long>(B.size()) - static_cast<long>(A.size()) + pa - pb - k;
  std::string text = (a.sign == b.sign ? "" : "-") + quotient + "e" + std::to_string(exponent);
  return decimal_parse(text.data(), text.size(), q);
}

void register_decimal_functions(sqlite3* db) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  sqlite3_create_function(db, "tqadd", 2, flags, nullptr, fn_add, nullptr, nullptr);
  sqlite3_create_function(db, "tqsub", 2, flags, nullptr, fn_sub, nullptr, nullptr);
  sqlite3_create_function(db, "tqmul", 2, flags, nullptr, fn_mul, nullptr, nullptr);
  sqlite3_create_function(db, "tqdiv", 2, flags, nullptr, fn_div, nullptr, nullptr);
  sqlite3_create_function(db, "tqneg", 1, flags, nullptr, fn_neg, nullptr, nullptr);
  sqlite3_create_function(db, "tqsum", 1, SQLITE_UTF8, nullptr, nullptr, sum_step, sum_final);
  sqlite3_create_function(db, "tqavg", 1, SQLITE_UTF8, nullptr, nullptr, sum_step, avg_final);
}

}  // namespace tqs
