// tqserver: the stand-in database server.  "tqserver sql" runs statements
// from standard input against a data directory, as one session; "tqserver
// serve" answers clients over the network; "tqserver register" writes the
// registry entry that names it.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "server/engine.h"
#include "server/front/serve_command.h"
#include "server/value_convert.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: tqserver sql --data DIR [--user NAME] [--continue] [--delimident]"
               " [--standard-server] [DATABASE]\n"
               "  Reads statements separated by ';' from standard input and runs them.\n"
               "  Rows are printed tab-separated; errors as \"NNN: text\" on standard error.\n"
               "  The run stops at the first error (exit 1); with --continue it runs every\n"
               "  statement and exits 1 when any failed.\n");
}

std::string login_name() {
  struct passwd* pw = ::getpwuid(::geteuid());
  return pw && pw->pw_name ? pw->pw_name : "";
}

// A field of a printed row: tab, newline and backslash escaped.
std::string field_text(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '\t') o += "\\t";
    else if (c == '\n') o += "\\n";
    else if (c == '\\') o += "\\\\";
    else o += c;
  }
  return o;
}

// A printed field: the value's text as its column type shows it.
void append_field(std::string& out, const tqs::Value& v, const tqs::ColumnDesc& d) {
  out += field_text(tqs::stored_to_text(v, d.coltype, d.collength));
}

template <typename R>
void print_error(const R& r) {
  std::fprintf(stderr, "%d: %s", r.sqlcode, r.message.c_str());
  if (r.isam) std::fprintf(stderr, " (%d: %s)", r.isam, tqs::error_text(r.isam).c_str());
  std::fprintf(stderr, "\n");
  // This run is one session: a database locked against it is open in
  // another process on the data directory.
  if (r.sqlcode == tqs::E_DB_LOCKED)
    std::fprintf(stderr,
                 "  (another tqserver process, such as \"tqserver serve\", has the database open"
                 " on this data directory)\n");
}

int run_sql(int argc, char** argv) {
  std::string data, user, database;
  bool keep_going = false, delimident = false, standard = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) data = argv[++i];
    else if (a == "--user" && i + 1 < argc) user = argv[++i];
    else if (a == "--continue") keep_going = true;
    else if (a == "--delimident") delimident = true;
    else if (a == "--standard-server") standard = true;
    else if (!a.empty() && a[0] != '-' && database.empty()) database = a;
    else {
      usage();
      return 2;
    }
  }
  if (data.empty()) {
    usage();
    return 2;
  }
  // The data directory must belong to the caller: acting as another user
  // (--user) then gives no more than the files already do.
  struct stat st {};
  if (::stat(data.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
    std::fprintf(stderr, "tqserver: %s does not belong to the current user\n", data.c_str());
    return 1;
  }
  if (user.empty()) user = login_name();
  try {
    tqs::ServerSettings settings;
    settings.full_server = !standard;
    tqs::ServerStore store(data, settings);
    tqs::Session session(store, user, delimident);
    bool failed = false;
    if (!database.empty()) {
      tqs::Result r = session.execute("database '" + database + "'");
      if (r.sqlcode < 0) {
        print_error(r);
        return 1;
      }
    }
    std::string script((std::istreambuf_iterator<char>(std::cin)),
                       std::istreambuf_iterator<char>());
    size_t line = 1, searched = 0;
    for (const std::string& stmt : tqs::split_statements(script)) {
      // Line of the statement in the script, for the error report.
      size_t at = script.find(stmt, searched);
      if (at != std::string::npos) {
        size_t lead = stmt.find_first_not_of(" \t\r\n");
        at += lead == std::string::npos ? 0 : lead;
        for (size_t k = searched; k < at; ++k) line += script[k] == '\n';
        searched = at;
      }
      // Each statement runs through the streaming interface: rows are
      // printed as they are read, never gathered.
      tqs::Outcome o;
      std::unique_ptr<tqs::Statement> st = session.prepare(stmt, o);
      if (st) o = st->execute();
      bool bad = o.sqlcode < 0;
      if (!bad && st->is_query()) {
        const std::vector<tqs::ColumnDesc>& cols = st->columns();
        std::string text;
        int got;
        while ((got = st->fetch()) > 0) {
          text.clear();
          for (size_t i = 0; i < cols.size(); ++i) {
            if (i) text += '\t';
            append_field(text, st->column_value(static_cast<int>(i)), cols[i]);
          }
          text += '\n';
          if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return 1;
        }
        if (got < 0) {
          o = st->outcome();
          bad = true;
        }
      }
      if (bad) {
        print_error(o);
        std::fprintf(stderr, "  (statement at line %zu)\n", line);
        failed = true;
        if (!keep_going) return 1;
        continue;
      }
    }
    if (std::fflush(stdout) != 0) return 1;
    return failed ? 1 : 0;
  } catch (const tqs::SqlError& e) {
    std::fprintf(stderr, "%d: %s\n", e.sqlcode, e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "sql") == 0) return run_sql(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) return tqs::front::serve_main(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "register") == 0)
    return tqs::front::register_main(argc, argv);
  usage();
  return 2;
}
