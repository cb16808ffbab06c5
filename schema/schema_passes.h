// The object passes of the schema module and the builders they share.
// Each pass reads the catalog through the catalog table (catalog.h), builds
// one statement at a time in the statement buffer and writes it through
// put_text; passes return the number of objects written (or 0) and -1 on
// failure, after reporting it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// ---- columns and CREATE TABLE ----
struct column_info {
  int colno = 0;
  std::string name;
  int coltype = 0, collength = 0, colmin = 0;  // colmin: full server only
};
struct column_default {
  std::string type, text;
};
// A table's columns in column order, and its defaults by column number.
int read_columns(int tabid, std::vector<column_info>& out);
int read_defaults(int tabid, std::map<int, column_default>& out);
int open_column_cursor(int tabid);
int next_column_no(int* colno);
int close_column_cursor();
int getcnm(int colno, int tabid, std::string& name);
int getcinf(int colno, int tabid, std::string& name, int* coltype, int* collength, int* colmin);
int type_text(int coltype, int collength, int colmin, std::string& out, int tabid, int colno);
int get_blob_space(int tabid, int colno, std::string& space, std::string& type);
int getdefinf(int tabid, int colno, std::string& deftype, std::string& deftext);
int blddef(int coltype, int collength, int colmin, const std::string& deftype,
           const std::string& deftext, std::string& out);
int bldnotnull(int tabid, int colno);
int is_generated_constraint_name(const std::string& name, int constrid, char constrtype, int tabid);
int bldcol(int tabid);
int bldpky(int tabid);
int bldunq(int tabid);
int bldchk(int tabid);
int bldtab(int tabid, int mode);
void unload_file_name(const std::string& name, int tabid, std::string& out);
void text_fit_columns(const char* text, int length, std::string& out, char fill, int n);

// ---- table and view passes ----
int dotab(const char* owner, const char* table, int mode);
int doview(const char* owner, const char* table);
int bldview(int tabid);
int docon(int tabid);
int dovltns(int tabid);
int objstate(const std::string& name, const std::string& owner, int objtype);
int object_state_text(char state, std::string& out);
// Ends the statement in the buffer with ';' unless it ends with one (the
// server may store view and trigger texts without it).
int end_statement();

// ---- indexes, fragments, optical clusters ----
int doidx(int tabid, const char* idxname, const char* owner);
int idxcols(int tabid, const std::string& idxname, const char* owner, std::string& out, int nodesc);
int bldfrag(int tabid, const char* idxname);
int doopcl(int tabid, const char* clstrname, const char* owner);

// ---- constraints and foreign keys ----
int open_constraint_cursor(int tabid, const char* constrtype, int mode);
int next_constraint(int* constrid, std::string& constrname, std::string& owner,
                    std::string& idxname, std::string& state);
int close_constraint_cursor();
// One row of the constraint cursor.
struct constraint_row {
  int constrid = 0;
  std::string name, owner, idxname, state;
};
// Opens the constraint cursor (tabid, type, mode as open_constraint_cursor)
// and hands each constraint to fn, which returns 0 to go on or -1 to stop
// with a failure; the cursor is closed either way: 0 or -1.
int for_each_constraint(int tabid, const char* constrtype, int mode,
                        const std::function<int(const constraint_row&)>& fn);
// for_each_constraint reads a table's constraints once and keeps them
// until another table's are asked for; the table pass starts each table
// afresh, and so do the database open and close.
void forget_table_constraints();
int doref(const char* owner, const char* table);

// ---- privileges and roles ----
int doprm(int tabid, const char* owner, const char* table, const char* grantee, int single);
int dotbprm(int tabid, const char* owner, const char* table, const char* grantee, char tabtype,
            const char* grantor, const char* mask, int level);
int mask_privileges(std::string& auth, const std::string& mask, int level);
const char* privilege_name(char letter);
int dodbprm(const char* username, char usertype);
int dodbrl(const char* role, char usertype);
int dogrrl(const char* role, int unused);
int doprocauth(const char* grantee, const char* owner, const char* procname, const char* grantor,
               int level);
// Forgets the single-user flags of the privilege passes (tests).
void privilege_flags_reset();
void procedure_flags_reset();

// ---- synonyms, procedures, triggers ----
int doLsyn(int btabid, const char* owner, const char* table, const char* synowner, char basetype);
int doRsyn(const char* owner, const char* table, const char* synowner);
int doproc(const char* owner, const char* procname);
int dotrig(const char* owner, const char* table);
// The procedure text with its owner-qualified name and final ';', or -1
// (reported) when it does not begin with create [dba] procedure.
int rewrite_procedure_head(const std::string& text, const std::string& owner,
                           const std::string& name, std::string& out);
// Cuts a procedure statement after its end procedure clause.
std::string finish_procedure_text(const std::string& text);

// ---- distributions ----
int dohist(const char* owner, const char* table);
