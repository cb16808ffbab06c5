// The association layer's module configuration: finding the file
// (QUELMARACONCSMCFG, else QUELMARADIR/etc/concsm.cfg), reading it once per
// process, and freeing it with the modules' shutdown at termination.
#include "net/csm.h"

#include "base/env.h"
#include "net/asf_service.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex config_mutex;  // guards the process-wide configuration
// Set by load_locked and cleared by csm_config_unload; null means not loaded.
csm_config* current = nullptr;

}  // namespace

// Carries over the error, the secondary code and the text, cut to fit if needed. The kind and
// extra fields are not passed on.
extern "C" void csm_status_copy(asf_service_block* sb, const csm_status* st) {
  if (!sb || !st) return;
  sb->status = st->error;
  sb->secondary = st->secondary;
  snprintf(sb->text, sizeof sb->text, "%s", st->text);
}

// Returns 0 with the name in buf, 1 when neither variable gives one, and -1 when it does not fit.
// An empty variable counts as unset.
extern "C" int csm_config_file_name(char* buf, size_t size) {
  if (!buf || size == 0) return -1;
  const char* named = getenv("QUELMARACONCSMCFG");
  int n;
  if (named && *named) {
    n = snprintf(buf, size, "%s", named);
  } else {
    const char* dir = env_get("QUELMARADIR");
    if (!dir || !*dir) return 1;
    n = snprintf(buf, size, "%s/etc/concsm.cfg", dir);
  }
  // snprintf returns the full length, so n equal to size already means that the closing NUL
  // displaced a character.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    buf[0] = '\0';
    return -1;
  }
  return 0;
}

// The caller holds config_mutex. A failed load leaves current null, so the next call tries again.
static int load_locked(asf_service_block* sb) {
  if (current) return 0;
  char name[4096];
  int rc = csm_config_file_name(name, sizeof name);
  if (rc == 1) {
    // Neither QUELMARACONCSMCFG nor QUELMARADIR: no configuration can be
    // loaded, and the caller learns why.
    asf_set_status(sb, CSM_E_NO_CONFIG, 0);
    if (sb) snprintf(sb->text, sizeof sb->text, "QUELMARADIR");
    return -1;
  }
  if (rc != 0) {
    asf_set_status(sb, ASF_E_NOMEM, 0);
    return -1;
  }
  csm_status st{};
  csm_config* cfg = nullptr;
  if (csm_config_read(&cfg, name, &st) != 0) {
    csm_status_copy(sb, &st);
    return -1;
  }
  current = cfg;
  return 0;
}

extern "C" int csm_config_load(asf_service_block* sb) {
  std::lock_guard<std::mutex> guard(config_mutex);
  return load_locked(sb);
}

extern "C" int csm_config_ensure(asf_service_block* sb) {
  std::lock_guard<std::mutex> guard(config_mutex);
  return load_locked(sb);
}

extern "C" int csm_config_loaded(void) {
  std::lock_guard<std::mutex> guard(config_mutex);
  return current != nullptr;
}

// The mutex covers reading the pointer, not its later use: the result must not be used once
// csm_config_unload has run.
extern "C" csm_config* csm_config_current(void) {
  std::lock_guard<std::mutex> guard(config_mutex);
  return current;
}

extern "C" int csm_config_unload(asf_service_block* sb) {
  std::lock_guard<std::mutex> guard(config_mutex);
  if (!current) return 0;
  csm_status st{};
  int rc = csm_config_free(current, &st);
  // Cleared even when a shutdown failed, because csm_config_free has deleted the configuration
  // either way. A later load reads the file again.
  current = nullptr;
  if (rc != 0) {
    csm_status_copy(sb, &st);
    return -1;
  }
  return 0;
}
