// Rejected records: the report on standard output and in the error log
// (the record echoed, the error text formatted once and printed as text),
// the error count and the end of the load past the error limit; the fatal
// SQL error exit; the run of one load unit.
#include <stdio.h>
#include <string.h>

#include "base/msg.h"
#include "tools/tqbulk/ld_messages.h"
#include "tools/tqbulk/ld_parser.h"
#include "tools/tqbulk/ld_settings.h"
#include "tools/tqbulk/ld_unit.h"

// Rejected rows from the reader and from SQL both end in report, which echoes the record, prints
// the error text and counts the rejection. Once the count passes the limit, end_at_limit commits
// or rolls back and leaves through ld_exit. ld_report_sql_bad_row and ld_sql_fatal read the
// current sqlca, so they must run before another statement replaces it. ld_run_load_unit owns the
// unit behind ld_current_unit from creation to deletion, and the echo and the last flush reach the
// unit through that pointer.
ld_run_settings ld_run = {0, 10, 0, 100, 0, 0, 0, 0, {0}};

namespace {

enum {
  MSG_REJECTED = 16211,
  MSG_RECORD = 16212,
  MSG_EXTRA = 16246,
  MSG_BLOB_SHOWN = 16252,
  MSG_ANSWER_PROMPT = 16230,
  MSG_OVER_LIMIT = 16231,
  MSG_YES = 16235
};

long error_count = 0;

// Standard output (through the host hook) and the error log alike.
void both(const std::string& text) {
  ld_hooks()->print_text(text.c_str());
  if (FILE* log = ld_error_log()) fputs(text.c_str(), log);
}

// Trailing line ends are cut so that callers can append their own delimiter or newline; the
// fallback serves when msg_get finds no text.
std::string catalog_text(int number, const char* fallback) {
  char buf[241];
  if (msg_get(number, buf, sizeof buf) != 0) return fallback;
  size_t n = strlen(buf);
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = '\0';
  return buf;
}

// Rebuilds a delimited record from its parsed values, with a delimiter after each one: with '|',
// the values a|b, null and c come out as a\|b||c|. A fixed-format record is echoed from its raw
// line instead.
std::string echo_record(const ld_slot& slot, bool extra) {
  const ld_unit* u = ld_current_unit;
  if (u == nullptr) return "\n";
  if (u->fixed) return "\n" + slot.line + "\n";
  std::string out;
  char delim = static_cast<char>(u->format.delimiter);
  for (size_t i = 0; i < u->specs.size(); i++) {
    const ld_field_spec& s = u->specs[i];
    // A rejected record may hold fewer values than the unit has fields; the absent ones are shown
    // empty, just like nulls.
    const ld_value* v = i < slot.values.size() ? &slot.values[i] : nullptr;
    bool blob = s.used && (s.type == LD_TYPE_BYTE || s.type == LD_TYPE_TEXT);
    if (v == nullptr || v->indicator == -1) {
      out += delim;
    } else if (blob) {
      out += catalog_text(MSG_BLOB_SHOWN, "<BYTE or TEXT value>") + delim;
    } else {
      for (char c : v->text) {
        // Delimiters and backslashes inside a value are escaped, so that they cannot be taken for
        // field ends in the echo.
        if (c == delim || c == '\\') out += '\\';
        out += c;
      }
      out += delim;
    }
  }
  if (extra) out += " ... ";
  return out + "\n";
}

// Sends what the insert cursors still hold, so that the commit keeps every
// row loaded before the limit; a row refused now is not reported any more.
void flush_before_commit(const ld_sql_ops* sql) {
  if (ld_current_unit == nullptr) return;
  for (ld_insert_run& r : ld_current_unit->inserts)
    if (r.cursor != nullptr) sql->flush(r.cursor);
}

void end_at_limit() {
  const ld_sql_ops* sql = ld_sql();
  int rc;
  if (!ld_run.prompt) {
    flush_before_commit(sql);
    rc = sql->commit_work();
  } else {
    ld_message_int(MSG_OVER_LIMIT, 1, ld_run.error_limit, 0);
    ld_message(MSG_ANSWER_PROMPT, 0, nullptr, nullptr, nullptr);
    // The question has to be visible before fgets blocks for the answer.
    fflush(stdout);
    char answer[241] = {0};
    if (fgets(answer, sizeof answer, stdin) == nullptr) answer[0] = '\0';
    std::string yes = catalog_text(MSG_YES, "yY");
    // Only an answer starting with one of the first two characters of the catalog text rolls back.
    // With the fallback "yY", "yes" rolls back, while "no", an empty line or end of input commits.
    bool roll_back = answer[0] != '\0' && answer[0] != '\n' &&
                     (answer[0] == yes[0] || (yes.size() > 1 && answer[0] == yes[1]));
    if (!roll_back) flush_before_commit(sql);
    rc = roll_back ? sql->rollback_work() : sql->commit_work();
  }
  // A database without transactions has nothing to commit or roll back, so that status is no
  // failure here.
  if (rc != 0 && rc != LD_SQL_NO_TRANSACTIONS) ld_sql_fatal();
  ld_close_files();
  ld_hooks()->close_database();
  ld_exit(1);
}

}  // namespace

