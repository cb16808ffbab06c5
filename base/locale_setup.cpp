// Client locale set-up: the once-per-process state machine and the
// helpers that depend on the set-up's result.
#include "base/locale_setup.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/env.h"
#include "base/thread_status.h"
#include "oslib/nt_filio.h"

namespace {

uint16_t mode_word = 1;
uint16_t done_mask = 0;
int in_progress = 0;
int nls_flag = 0;
int fsys8bit = 1;

int loc_init_client() {
  nls_flag = env_nls_mode() != 0 ? 1 : 0;
  return 0;
}

}  // namespace

extern "C" int loc_init(int mode) {
  if (done_mask & mode) return 0;
  in_progress = 1;
  if (mode != 1) {
    in_progress = 0;
    return LOC_ERR_BAD_MODE;
  }
  int rc = loc_init_client();
  if (rc != 0) {
    in_progress = 0;
    return rc;
  }
  mode_word = static_cast<uint16_t>(mode);
  if (const char* v = env_get("CSX8BITFSYS")) {
    if (strcmp(v, "1") == 0) fsys8bit = 1;
    if (strcmp(v, "0") == 0) fsys8bit = 0;
  }
  done_mask = static_cast<uint16_t>(done_mask | mode);
  in_progress = 0;
  loc_status_set(0);
  return 0;
}

extern "C" int loc_ensure(void) {
  if ((done_mask & mode_word) || in_progress) return 0;
  return loc_init(mode_word);
}

extern "C" struct cx_locale* loc_client_locale(void) { return nullptr; }
extern "C" struct cx_cv_object* loc_cv_client_to_db(void) { return nullptr; }
extern "C" struct cx_cv_object* loc_cv_db_to_client(void) { return nullptr; }
extern "C" int loc_nls_in_force(void) { return nls_flag; }
extern "C" int loc_8bit_fsys(void) { return fsys8bit; }
extern "C" const char* loc_category_name(int) { return ""; }

extern "C" int loc_msg_dname(const char*, char*, size_t) { return -1; }

extern "C" int loc_convert_to_db_alloc(const char* text, char** out) {
  if (text == nullptr || out == nullptr) return -1;
  *out = strdup(text);
  return *out ? 0 : -1;
}

extern "C" int file_access_converted(const char* name, int mode) { return os_access(name, mode); }

extern "C" int dir_change_converted(const char* directory) {
  if (directory == nullptr) return -1;
  char native[1025];
  if (os_native_name(directory, native, sizeof native) != 0) return -1;
  return chdir(native) == 0 ? 0 : -1;
}

extern "C" int text_has_high_bytes(const char* text) {
  if (text == nullptr) return 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    if (*p >= 0x80) return 1;
  }
  return 0;
}

extern "C" void loc_reset_for_test(void) {
  done_mask = 0;
  in_progress = 0;
  nls_flag = 0;
  fsys8bit = 1;
}
