// tqddl's run: the output stream and banner, the database open, the object
// passes in their fixed order with the notices for what was not found, the
// close, and the SQDEBUG timing lines.  Any failed write of the schema text
// makes the run fail.
#include <stdio.h>

#include "oslib/nt_security.h"
#include "schema/put_text.h"
#include "schema/schema_db.h"
#include "schema/schema_passes.h"
#include "schema/schema_settings.h"
#include "schema/schema_timing.h"
#include "schema/stmt_buffer.h"
#include "schema/util_messages.h"
#include "tools/tqddl/tqddl_options.h"

namespace {

// Runs the schema passes over one database and writes their SQL to the output stream. Output and
// banner come first, then the options are completed with defaults, the database is opened, and the
// passes run in a fixed order. A negative result from a checked pass ends the run through
// fail_end; counts of what was found are added up across passes to decide on the "not found"
// notices. Those notices go to standard output, not into the schema file, unless the schema itself
// goes there.
enum {
  MSG_NO_PRIVILEGES = 19000,
  MSG_NO_TABLE = 19001,
  MSG_NO_SYNONYMS = 19002,
  MSG_OUTPUT_NOT_OPENED = 19004,
  MSG_LISTING_TITLE = 21218,
  MSG_NO_PROCEDURE = 21279
};

// The message text is itself the printf format and receives arg as its one string; a missing
// message prints nothing.
void notice(int number, const std::string& arg) {
  const char* f = util_text(number);
  if (f != nullptr) printf(f, arg.c_str());
  fflush(stdout);
}

std::string joined(const std::string& owner, const std::string& name) {
  return owner.empty() ? name : owner + "." + name;
}

void step_time(const char* label) {
  if (schema_settings.timing) schema_timing_step(label);
}

// For failures once the database is open; the result 1 lets a pass end the run with "return
// fail_end()".
int fail_end() {
  nt_security_term();
  free_info_statements();
  close_database();
  schema_output_finish();
  return 1;
}

}  // namespace

