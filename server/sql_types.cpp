// Type codes, collength encodings, qualifiers and the parser of column
// type texts.
#include "server/sql_types.h"

namespace tqs {

// Encodes column types as a type code plus a length word, and turns such pairs back into text and
// storage widths. parse_column_type reads a type from the token cursor and hands DATETIME and
// INTERVAL to parse_qualifier, which packs its result with make_qualifier. The meaning of the
// length word depends on the type code, so stored_width and type_text must unpack it just as the
// parser packed it. A change to one encoding has to be made on both sides.
int make_qualifier(int start, int end, int lead) {
  // Units are 2 apart and each unit after the first takes 2 digits, so end - start is the number
  // of digits after the leading unit. YEAR TO SECOND gives 4 + 10 - 0 = 14. FRACTION(n) ends at 10
  // + n and so adds n digits: DAY(3) TO FRACTION(3) gives 3 + 13 - 4 = 12.
  int digits = start == U_FRACTION ? end - 10 : lead + end - start;
  return (digits << 8) | (start << 4) | end;
}
int qualifier_start(int q) { return (q >> 4) & 0xf; }
int qualifier_end(int q) { return q & 0xf; }
int qualifier_digits(int q) { return (q >> 8) & 0xff; }

namespace {

const char* unit_name(int u) {
  switch (u) {
    case U_YEAR: return "year";
    case U_MONTH: return "month";
    case U_DAY: return "day";
    case U_HOUR: return "hour";
    case U_MINUTE: return "minute";
    case U_SECOND: return "second";
    default: return "fraction";
  }
}

int default_lead(int u) { return u == U_YEAR ? 4 : 2; }

// A unit word at the cursor; FRACTION gives 12 here, its (n) read by the caller.
int unit_word(TokenCursor& c) {
  // The order must follow the Unit codes, as the index doubled is the code: "minute" is at 4 and
  // gives 8.
  static const char* names[] = {"year", "month", "day", "hour", "minute", "second", "fraction"};
  for (int i = 0; i < 7; ++i)
    if (c.accept(names[i])) return i * 2;
  c.fail();
}

}  // namespace

std::string qualifier_text(int kind, int q) {
  int s = qualifier_start(q), e = qualifier_end(q), d = qualifier_digits(q);
  if (s > U_FRACTION || e > 15 || s > e || (e > U_SECOND && e < 11 && e != U_SECOND)) return "";
  std::string out = unit_name(s);
  if (kind == T_INTERVAL && s < U_FRACTION) {
    // Undoes the sum in make_qualifier. DAY(5) TO FRACTION(3) holds 14 digits, and 14 + 4 - 13
    // gives back 5. The default precision is left out of the text.
    int lead = d + s - e;
    if (lead != default_lead(s)) out += "(" + std::to_string(lead) + ")";
  }
  out += " to ";
  if (e > U_SECOND) out += "fraction(" + std::to_string(e - 10) + ")";
  else out += unit_name(e);
  return out;
}

int parse_qualifier(TokenCursor& c, int kind) {
  int start = unit_word(c);
  int lead = default_lead(start);
  // Stays 0 when no (n) follows a leading FRACTION; the range check below keeps a written value at
  // 1 or more.
  int start_frac = 0;
  if (c.accept_punct("(")) {
    long long p = c.integer();
    c.expect_punct(")");
    if (start == U_FRACTION) {
      if (p < 1 || p > 5) throw SqlError(E_BAD_QUALIFIER);
      start_frac = static_cast<int>(p);
    } else {
      // Only an INTERVAL may set the precision of its first unit; a DATETIME uses the default.
      if (kind != T_INTERVAL || p < 1 || p > 9) throw SqlError(E_BAD_QUALIFIER);
      lead = static_cast<int>(p);
    }
  }
  c.expect("to");
  int end = unit_word(c);
  if (end == U_FRACTION) {
    // A bare FRACTION at the end means FRACTION(3), which makes the end code 13.
    int n = 3;
    if (c.accept_punct("(")) {
      long long p = c.integer();
      c.expect_punct(")");
      if (p < 1 || p > 5) throw SqlError(E_BAD_QUALIFIER);
      n = static_cast<int>(p);
    }
    end = 10 + n;
  }
  // FRACTION is tested apart from the other units because its start code is 12 while FRACTION(1)
  // ends at 11, so the plain start > end test would refuse a valid qualifier.
  if (start == U_FRACTION) {
    if (end <= U_SECOND) throw SqlError(E_BAD_QUALIFIER);
    if (start_frac && start_frac != end - 10) throw SqlError(E_BAD_QUALIFIER);
  } else if (start > end) {
    throw SqlError(E_BAD_QUALIFIER);
  }
  // An interval may not mix years or months with days or smaller units, since a month has no fixed
  // number of days.
  if (kind == T_INTERVAL && start <= U_MONTH && end >= U_DAY) throw SqlError(E_BAD_QUALIFIER);
  return make_qualifier(start, end, lead);
}

namespace {

// "(n)" or "(n,m)"; returns the count read.
int paren_numbers(TokenCursor& c, long long& a, long long& b) {
  // A count of 0 means no parenthesis was there, and a and b keep the caller's values. With one
  // number, b is left alone.
  if (!c.accept_punct("(")) return 0;
  a = c.integer();
  int n = 1;
  if (c.accept_punct(",")) {
    b = c.integer();
    n = 2;
  }
  c.expect_punct(")");
  return n;
}

}  // namespace

ColumnType parse_column_type(TokenCursor& c) {
  ColumnType t;
  long long a = 0, b = 0;
  if (c.accept("char") || c.accept("character")) {
    if (c.accept("varying")) {
      t.coltype = T_VARCHAR;
      int n = paren_numbers(c, a, b);
      if (n == 0 || a < 1 || a > 255 || (n == 2 && (b < 0 || b > a))) c.fail();
      // The maximum goes in the low byte and the optional minimum in the next: varchar(20,5) gives
      // 5 * 256 + 20 = 1300. The limit of 255 keeps the maximum from spilling into the minimum.
      t.collength = static_cast<int>((n == 2 ? b << 8 : 0) | a);
      return t;
    }
    t.coltype = T_CHAR;
    int n = paren_numbers(c, a, b);
    if (n == 2 || (n == 1 && (a < 1 || a > 32767))) c.fail();
    t.collength = n ? static_cast<int>(a) : 1;
    return t;
  }
  if (c.accept("nchar")) {
    t.coltype = T_NCHAR;
    int n = paren_numbers(c, a, b);
    if (n == 2 || (n == 1 && (a < 1 || a > 32767))) c.fail();
    t.collength = n ? static_cast<int>(a) : 1;
    return t;
  }
  // is_kw only looks at the word, so it can still choose the type code before next() moves on.
  if (c.is_kw("varchar") || c.is_kw("nvarchar")) {
    t.coltype = c.is_kw("varchar") ? T_VARCHAR : T_NVARCHAR;
    c.next();
    int n = paren_numbers(c, a, b);
    if (n == 0 || a < 1 || a > 255 || (n == 2 && (b < 0 || b > a))) c.fail();
    t.collength = static_cast<int>((n == 2 ? b << 8 : 0) | a);
    return t;
  }
  if (c.accept("smallint")) {
    t.coltype = T_SMALLINT;
    t.collength = 2;
    return t;
  }
  if (c.accept("integer") || c.accept("int")) {
    t.coltype = T_INTEGER;
    t.collength = 4;
    return t;
  }
  if (c.accept("serial")) {
    t.coltype = T_SERIAL;
    t.collength = 4;
    if (c.accept_punct("(")) {
      long long start = c.integer();
      c.expect_punct(")");
      if (start < 1 || start > 2147483647) c.fail();
      t.serial_start = start;
    }
    return t;
  }
  if (c.accept("float")) {
    t.coltype = T_FLOAT;
    t.collength = 8;
    // A single number after FLOAT is accepted and has no effect on the type.
    if (paren_numbers(c, a, b) == 2) c.fail();
    return t;
  }
  if (c.accept("double")) {
    c.expect("precision");
    t.coltype = T_FLOAT;
    t.collength = 8;
    return t;
  }
  if (c.accept("smallfloat") || c.accept("real")) {
    t.coltype = T_SMALLFLOAT;
    t.collength = 4;
    return t;
  }
  if (c.is_kw("decimal") || c.is_kw("dec") || c.is_kw("numeric") || c.is_kw("money")) {
    bool money = c.is_kw("money");
    bool numeric = c.is_kw("numeric");
    c.next();
    t.coltype = money ? T_MONEY : T_DECIMAL;
    int n = paren_numbers(c, a, b);
    // Without a scale, MONEY gets 2, NUMERIC gets 0, and DECIMAL or DEC gets 255, which marks "no
    // fixed scale". decimal(8,2) is stored as 8 * 256 + 2 = 2050, and a bare decimal as 16 * 256 +
    // 255 = 4351.
    long long p = n ? a : 16, s = n == 2 ? b : (money || numeric ? (money ? 2 : 0) : 255);
    if (p < 1 || p > 32 || (s != 255 && (s < 0 || s > p))) c.fail();
    t.collength = static_cast<int>((p << 8) | s);
    return t;
  }
  if (c.accept("date")) {
    t.coltype = T_DATE;
    t.collength = 4;
    return t;
  }
  if (c.accept("datetime")) {
    t.coltype = T_DATETIME;
    t.collength = parse_qualifier(c, T_DATETIME);
    return t;
  }
  if (c.accept("interval")) {
    t.coltype = T_INTERVAL;
    t.collength = parse_qualifier(c, T_INTERVAL);
    return t;
  }
  if (c.is_kw("byte") || c.is_kw("text")) {
    t.coltype = c.is_kw("byte") ? T_BYTE : T_TEXT;
    c.next();
    t.collength = 56;
    if (c.accept("in")) {
      // IN TABLE returns with colmin still 0; another word is taken as the blobspace name, kept in
      // lower case, and sets colmin to 1.
      if (c.accept("table")) return t;
      const Token& sp = c.next();
      if (sp.kind != TokKind::Word) c.fail();
      t.blobspace = to_lower(sp.text);
      t.colmin = 1;
    }
    return t;
  }
  c.fail();
}

int stored_width(int coltype, int l) {
  // The mask drops flag bits such as kNotNullBit, so a coltype carrying them works too.
  switch (coltype & kTypeMask) {
    case T_DECIMAL:
    case T_MONEY:
    case T_DATETIME:
    // Digits are counted two to a byte, and an odd scale or end code adds one more digit before
    // halving. decimal(8,2) gives (8 + 0 + 3) / 2 = 5 and decimal(8,3) gives (8 + 1 + 3) / 2 = 6.
    case T_INTERVAL: return (((l >> 8) & 0xff) + (l & 1) + 3) / 2;
    case T_VARCHAR:
    case T_NVARCHAR: return (l & 0xff) + 1;
    default: return l;
  }
}

std::string type_text(int coltype, int l) {
  int t = coltype & kTypeMask, p = l >> 8, s = l & 0xff;
  switch (t) {
    case T_CHAR: return "char(" + std::to_string(l) + ")";
    case T_SMALLINT: return "smallint";
    case T_INTEGER: return "integer";
    case T_FLOAT: return "float";
    case T_SMALLFLOAT: return "smallfloat";
    case T_SERIAL: return "serial";
    case T_DATE: return "date";
    case T_NCHAR: return "nchar(" + std::to_string(l) + ")";
    case T_DECIMAL:
    case T_MONEY: {
      std::string n = t == T_DECIMAL ? "decimal(" : "money(";
      // A scale of 255 means none was fixed, so only the precision is printed.
      return s == 255 ? n + std::to_string(p) + ")"
                      : n + std::to_string(p) + "," + std::to_string(s) + ")";
    }
    case T_DATETIME: return "datetime " + qualifier_text(T_DATETIME, l);
    case T_INTERVAL: return "interval " + qualifier_text(T_INTERVAL, l);
    case T_VARCHAR:
    case T_NVARCHAR: {
      std::string n = t == T_VARCHAR ? "varchar(" : "nvarchar(";
      // For these types the low byte s is the maximum and the high byte p the minimum, the reverse
      // of their printing roles for DECIMAL: 1300 prints as varchar(20,5). A minimum of 0 is not
      // printed.
      return (l & 0xff00) ? n + std::to_string(s) + "," + std::to_string(p) + ")"
                          : n + std::to_string(l) + ")";
    }
    case T_BYTE: return "byte";
    case T_TEXT: return "text";
    default: return "(BAD)";
  }
}

}  // namespace tqs
