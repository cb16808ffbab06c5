// Client locale set-up: the once-per-process state machine, the choice of
// the client and database locales from the settings, the conversion
// objects between their code sets, and the helpers that depend on them.
// The locale library is reached through the loc_backend table.
#include "base/locale_setup.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/env.h"
#include "base/loc_backend.h"
#include "base/loc_hooks.h"
#include "base/thread_status.h"
#include "base/types/date.h"
#include "locale/cx_errors.h"
#include "oslib/nt_filio.h"

namespace {

// Chooses and loads the client locale, settles the database locale and prepares the conversion
// objects between their code sets. loc_ensure enters through loc_init, which registers the host
// hooks, runs loc_init_client and marks the mode in done_mask only after success, so a failed
// set-up can be tried again. The results stay in file-level variables, which the accessors hand
// out without copying. Library errors are positive and pass through loc_map_status on their way to
// the caller.
enum { kClientMode = 1, kNameMax = 36, kLoadNameMax = 285 };

// There are five variables for six categories: MESSAGES has none of its own and follows CTYPE.
const char* const kCategoryEnv[5] = {"LC_CTYPE", "LC_COLLATE", "LC_NUMERIC", "LC_MONETARY",
                                     "LC_TIME"};

uint16_t mode_word = kClientMode;
uint16_t done_mask = 0;
// Set while a set-up runs, so that a nested loc_ensure returns at once instead of starting
// another.
int in_progress = 0;
int nls_flag = 0;
int fsys8bit = 1;
const loc_backend* backend = loc_library_backend();
int (*date_init)(void) = nullptr;

cx_locale* client_locale = nullptr;
cx_cv_object* cv_to_db = nullptr;
cx_cv_object* cv_to_client = nullptr;
std::string category_names[6];
int category_from_file[6];

std::string cut36(const char* s) { return std::string(s ? s : "").substr(0, kNameMax); }

// Loads a locale by name, with the operating-system fallback when the
// library cannot find the locale's files.  0 or a library error (> 0),
// which is also left as the locale status.
int load_locale(const std::string& text, cx_locale** out, int from_file[6]) {
  for (int i = 0; i < 6; i++) from_file[i] = 0;
  *out = nullptr;
  // The limit applies to composite texts too. Their keys and separators take 93 characters, which
  // leaves 192 for the six names, or 32 each on average.
  if (text.empty() || text.size() > kLoadNameMax) {
    loc_status_set(LOC_ERR_LOAD);
    return LOC_ERR_LOAD;
  }
  if (backend == nullptr || backend->load == nullptr) return 0;
  int force_os = 0;
  for (;;) {
    int err = backend->load(text.c_str(), force_os, out, from_file);
    if (err == 0) return 0;
    // This status remains when the retry succeeds; loc_init clears it at the end of a successful
    // set-up.
    loc_status_set(err);
    // The retry happens at most once, because force_os is then set and the same error ends the
    // loop.
    if (!force_os && (err == CX_E_NOFILE || err == CX_E_INVAL || err == CX_E_FORMAT)) {
      force_os = 1;
      continue;
    }
    return err;
  }
}

int codeset_of(const std::string& spec, unsigned* number) {
  if (backend == nullptr || backend->codeset == nullptr) return -1;
  return backend->codeset(spec.c_str(), number);
}

// Releases the locale and conversion objects of an earlier set-up.
void release_loaded() {
  if (backend && backend->cv_unload) {
    if (cv_to_db) backend->cv_unload(cv_to_db);
    if (cv_to_client) backend->cv_unload(cv_to_client);
  }
  if (backend && backend->unload && client_locale) backend->unload(client_locale);
  // Clearing the pointers makes a second release harmless and keeps the accessors from handing out
  // freed objects.
  cv_to_db = cv_to_client = nullptr;
  client_locale = nullptr;
}

int loc_init_client() {
  // A set-up that failed part way (a bad DBDATE, say) left its objects
  // published; the next attempt starts from nothing instead of leaking them.
  release_loaded();
  if (backend && backend->cache_registry) backend->cache_registry();
  nls_flag = env_nls_mode() != 0 ? 1 : 0;

  const char* client = env_get("CLIENT_LOCALE");
  bool from_client_locale = client != nullptr;
  cx_locale* loaded = nullptr;
  int from_file[6];
  std::string names[6];
  int err;
  // CLIENT_LOCALE, when set, decides all six categories. Otherwise NLS mode takes a name per
  // category from the LC_ variables, and without NLS mode the fixed default applies.
  if (from_client_locale) {
    // These names are cut to 36 characters, but the load below gets the whole value.
    for (auto& n : names) n = cut36(client);
    err = load_locale(client, &loaded, from_file);
  } else if (nls_flag) {
    for (int i = 0; i < 5; i++) names[i] = cut36(env_get(kCategoryEnv[i]));
    names[5] = names[0];
    const char* values[6];
    for (int i = 0; i < 6; i++) values[i] = names[i].c_str();
    // Six names of at most 36 characters plus 93 characters of keys and separators come to 309, so
    // the text fits.
    char composite[512];
    loc_composite_text(values, composite, sizeof composite);
    err = load_locale(composite, &loaded, from_file);
  } else {
    for (auto& n : names) n = "en_US.819";
    err = load_locale("en_US.819", &loaded, from_file);
    if (err == 0 && env_put("CLIENT_LOCALE", "en_US.8859-1") != 0) err = -2;
  }
  if (err != 0) return loc_map_status(err);

  client_locale = loaded;
  for (int i = 0; i < 6; i++) {
    category_from_file[i] = from_file[i];
    if (from_file[i] && backend && backend->short_name) {
      char shortname[64];
      // If no short form can be made, the name stays as configured.
      if (backend->short_name(names[i].c_str(), shortname, sizeof shortname) == 0)
        names[i] = shortname;
    }
    category_names[i] = names[i];
  }

  // The LC_ variables are overwritten here so that they agree with the CLIENT_LOCALE that was
  // loaded.
  if (from_client_locale && nls_flag) {
    for (int i = 0; i < 5; i++) {
      if (env_put(kCategoryEnv[i], category_names[i].c_str()) != 0) return LOC_ERR_MEMORY;
    }
  }

  std::string db;
  if (const char* d = env_get("DB_LOCALE")) {
    db = d;
  } else {
    // DB_LOCALE is written back only when CLIENT_LOCALE was given and NLS mode is off; in the
    // other cases the CTYPE name serves for this set-up without being published.
    if (from_client_locale && !nls_flag && env_put("DB_LOCALE", category_names[0].c_str()) != 0)
      return LOC_ERR_MEMORY;
    db = category_names[0];
  }

  // Conversion objects between the database's and the client's code sets.
  if (backend != nullptr && db != category_names[0]) {
    unsigned db_cs = 0, client_cs = 0;
    if (codeset_of(db, &db_cs) != 0 || codeset_of(category_names[0], &client_cs) != 0) {
      // Text cannot cross unconverted between code sets that are not known
      // to be the same.
      loc_status_set(LOC_ERR_UNKNOWN_CODESET);
      return LOC_ERR_CVO_OPEN;
    }
    if (db_cs != client_cs) {
      if (backend->cv_load == nullptr) return LOC_ERR_CVO_OPEN;  // no conversion to be had
      // The target comes first in cv_load, so (database, client) gives the object for client text
      // going to the database.
      int e = backend->cv_load(db.c_str(), category_names[0].c_str(), &cv_to_db);
      if (e == 0) e = backend->cv_load(category_names[0].c_str(), db.c_str(), &cv_to_client);
      if (e != 0) return e == CX_E_NOMEM ? LOC_ERR_MEMORY : LOC_ERR_CVO_OPEN;
    }
  }

  // Date settings (DBDATE and the locale's date format).
  int date_rc = date_init ? date_init() : date_settings_init();
  // A positive result becomes -1, so that callers see a negative status for every date failure.
  if (date_rc != 0) return date_rc < 0 ? date_rc : -1;
  return 0;
}

}  // namespace

