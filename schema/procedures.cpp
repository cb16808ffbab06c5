// Stored procedures (their stored text with the owner-qualified name and a
// final ';' after the end procedure clause) and triggers (header and
// action texts, then SET TRIGGERS for a trigger that is not enabled).
#include <stdio.h>
#include <string.h>

#include "base/ident.h"
#include "schema/catalog.h"
#include "schema/put_text.h"
#include "schema/schema_db.h"
#include "schema/schema_passes.h"
#include "schema/sql_error.h"
#include "schema/sql_names.h"
#include "schema/stmt_buffer.h"
#include "schema/util_messages.h"

namespace {

// Writes stored procedures and triggers back out as SQL statements, read from the catalog through
// named cursors. For a procedure, doproc joins the body rows, rewrites the head and then cuts the
// tail, in that order, since the cut counts on the ';' the rewrite supplies. For triggers, dotrig
// walks tables, then each table's triggers, and one_trigger writes the texts of one. Both passes
// share the one statement buffer, so it is emptied after each flush before the next text goes in.
enum { MSG_BAD_PROCEDURE = 21278 };

int report() {
  print_sql_error();
  return -1;
}

// Skips white space and comments from i; npos when the text ends inside a
// comment.
size_t skip_comments(const std::string& s, size_t i) {
  // An i past the end, npos included, is brought back to the terminating NUL, so the pointer stays
  // inside the string.
  const char* p = s.c_str() + (i < s.size() ? i : s.size());
  if (sql_skip_comments(&p) != 0) return std::string::npos;
  return static_cast<size_t>(p - s.c_str());
}

bool word_at(const std::string& s, size_t i, const char* word) {
  size_t n = strlen(word);
  // The whole token must have the word's length, so a longer token that merely begins with the
  // word does not match.
  if (i == std::string::npos || i >= s.size() || sql_token_end(s, i) - i != n) return false;
  return ident_compare_nocase(s.c_str() + i, word, static_cast<int>(n)) == 0;
}

// Past the word at i and the white space and comments after it.
size_t after_word(const std::string& s, size_t i) { return skip_comments(s, sql_token_end(s, i)); }

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Keeps the text up to the stored name, puts the owner and name given in its place, and goes on
// from the parameter list. With "create procedure old(a int)", the part before "old" and the part
// from "(" survive. Comments before the keywords or between them are accepted.
int rewrite_procedure_head(const std::string& text, const std::string& owner,
                           const std::string& name, std::string& out) {
  size_t i = skip_comments(text, 0);
  bool ok = word_at(text, i, "create");
  if (ok) {
    i = after_word(text, i);
    if (word_at(text, i, "dba")) i = after_word(text, i);
    ok = word_at(text, i, "procedure");
    if (ok) i = after_word(text, i);
  }
  size_t open = ok ? text.find('(', i) : std::string::npos;
  if (!ok || i == std::string::npos || open == std::string::npos) {
    printf("\n**%s\n", util_text_or_empty(MSG_BAD_PROCEDURE));
    fflush(stdout);
    return -1;
  }
  out = text.substr(0, i);
  // The stored name is dropped; comments on the way are kept.
  for (size_t k = i; k < open;) {
    if (text[k] == '{') {
      size_t e = text.find('}', k);
      // A comment is copied no further than the parenthesis, because the text from there on is
      // appended later and would otherwise appear twice.
      e = e == std::string::npos || e > open ? open : e + 1;
      out += text.substr(k, e - k);
      k = e;
    } else if (text.compare(k, 2, "--") == 0) {
      size_t e = text.find('\n', k);
      e = e == std::string::npos || e > open ? open : e + 1;
      out += text.substr(k, e - k);
      k = e;
    } else {
      k++;
    }
  }
  std::string quoted;
  if (sql_name(name, &quoted) != 0) return -1;
  out += sql_owner(owner) + "." + quoted;
  size_t last = text.size();
  while (last > open && is_white(text[last - 1])) last--;
  if (last > open && text[last - 1] == ';') {
    out += text.substr(open, last - open);
  } else {
    // The ';' goes on a line of its own, so a "--" comment at the end of the text cannot swallow
    // it.
    out += text.substr(open, last - open) + "\n;";
  }
  return 0;
}

// Steps token by token, skipping comments, until "end" is directly followed by "procedure"; an
// "end if" or "end for" is passed over. What may follow is a ';', a document clause or a with
// clause, and the text is cut after it.
std::string finish_procedure_text(const std::string& text) {
  size_t i = skip_comments(text, 0);
  while (i != std::string::npos && i < text.size()) {
    if (word_at(text, i, "end")) {
      size_t j = after_word(text, i);
      if (word_at(text, j, "procedure")) {
        i = after_word(text, j);
        break;
      }
    }
    i = skip_comments(text, sql_token_end(text, i));
  }
  if (i == std::string::npos || i >= text.size()) return text;  // no end procedure: as stored
  if (text[i] == ';') return text.substr(0, i + 1);
  if (word_at(text, i, "document")) {
    i = after_word(text, i);
    // Takes the quoted strings of the document clause one by one; a missing comma ends the list
    // and leaves i on the token after it.
    while (i != std::string::npos && i < text.size() && (text[i] == '\'' || text[i] == '"')) {
      i = skip_comments(text, sql_token_end(text, i));
      if (i == std::string::npos || i >= text.size() || text[i] != ',') break;
      i = skip_comments(text, i + 1);
    }
  }
  if (i == std::string::npos || i >= text.size()) return text;
  if (word_at(text, i, "with")) {
    size_t end = i;
    size_t k = after_word(text, i);
    // Keeps up to three tokens after "with", as in with listing in 'file', and remembers the end
    // of the last one so that comments behind it are dropped.
    for (int n = 0; n < 3 && k != std::string::npos && k < text.size(); n++) {
      end = sql_token_end(text, k);
      k = skip_comments(text, end);
    }
    return text.substr(0, end) + ";";
  }
  return text.substr(0, sql_token_end(text, i));
}

// Returns the number of procedures written, or -1 if any step failed; output already written
// stays. A null or empty owner or name leaves that condition out of the query.
int doproc(const char* owner, const char* procname) {
  std::string text =
      "select owner, procname, procid from quelmara.sysprocedures where  procid >= 1"
      " and not mode = 'P'";
  if (owner && *owner) text += " and owner = '" + sql_lit(owner) + "' ";
  if (procname && *procname) text += " and procname = '" + sql_lit(procname) + "' ";
  text += " order by procid;";
  if (cat_open_query("procget", "proccur", text, {}) != 0) return -1;
  int count = 0, rc = 0;
  for (;;) {
    cat_vars row{cat_out_name(), cat_out_name(), cat_out_int()};
    int got = cat_next("proccur", &row);
    if (got <= 0) {
      rc = got;
      break;
    }
    // Failure is assumed from here on, so every break below ends the pass with -1; only a fully
    // written procedure sets rc back to 0.
    rc = -1;
    if (stmt_reset() != 0) break;
    std::string body;
    if (cat_open_query("bdystmt", "bdycur",
                       " select data , seqno from quelmara . sysprocbody where procid = ? and "
                       "datakey = 'T' order by seqno",
                       {cat_var::integer(row[2].i)}) != 0)
      break;
    int piece_rc = 0;
    for (;;) {
      cat_vars piece{cat_out_text(CAT_BODY_WIDTH), cat_out_int()};
      int f = cat_next("bdycur", &piece);
      if (f <= 0) {
        piece_rc = f;
        break;
      }
      body += piece[0].text;
    }
    // The body cursor is closed before the fetch result is looked at, so it is also closed after a
    // failed fetch.
    if (cat_close_query("bdystmt", "bdycur") != 0 || piece_rc < 0) break;
    std::string head;
    if (rewrite_procedure_head(body, row[0].text, row[1].text, head) != 0) break;
    if (stmt_append(finish_procedure_text(head).c_str()) != 0) break;
    int flushed = stmt_flush(STMT_PLAIN);
    // Cleared before the flush result is tested, so the buffer is empty either way.
    stmt_clear();
    if (flushed != 0) break;
    put_text("\n");
    count++;
    rc = 0;
  }
  if (cat_close_query("procget", "proccur") != 0) rc = -1;
  put_text("\n \n");
  return rc < 0 ? -1 : count;
}

namespace {

// Collects the rows stored under one key of the trigger, in seqno order, and flushes them in the
// given style. The buffer must be empty on entry.
int trigger_text(int trigid, const char* key, int style) {
  if (cat_open_query(
          "trigbstmt", "trigbcur",
          " select data , seqno from quelmara . systrigbody where trigid = ? and datakey = "
          "? order by seqno",
          {cat_var::integer(trigid), cat_var::string(key)}) != 0)
    return -1;
  int rc = 0;
  for (;;) {
    cat_vars piece{cat_out_text(CAT_BODY_WIDTH), cat_out_int()};
    int f = cat_next("trigbcur", &piece);
    if (f <= 0) {
      rc = f;
      break;
    }
    if (stmt_append(piece[0].text.c_str()) != 0) {
      rc = -1;
      break;
    }
  }
  if (cat_close_query("trigbstmt", "trigbcur") != 0) rc = -1;
  if (rc < 0) return -1;
  stmt_trim();
  // Only the action text gets the closing ';': the header flushed before it is the first half of
  // the same statement.
  if (style == STMT_TEXT_LINES && end_statement() != 0) return -1;
  int flushed = stmt_flush(style);
  stmt_clear();
  return flushed;
}

// The header must be written before the action, as the two together form the CREATE TRIGGER
// statement. The state is read afterwards, so a failure there leaves the trigger text already
// written.
int one_trigger(int trigid) {
  if (trigger_text(trigid, "D", STMT_WRAPPED) != 0) return -1;
  if (trigger_text(trigid, "A", STMT_TEXT_LINES) != 0) return -1;
  cat_vars out{cat_out_name(8), cat_out_name(), cat_out_name()};
  if (cat_select_into(
          " select sos . state , st . owner , st . trigname from quelmara . sysobjstate "
          "sos , quelmara . systriggers st where st . trigid = ? and st . owner = sos . "
          "owner and st . trigname = sos . name and sos . objtype = 'T'",
          {cat_var::integer(trigid)}, &out) != 0)
    return report();
  // State "E" needs no further statement; any other state is turned into words for SET TRIGGERS,
  // and an empty or unknown one fails the trigger.
  if (out[0].text != "E") {
    std::string state, name;
    if (out[0].text.empty() || object_state_text(out[0].text[0], state) != 0) return -1;
    if (sql_qualified(out[1].text, out[2].text, &name) != 0) return -1;
    if (stmt_append(("set triggers " + name + " " + state + ";").c_str()) != 0) return -1;
    int flushed = stmt_flush(STMT_WRAPPED);
    if (flushed != 0) return -1;
  }
  stmt_clear();
  return 0;
}

}  // namespace

// Three cursors can be open at once here: the table cursor, trigcur for one table's triggers, and
// the body cursor inside one_trigger. Their names differ, so the inner ones can be reopened while
// the outer ones keep their place.
int dotrig(const char* owner, const char* table) {
  if (open_table_cursor(owner, table, 'T') != 0) return -1;
  if (stmt_reset() != 0) return -1;
  int rc = 0;
  for (;;) {
    int tabid = 0;
    int got = next_table_id(&tabid);
    if (got <= 0) {
      rc = got;
      break;
    }
    std::string text = "select trigid from quelmara.systriggers  where tabid > 99 and tabid = " +
                       std::to_string(tabid) + " order by trigid;";
    if (cat_open_query("ptrigget", "trigcur", text, {}) != 0) {
      rc = -1;
      break;
    }
    for (;;) {
      cat_vars out{cat_out_int()};
      int f = cat_next("trigcur", &out);
      if (f <= 0) {
        // A result of 0 just ends this table's triggers and leaves rc at 0, so the next table
        // follows.
        if (f < 0) rc = -1;
        break;
      }
      if (one_trigger(out[0].i) != 0) {
        rc = -1;
        break;
      }
    }
    // Reached after a failed trigger too, so trigcur is closed before the outer loop is left.
    if (cat_close_query("ptrigget", "trigcur") != 0) rc = -1;
    if (rc < 0) break;
  }
  if (close_table_cursor() != 0) rc = -1;
  return rc < 0 ? -1 : 0;
}