std::string ld_message_text(int number, int argc, const char* a0) {
  ld_msg_record m{};
  m.number = number;
  m.argc = argc > 0 ? 1 : 0;
  // The argument is stored only when argc is positive; a null a0 then becomes an empty string.
  if (m.argc) {
    m.kinds[0] = 's';
    snprintf(m.args[0], sizeof m.args[0], "%s", a0 ? a0 : "");
  }
  char out[600];
  ld_format_message(&m, out, sizeof out);
  return out;
}

std::string ld_message_text_int(int number, long a0) {
  ld_msg_record m{};
  m.number = number;
  m.argc = 1;
  m.kinds[0] = 'd';
  m.ints[0] = a0;
  snprintf(m.args[0], sizeof m.args[0], "%ld", a0);
  char out[600];
  ld_format_message(&m, out, sizeof out);
  return out;
}

// Builds the text for an SQL or ISAM code. A catalog text "Error near %s." with sqlerrm "tab1"
// gives "Error near tab1."; a code such as -999 without a catalog text gives "SQL error -999:
// tab1", or no colon when sqlerrm is empty.
void ld_sql_error_text(int code, const char* sqlerrm, char* out, int size) {
  char fmt[241];
  if (msg_get(code, fmt, sizeof fmt) != 0) {
    snprintf(out, static_cast<size_t>(size), "SQL error %d%s%s", code, sqlerrm[0] ? ": " : "",
             sqlerrm);
    return;
  }
  size_t n = strlen(fmt);
  while (n > 0 && (fmt[n - 1] == '\n' || fmt[n - 1] == '\r')) fmt[--n] = '\0';
  // The text takes sqlerrm when it holds exactly one %s and no other
  // conversion; otherwise it is shown as it stands.
  int conversions = 0;
  bool only_s = true;
  for (const char* p = fmt; *p; p++) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      p++;
      continue;
    }
    conversions++;
    if (p[1] != 's') only_s = false;
  }
  if (conversions == 1 && only_s) {
    const char* at = strstr(fmt, "%s");
    std::string t(fmt, static_cast<size_t>(at - fmt));
    t += sqlerrm;
    t += at + 2;
    // The finished text is passed as an argument and not as the format, so percent signs in it are
    // printed as they are.
    snprintf(out, static_cast<size_t>(size), "%s", t.c_str());
  } else {
    snprintf(out, static_cast<size_t>(size), "%s", fmt);
  }
}