// Loaded objects are released through whichever table is installed at that time, so call
// loc_reset_for_test before changing tables.
extern "C" void loc_set_backend(const loc_backend* b) { backend = b; }
extern "C" const loc_backend* loc_get_backend(void) { return backend; }
extern "C" void loc_set_date_init(int (*fn)(void)) { date_init = fn; }

extern "C" int loc_map_status(int status) {
  // Values not listed, 0 included, are returned unchanged.
  switch (status) {
    case 3:
    case -2: return LOC_ERR_MEMORY;
    case 8:
    case 9:
    case 11:
    case 21: return LOC_ERR_LOAD;
    case 12:
    case 58: return LOC_ERR_CODESETS;
    case -1:
    case -3:
    case -4:
    case -5:
    case -6:
    case -7:
    case -8: return LOC_ERR_ENVIRONMENT;
    default: return status;
  }
}

extern "C" void loc_composite_text(const char* const values[6], char* out, size_t size) {
  static const char* const keys[6] = {"CX_CTYPE",    "CX_COLLATE", "CX_NUMERIC",
                                      "CX_MONETARY", "CX_TIME",    "CX_MESSAGES"};
  std::string text;
  for (int i = 0; i < 6; i++) {
    text += keys[i];
    text += " = ";
    text += values[i] ? values[i] : "";
    text += " ; ";
  }
  if (size == 0) return;
  // Equality is already too long because of the terminator: a 512-byte buffer holds 511
  // characters.
  if (text.size() >= size) {
    out[0] = '\0';  // never a cut specification
    return;
  }
  memcpy(out, text.c_str(), text.size() + 1);
}