int tqddl_run(tqddl_selection* sel) {
  schema_settings.server_syntax = sel->server_syntax;
  if (!sel->output_path.empty()) {
    // A stream left from an earlier run is closed before it is replaced, but never standard
    // output.
    if (schema_settings.output != nullptr && schema_settings.output != stdout)
      fclose(schema_settings.output);
    schema_settings.output = fopen(sel->output_path.c_str(), "w");
    if (schema_settings.output == nullptr) {
      notice(MSG_OUTPUT_NOT_OPENED, sel->output_path);
      return 1;
    }
  }
  if (!sel->q_flag) tqddl_banner(MSG_LISTING_TITLE);
  if (sel->database.empty()) {
    tqddl_usage();
    return 1;
  }
  if (stmt_reset() != 0) return 1;
  // With no object option everything but dohist runs. all_mode also records that the flags were
  // not asked for one by one, which silences the notices for what was not found.
  if (!sel->t_flag && !sel->s_flag && !sel->p_flag && !sel->f_flag && !sel->hd_flag &&
      !sel->r_flag) {
    sel->all_mode = sel->t_flag = sel->s_flag = sel->p_flag = sel->f_flag = sel->r_flag = 1;
  }
  if (sel->output_path.empty()) schema_settings.output = stdout;
  if (open_database(sel->database.c_str(), sel->current_user, sel->user_type, sel->password.c_str(),
                    0) != 0) {
    schema_output_finish();
    return 1;
  }
  if (schema_db.ansi_mode) {
    // In an ANSI database a missing owner becomes the current user, except in a full run, which
    // keeps the empty owner.
    if ((sel->t_flag || sel->f_flag) && !sel->all_mode && sel->owner.empty())
      sel->owner = sel->current_user;
    if (sel->hd_flag && sel->dist_owner.empty()) sel->dist_owner = sel->current_user;
  }
  if (schema_settings.timing) schema_timing_start(sel->timing_paths);

  // Taken only after the owner defaults are set, since assigning to the strings later could leave
  // these pointers dangling.
  const char* owner = sel->owner.c_str();
  const char* table = sel->table.c_str();
  int all = sel->all_mode;
  int p1 = 0, p2 = 0, p3 = 0, tables = 0, views = 0;

  if (sel->p_flag) {
    if (dodbprm(sel->privilege_user.c_str(), 0) < 0) return fail_end();
    put_text("\n");
  }
  step_time("dodbprm");
  if (sel->r_flag && schema_db.full_server) {
    if (dodbrl(sel->role.c_str(), 'G') < 0) return fail_end();
    put_text("\n");
    step_time("dodbrl");
    if (dogrrl(sel->role.c_str(), 0) < 0) return fail_end();
    put_text("\n");
    step_time("dogrrl");
  }
  if (sel->t_flag) {
    tables = dotab(owner, table, 0);
    if (tables < 0) return fail_end();
    put_text("\n");
    step_time("dotab");
    if (doref(owner, table) < 0) return fail_end();
    put_text("\n");
    step_time("doref");
  }
  // -p alone covers tables and procedures; -p with -t only tables, -p with -f only procedures, and
  // with both again both. The test before doprocauth is the mirror of this one.
  bool table_privs = sel->p_flag && (all || sel->t_flag || !sel->f_flag);
  if (table_privs) {
    p1 = doprm(0, owner, table, sel->privilege_user.c_str(), sel->single_user);
    if (p1 < 0) return fail_end();
  }
  step_time("doprm");
  if (sel->s_flag) {
    int s1 = doLsyn(0, owner, table, sel->synonym_user.c_str(), 'T');
    if (s1 < 0) return fail_end();
    put_text("\n");
    step_time("doLsyn");
    int s2 = doRsyn(owner, table, sel->synonym_user.c_str());
    if (s2 < 0) return fail_end();
    put_text("\n");
    step_time("doRsyn");
    // Both synonym passes must come up empty before the notice; the later doLsyn call with 'V' is
    // not counted.
    if (!all && s1 + s2 == 0) {
      notice(MSG_NO_SYNONYMS, sel->synonym_user);
      put_text("\n");
    }
  }
  if (sel->f_flag) {
    int n = doproc(owner, sel->procedure.c_str());
    if (n < 0) return fail_end();
    put_text("\n");
    if (!all && n == 0) notice(MSG_NO_PROCEDURE, joined(sel->owner, sel->procedure));
  }
  step_time("doproc");
  if (sel->p_flag && (all || sel->f_flag || !sel->t_flag)) {
    p2 = doprocauth(sel->privilege_user.c_str(), owner, sel->procedure.c_str(), nullptr, -1);
    if (p2 < 0) return fail_end();
    put_text("\n");
  }
  step_time("doprocauth");
  if (sel->t_flag) {
    views = doview(owner, table);
    if (views < 0) return fail_end();
    put_text("\n");
    // The name may belong to a view, so the notice waits until both dotab and doview have counted.
    if (!all && tables + views == 0) notice(MSG_NO_TABLE, joined(sel->owner, sel->table));
  }
  step_time("doview");
  if (table_privs) {
    p3 = dotbprm(0, owner, table, sel->privilege_user.c_str(), 'V', nullptr, "SU*ID---",
                 sel->single_user);
    if (p3 < 0) return fail_end();
    put_text("\n");
  }
  // A pass that was skipped leaves its count at 0, so the sum covers just the privilege passes
  // that ran.
  if (sel->p_flag && !all && p1 + p2 + p3 == 0) {
    notice(MSG_NO_PRIVILEGES, sel->privilege_user);
    put_text("\n");
  }
  step_time("dotbprm");
  if (sel->s_flag) {
    if (doLsyn(0, owner, table, sel->synonym_user.c_str(), 'V') < 0) return fail_end();
    put_text("\n");
    step_time("doLsyn");
  }
  if (sel->t_flag) {
    if (dotrig(owner, table) < 0) return fail_end();
    put_text("\n");
  }
  step_time("dotrig");
  if (sel->hd_flag) dohist(sel->dist_owner.c_str(), sel->dist_table.c_str());
  step_time("dohist");

  close_database();
  // The result is kept until the end because it decides the exit status: every pass may succeed
  // and the run still return 1.
  int written = schema_output_finish();
  nt_security_term();
  if (schema_settings.timing) schema_timing_summary();
  return written == 0 ? 0 : 1;
}