namespace {

// isam: the secondary code to show (0 for none).
void report(const char* text, int j, const ld_slot& slot, bool extra, int isam) {
  std::string head;
  {
    ld_msg_record m{};
    m.number = MSG_REJECTED;
    m.argc = 2;
    m.kinds[0] = 'd';
    m.kinds[1] = 's';
    m.ints[0] = j;
    snprintf(m.args[0], sizeof m.args[0], "%d", j);
    snprintf(m.args[1], sizeof m.args[1], "%s", ld_pstate.data_file);
    char out[600];
    ld_format_message(&m, out, sizeof out);
    head = std::string("\n") + out + "\n" + ld_message_text_int(MSG_RECORD, slot.record) + "\n";
  }
  both(head);
  both(echo_record(slot, extra));
  both(std::string("\n") + text + "\n");
  // Secondary codes are negative; zero or a positive value adds no line.
  if (isam < 0) {
    const struct sqlca* ca = ld_sql()->sqlca();
    char buf[241];
    std::string line;
    // This call only tests whether the code has a text; ld_sql_error_text then fetches it again
    // and overwrites buf.
    if (msg_get(isam, buf, sizeof buf) == 0) {
      ld_sql_error_text(isam, ca->sqlerrm, buf, sizeof buf);
      line = buf;
    } else {
      line = "ISAM error " + std::to_string(isam);
    }
    both(line + "\n");
  }
  // Both outputs are flushed for each rejected row, before the limit check that may end the run.
  if (FILE* log = ld_error_log()) fflush(log);
  fflush(stdout);
  error_count++;
  // The limit itself is still allowed: with 10, the eleventh rejected row ends the load, and with
  // 0 the first one does.
  if (error_count > ld_run.error_limit) end_at_limit();
}

}  // namespace

// A reading error has no SQL error behind it: no ISAM line.
void ld_report_bad_row(const char* text, int j, const ld_slot& slot, bool extra) {
  ld_settle_before_report();
  report(text, j, slot, extra, 0);
}

void ld_report_sql_bad_row(int j, const ld_slot& slot) {
  const struct sqlca* ca = ld_sql()->sqlca();
  char text[512];
  ld_sql_error_text(ca->sqlcode, ca->sqlerrm, text, sizeof text);
  report(text, j, slot, false, ca->sqlerrd[1]);
}

// Ends the run with exit code 1. The text goes to the host hook only, not to the error log, and
// nothing is committed here.
void ld_sql_fatal(void) {
  const struct sqlca* ca = ld_sql()->sqlca();
  char text[512];
  ld_sql_error_text(ca->sqlcode, ca->sqlerrm, text, sizeof text);
  ld_hooks()->print_text((std::string("\n") + text + "\n").c_str());
  if (ca->sqlerrd[1] < 0) {
    ld_sql_error_text(ca->sqlerrd[1], ca->sqlerrm, text, sizeof text);
    ld_hooks()->print_text((std::string("\n") + text + "\n").c_str());
  }
  fflush(stdout);
  ld_hooks()->close_database();
  ld_exit(1);
}

long ld_error_count(void) { return error_count; }

void ld_load_reset(void) {
  error_count = 0;
  if (ld_current_unit != nullptr) {
    ld_release_unit(ld_current_unit);
    delete ld_current_unit;
    ld_current_unit = nullptr;
  }
  ld_close_files();
}

// Runs one unit from preparation to release. error_count is left alone, so rejections add up over
// successive units until ld_load_reset clears them.
void ld_run_load_unit(void) {
  if (ld_current_unit != nullptr) {
    ld_release_unit(ld_current_unit);
    delete ld_current_unit;
  }
  ld_current_unit = new ld_unit();
  ld_prepare_unit(ld_current_unit);
  ld_row_loop(ld_current_unit);
  ld_release_unit(ld_current_unit);
  delete ld_current_unit;
  // Cleared so that a later flush or echo finds no unit instead of a deleted one.
  ld_current_unit = nullptr;
}