extern "C" int loc_init(int mode) {
  // The hooks are registered on every call, even when the set-up is already done, and before the
  // in-progress mark, so this return has nothing to undo.
  if (backend && backend->register_hooks && backend->register_hooks() != 0) return -1;
  if (done_mask & mode) return 0;
  // Every return below must clear this again; if it stayed set, loc_ensure would report success
  // without running a set-up.
  in_progress = 1;
  if (mode != kClientMode) {
    in_progress = 0;
    return LOC_ERR_BAD_MODE;
  }
  int rc = loc_init_client();
  if (rc != 0) {
    in_progress = 0;
    return rc;
  }
  mode_word = static_cast<uint16_t>(mode);
  // Values other than "1" and "0" leave the flag as it was.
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
  // A nested call gets 0 while the set-up is still running, so the locale and conversion objects
  // may still be null at that point.
  if ((done_mask & mode_word) || in_progress) return 0;
  return loc_init(mode_word);
}

extern "C" struct cx_locale* loc_client_locale(void) { return client_locale; }
extern "C" struct cx_cv_object* loc_cv_client_to_db(void) { return cv_to_db; }
extern "C" struct cx_cv_object* loc_cv_db_to_client(void) { return cv_to_client; }
extern "C" int loc_nls_in_force(void) { return nls_flag; }
extern "C" int loc_8bit_fsys(void) { return fsys8bit; }
extern "C" const char* loc_category_name(int index) {
  // The pointer goes into the stored string and is good until the names are set or cleared again.
  return index >= 0 && index < 6 ? category_names[index].c_str() : "";
}
extern "C" int loc_category_from_file(int index) {
  return index >= 0 && index < 6 ? category_from_file[index] : 0;
}

extern "C" int loc_msg_dname(const char* spec, char* out, size_t size) {
  if (backend == nullptr || backend->msg_dname == nullptr || spec == nullptr) return -1;
  return backend->msg_dname(spec, out, size);
}

extern "C" int file_access_converted(const char* name, int mode) {
  // In client mode the file-name code set is the client's: no conversion.
  return os_access(name, mode);
}

extern "C" int dir_change_converted(const char* directory) {
  if (directory == nullptr) return -1;
  char native[1025];
  if (os_native_name(directory, native, sizeof native) != 0) return -1;
  // chdir changes the directory of the whole process, not just of the calling thread.
  return chdir(native) == 0 ? 0 : -1;
}

extern "C" int text_has_high_bytes(const char* text) {
  if (text == nullptr) return 0;
  // The bytes are read as unsigned; where plain char is signed, a comparison with 0x80 would never
  // be true.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    if (*p >= 0x80) return 1;
  }
  return 0;
}

extern "C" void loc_reset_for_test(void) {
  // Variables the set-up wrote to the environment, such as CLIENT_LOCALE, are not restored, and
  // they can steer the next run.
  release_loaded();
  done_mask = 0;
  in_progress = 0;
  nls_flag = 0;
  fsys8bit = 1;
  for (auto& n : category_names) n.clear();
  for (int& f : category_from_file) f = 0;
}
