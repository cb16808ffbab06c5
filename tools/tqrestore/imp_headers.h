// The schema file's header comments as the import reads them back, and the
// texts it builds from them: the class of a statement, the database, table
// and unload headers (parsed with the catalog texts the export wrote them
// with, every scan bounded), the table name rebuilt in its quoted form, the
// unload file name checked to be a plain file name, extent sizes added to
// a CREATE TABLE, and the INSERT text of a table.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Classes of a statement of the schema.
enum {
  IMP_CLASS_END = 0,        // empty, none, or the end-of-schema/export text
  IMP_CLASS_TAPE_DATA = 1,  // "***": the table's rows follow on the tape
  IMP_CLASS_SQL = 2,
  IMP_CLASS_DATABASE = 3,  // "{ DATABASE ..."
  IMP_CLASS_TABLE = 4,     // "{ TABLE ..."
  IMP_CLASS_UNLOAD = 5,    // "{ unload file name = ..."
  IMP_CLASS_OPTICAL = 6,   // "{ E..." optical comment
  IMP_CLASS_COMMENT = 7    // any other "{" comment
};
int imp_classify(const char* text);

enum {
  IMP_NAME_MAX = 300,      // a table name as the header writes it
  IMP_OWNER_MAX = 32,      // bytes of an owner name
  IMP_TABLE_MAX = 128,     // bytes of a table name
  IMP_FILE_NAME_MAX = 128  // bytes of an unload file name
};

typedef struct imp_table_header {
  char name[IMP_NAME_MAX + 1];  // rebuilt: "owner".name or "owner"."name"
  char owner[IMP_OWNER_MAX + 1];
  char table[IMP_TABLE_MAX + 1];
  int row_size;
  int columns;
  int index_size;
} imp_table_header;

// 0 with the delimiter byte, or -1 when the header does not convert.
int imp_parse_database_header(const char* text, char* delimiter);
// 0, or -1 when the header does not scan, or its name is not of the form
// "owner".name (a bare name of identifier characters, or a name in double
// quotes with inner quotes doubled).
int imp_parse_table_header(const char* text, imp_table_header* out);
// 0 with the file name and row count; -1 when the header does not scan or
// the name is not a plain file name (a separator, a drive colon, a leading
// '.', a control byte or an empty name).
int imp_parse_unload_header(const char* text, char* file_name, size_t size, int* rows);

// Splits "owner".name into its parts (quotes removed, doubled quotes
// undone) and writes the quoted form into name_out.  0 or -1.
int imp_split_owner_table(const char* text, char* owner, size_t owner_size, char* table,
                          size_t table_size, char* name_out, size_t name_size);

// Extent sizes for a table of rows rows of row_size bytes and index_size
// bytes of index per row: ((R + I) x N) / 1024, at least 16, and a tenth
// of it, at least 16; both kept within the int range.
void imp_extent_sizes(long long row_size, long long index_size, long long rows, int* extent,
                      int* next);
// Adds " extent size %d " and " next size %d " to the CREATE TABLE text in
// the statement buffer where they are missing.  0 or -1 (no memory).
int imp_add_extent_sizes(int row_size, int index_size, int rows);

// "insert into NAME values (?, ..., ? );" for columns markers, into a
// buffer of the caller's (NULL when it does not fit or columns < 1).
const char* imp_build_insert(const char* name, int columns, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif
