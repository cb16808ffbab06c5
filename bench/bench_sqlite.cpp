// tq_bench_sqlite: the benchmark's baseline straight on SQLite, with the
// stand-in server's journal settings and prepared statements.
//
//   tq_bench_sqlite load DBFILE UNLFILE     reads the 7-column unload text and
//                                           inserts every row in one transaction
//   tq_bench_sqlite unload DBFILE OUTFILE   selects every row and writes the
//                                           same unload text
#include <sqlite3.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_text.h"

namespace {

// Moves a seven-column items table between delimited text and a SQLite file, one direction per
// run. main picks load or unload: load pulls records through RecordReader, binds each to one
// prepared insert and commits once at the end, while unload steps an ordered select and collects
// text in a buffer that it writes out about a megabyte at a time. Failures passed to die end the
// process with status 1, leaving open handles to process exit.
[[noreturn]] void die(sqlite3* db, const char* what) {
  std::fprintf(stderr, "tq_bench_sqlite: %s: %s\n", what, db ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

sqlite3* open_db(const char* path) {
  sqlite3* db = nullptr;
  // sqlite3_open normally hands back a handle even when it fails, so die can still read the error
  // text from db before exiting.
  if (sqlite3_open(path, &db) != SQLITE_OK) die(db, "open");
  // In WAL mode, NORMAL syncs at checkpoints instead of at each commit.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  return db;
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(db, sql);
}

constexpr int kColumns = 7;

// Reads records of kColumns '|'-terminated fields with the unload escapes,
// through a large buffer.
class RecordReader {
 public:
  explicit RecordReader(std::FILE* f) : f_(f), buf_(1 << 20) {}

  // Fills fields with the unescaped values of the next record; false at the end.
  bool next(std::vector<std::string>& fields) {
    // The size of fields, not a constant, decides how many delimiters end a record. Clearing the
    // strings lets later rows reuse their storage.
    for (auto& s : fields) s.clear();
    size_t col = 0;
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    bool any = false;
    while ((c = get()) != EOF) {
      any = true;
      // The byte after a backslash is taken as it stands: a\|b gives a|b, and an escaped newline
      // stays inside its field.
      if (c == '\\') {
        c = get();
        if (c == EOF) break;
        fields[col].push_back(static_cast<char>(c));
      } else if (c == '|') {
        ++col;
        // Tested right after the increment, so col never indexes past the last field.
        if (col == fields.size()) {
          // EOF is accepted here too, so the last record may lack its newline.
          c = get();  // the newline after the last field
          return true;
        }
      } else {
        fields[col].push_back(static_cast<char>(c));
      }
    }
    // Bytes were read but the record never reached its last delimiter; without this flag a cut-off
    // file would look like a normal end.
    if (any) {
      std::fprintf(stderr, "tq_bench_sqlite: short record at the end of the file\n");
      std::exit(1);
    }
    return false;
  }

 private:
  int get() {
    if (pos_ == len_) {
      len_ = std::fread(buf_.data(), 1, buf_.size(), f_);
      pos_ = 0;
      if (len_ == 0) return EOF;
    }
    return static_cast<unsigned char>(buf_[pos_++]);
  }
  std::FILE* f_;
  std::vector<char> buf_;
  size_t pos_ = 0, len_ = 0;
};

// from_chars leaves v alone when there are no digits, so an empty field gives 0, and it stops at
// the first character that is not a digit.
int64_t to_int(const std::string& s) {
  int64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

int load(const char* dbpath, const char* unl) {
  std::FILE* in = std::fopen(unl, "rb");
  if (!in) {
    std::perror(unl);
    return 1;
  }
  sqlite3* db = open_db(dbpath);
  // There is no "if not exists", so the database must not hold an items table yet; a second load
  // into the same file ends in die.
  exec(db,
       "create table items (id integer primary key, name text, price text collate binary, "
       "since integer, note text, qty integer, ratio real)");
  // Without an explicit transaction each insert would commit by itself.
  exec(db, "begin");
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "insert into items values (?,?,?,?,?,?,?)", -1, &st, nullptr) !=
      SQLITE_OK)
    die(db, "prepare");
  RecordReader reader(in);
  std::vector<std::string> f(kColumns);
  long rows = 0;
  while (reader.next(f)) {
    int64_t day = 0;
    sqlite3_bind_int64(st, 1, to_int(f[0]));
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so f must not change before
    // the step below has run.
    sqlite3_bind_text(st, 2, f[1].data(), static_cast<int>(f[1].size()), SQLITE_STATIC);
    // The price stays text, which keeps its digits exactly as they were in the file.
    sqlite3_bind_text(st, 3, f[2].data(), static_cast<int>(f[2].size()), SQLITE_STATIC);
    // Dates are stored as day numbers, 01/01/1900 as 1; text of another form, an empty field
    // included, becomes NULL.
    if (tqbench::date_from_text(f[3].data(), f[3].size(), day)) sqlite3_bind_int64(st, 4, day);
    else sqlite3_bind_null(st, 4);
    sqlite3_bind_text(st, 5, f[4].data(), static_cast<int>(f[4].size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 6, to_int(f[5]));
    sqlite3_bind_double(st, 7, std::strtod(f[6].c_str(), nullptr));
    if (sqlite3_step(st) != SQLITE_DONE) die(db, "insert");
    // A statement must be reset before it can be bound again. Old bindings survive the reset, but
    // every pass sets all seven.
    sqlite3_reset(st);
    ++rows;
  }
  // sqlite3_close refuses to close while a statement is still unfinalized.
  sqlite3_finalize(st);
  exec(db, "commit");
  sqlite3_close(db);
  std::fclose(in);
  std::printf("%ld rows loaded\n", rows);
  return 0;
}

int unload(const char* dbpath, const char* outpath) {
  std::FILE* out = std::fopen(outpath, "wb");
  if (!out) {
    std::perror(outpath);
    return 1;
  }
  sqlite3* db = open_db(dbpath);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db,
                         "select id, name, price, since, note, qty, ratio from items order by id",
                         -1, &st, nullptr) != SQLITE_OK)
    die(db, "prepare");
  std::string buf;
  buf.reserve(1 << 20);
  char num[64];
  long rows = 0;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    for (int c = 0; c < kColumns; ++c) {
      // A NULL writes nothing, leaving just its delimiter.
      if (sqlite3_column_type(st, c) != SQLITE_NULL) {
        switch (c) {
          case 0:
          case 5: {
            auto r = std::to_chars(num, num + sizeof num, sqlite3_column_int64(st, c));
            buf.append(num, r.ptr);
            break;
          }
          case 3:
            buf.append(num,
                       static_cast<size_t>(tqbench::date_text(sqlite3_column_int64(st, c), num)));
            break;
          case 6: {
            // 17 significant digits bring any finite double back exactly, so 0.1 is written as
            // 0.10000000000000001.
            int n = std::snprintf(num, sizeof num, "%.17g", sqlite3_column_double(st, c));
            buf.append(num, static_cast<size_t>(n));
            break;
          }
          default: {
            // The text is fetched before its byte count, since fetching it may convert the value
            // and change the length.
            const char* s = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            tqbench::append_escaped(buf, s, static_cast<size_t>(sqlite3_column_bytes(st, c)), '|');
          }
        }
      }
      buf.push_back('|');
    }
    buf.push_back('\n');
    // Checked between rows, so the buffer can pass one megabyte by part of a row.
    if (buf.size() >= (1 << 20)) {
      if (std::fwrite(buf.data(), 1, buf.size(), out) != buf.size()) die(nullptr, "write");
      buf.clear();
    }
    ++rows;
  }
  if (rc != SQLITE_DONE) die(db, "select");
  // Writes the remainder; for an empty table both sides are 0 and the check passes.
  if (std::fwrite(buf.data(), 1, buf.size(), out) != buf.size()) die(nullptr, "write");
  sqlite3_finalize(st);
  sqlite3_close(db);
  // fclose flushes what stdio still holds, so a late write error shows up only here.
  if (std::fclose(out) != 0) die(nullptr, "close");
  std::printf("%ld rows unloaded\n", rows);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "load") == 0) return load(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "unload") == 0) return unload(argv[2], argv[3]);
  std::fprintf(stderr, "usage: tq_bench_sqlite load DBFILE UNLFILE | unload DBFILE OUTFILE\n");
  return 2;
}
