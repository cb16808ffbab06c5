// The export's run.  The user's rights are checked against the name the
// server gives for the current user, in full; a run that reported errors
// ends with a failure exit and says how many.
#include "tools/tqdump/exp_main.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "oslib/devices/nt_sig.h"
#include "tools/tqdump/exp_options.h"
#include "tools/tqdump/exp_output.h"
#include "tools/tqdump/exp_report.h"
#include "tools/tqdump/exp_settings.h"
#include "tools/tqdump/exp_tape.h"

namespace {

const export_db_ops* db = nullptr;

const char* const kCatalogOwner = "quelmara";

enum { USER_SIZE = 257 };

void say_and_log(const std::string& text) {
  exp_say(text.c_str());
  exp_log(text.c_str());
}

}  // namespace

extern "C" {

void export_set_db_ops(const export_db_ops* ops) { db = ops; }

int prepare_output(void) {
  if (db->prepare_buffer != nullptr && db->prepare_buffer() != 0) return -1;
  if (export_settings.tape_mode) return tape_begin();
  return make_export_dir();
}

int export_schema(void) { return db->passes(export_settings.descriptors ? 2 : 1); }

int tqdump_run(int argc, char** argv) {
  if (db == nullptr) return -1;
  sigint_install();
  interrupt_flag_set(0);
  if (check_delimiter() != 0) return -1;
  if (parse_export_options(argc, argv) != 0) return -1;
  // The server names the current user; an empty name asks it.
  char user[USER_SIZE] = "";
  char usertype[8] = "";
  int rc = db->open(export_settings.database, user, sizeof user, usertype, sizeof usertype,
                    export_settings.password);
  explicit_bzero(export_settings.password, sizeof export_settings.password);
  if (rc != 0) return -1;
  if (strcmp(user, kCatalogOwner) != 0 && usertype[0] != 'D') {
    db->close();
    report_msg(19092);
    return -1;
  }
  bool ok = prepare_output() == 0 && write_export_header() == 0 && export_schema() == 0 &&
            finish_output() == 0;
  if (ok && fflush(nullptr) != 0) {
    exp_say((std::string(exp_text(19165)) + "\n").c_str());
    ok = false;
  }
  if (!ok) {
    db->close();
    return -1;
  }
  if (export_settings.error_count != 0) {
    char text[256];
    snprintf(text, sizeof text, exp_text(19121), export_settings.error_count);
    say_and_log(std::string(text) + "\n");
    db->close();
    return -1;
  }
  say_and_log(std::string(exp_text(19116)) + "\n");
  if (db->close() != 0) return -1;
  return 0;
}

}  // extern "C"
