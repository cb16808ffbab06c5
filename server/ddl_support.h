// Catalog writers shared by the DDL statements: constraints with their
// indexes and enforcement, object states, free-name checks, grantee names,
// text pieces and storage clauses.
#pragma once

#include <string>
#include <vector>

#include "server/engine.h"

namespace tqs {

// Throws SqlError(code) when a table, view or synonym already has the name
// (of that owner only, in an ANSI-mode database).
void require_name_free(Session& s, const std::string& owner, const std::string& name, int code);

// A user or role name of GRANT, REVOKE and the role statements: a word
// (folded to lower case) or an owner token.
std::string grantee_token(Session& s, TokenCursor& c);

// The table named at the cursor (through synonyms); a view or no table
// throws -206.
TableRef parse_base_table(Session& s, TokenCursor& c);

// [disabled | enabled | filtering [with|without error]] -> 'D','E','F','G'.
char parse_object_state(TokenCursor& c);
// [constraint ["owner".]name] then an optional state.
struct ConstraintTail {
  ObjName name;
  bool named = false;
  char state = 'E';
};
ConstraintTail parse_constraint_tail(Session& s, TokenCursor& c);

void set_object_state(Session& s, char objtype, const std::string& owner, const std::string& name,
                      long long tabid, char state);

// Splits text into pieces of n bytes and inserts one row per piece with
// the key values given, followed by seqno and the piece.
void store_pieces(Session& s, const std::string& table, const std::vector<Value>& key,
                  long long first_seqno, const std::string& text, size_t n);

// Column numbers of a parenthesized column list of a table.  desc: accepts
// asc/desc and returns negative numbers for descending parts.
std::vector<int> parse_column_list(Session& s, TokenCursor& c, const std::vector<ColInfo>& cols,
                                   bool allow_desc);

struct ForeignKeySpec {
  ObjName ref_table;
  std::vector<std::string> ref_columns;
  bool cascade = false;
};
ForeignKeySpec parse_references(Session& s, TokenCursor& c);

// Adds a constraint of type 'N', 'U', 'P', 'C' or 'R' to a table: its
// sysconstraints, syscoldepend and sysobjstate rows, the index a key
// constraint needs, and its enforcement.  check_text is the check's text
// as written (from its '(' to its ')'); check_expr its tokens.
struct ConstraintSpec {
  char type = 'U';
  std::vector<int> colnos;
  ConstraintTail tail;
  std::string check_text;
  TokenCursor* check_cursor = nullptr;
  size_t check_from = 0, check_to = 0;
  ForeignKeySpec fk;
};
void add_constraint(Session& s, const TableRef& t, const ConstraintSpec& spec);

// Drops or (re)creates what enforces a constraint; enabling checks the
// rows already there.
void set_constraint_enforcement(Session& s, long long constrid, bool on);

// Adds an index row (and, unless sqlite_index is false, its SQLite index).
// parts: column numbers, negative for descending.
void add_index(Session& s, const TableRef& t, const std::string& name, const std::string& owner,
               char idxtype, char clustered, const std::vector<int>& parts,
               bool sqlite_index = true);

// "fragment by ..." or "in dbspace" after a table or index; writes the
// sysfragments rows.  Returns the partnum for the table row (0 when
// fragmented), or -1 when no clause was there.
long long parse_storage(Session& s, TokenCursor& c, long long tabid, const std::string& indexname);

// The widest row (systables.rowsize is a SMALLINT).
constexpr int kMaxRowSize = 32767;

// Whether two key part lists name the same columns in the same order
// (ascending or descending alike).
bool same_columns(const std::vector<int>& a, const std::vector<int>& b);
// An existing index of the table over exactly these columns, or "".
std::string find_index_on(Session& s, long long tabid, const std::vector<int>& cols);

// Recomputes ncols, rowsize and nindexes of a table.
void refresh_table_row(Session& s, long long tabid);

// The SQLite column declaration of a type.
std::string sqlite_column_type(int coltype);

// Name of the SQLite index behind a catalog index or constraint.
std::string sqlite_index_name(long long tabid, const std::string& idxname);

}  // namespace tqs
