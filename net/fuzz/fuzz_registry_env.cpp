// Fuzz target: a value of the current server's Environment key in the
// registry, as another program may have stored it, read back through the
// registry configuration API (the whole environment record, the one value,
// and the list of all values).  Byte 0 picks the value's type, the root and
// the readers, byte 1 its name (one of the record's, or a name the input gives up to a
// NUL); the rest is the value's data.  The store is this process's own
// scratch registry, and each input replaces the one value of the last.
// Every text read back is terminated inside its field or buffer.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "net/qmra_reg.h"
#include "net/reg_internal.h"
#include "platform/registry.h"

namespace {

const char* const kNames[] = {"QUELMARASERVER", "DBPATH",      "DBDATE",
                              "DBMONEY",        "DBTEMP",      "DBTIME",
                              "DBLANG",         "DBANSIWARN",  "DELIMIDENT",
                              "CX_DATE",        "CX_DATETIME", "QUELMARADIR",
                              "CLIENT_LOCALE",  "DB_LOCALE",   "DBNLS",
                              "COLLCHAR",       "LANG",        "LC_TIME",
                              "CONRETRY",       "CONTIME",     "QUELMARASQLHOSTS",
                              "FET_BUFF_SIZE",  "DBAPICODE",   "DBCENTURY",
                              "DBCSWIDTH",      "DBSS3"};
const int kNameCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);
const uint32_t kTypes[] = {PF_REG_SZ,     PF_REG_EXPAND_SZ, PF_REG_MULTI_SZ, PF_REG_DWORD,
                           PF_REG_BINARY, PF_REG_NONE,      PF_REG_SZ,       PF_REG_SZ};

std::string scratch_dir;
pf_hkey keys[2];  // the Environment key under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER
const pf_hkey kRoots[2] = {PF_HKEY_LOCAL_MACHINE, PF_HKEY_CURRENT_USER};
std::string last_name;
int last_root = -1;

void remove_scratch() {
  if (scratch_dir.empty()) return;
  for (int r = 0; r < 2; r++) {
    if (keys[r] != nullptr) pf_reg_close_key(keys[r]);
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch_dir, ignored);
}

bool start() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tq_regenv.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  scratch_dir = pattern;
  if (setenv("QUELMARA_REGISTRY", scratch_dir.c_str(), 1) != 0) return false;
  if (setenv("QUELMARASERVER", "fuzzsrv", 1) != 0) return false;
  for (int r = 0; r < 2; r++) {
    if (reg_open_key(kRoots[r], REG_KEY_ENVIRONMENT, PF_KEY_ALL_ACCESS, &keys[r]) != 0)
      return false;
  }
  atexit(remove_scratch);
  return true;
}

size_t record_size = 0;

reg_env_record* grow(reg_env_record* record, size_t size) {
  if (size <= record_size) return record;
  auto* bigger = static_cast<reg_env_record*>(realloc(record, size));
  if (bigger == nullptr) return nullptr;
  memset(reinterpret_cast<char*>(bigger) + record_size, 0x7f, size - record_size);
  record_size = size;
  return bigger;
}

template <size_t N>
void check_field(const char (&field)[N]) {
  if (memchr(field, '\0', N) == nullptr) __builtin_trap();
}

void check_text_in(const char* text, const char* begin, const char* end) {
  if (text == nullptr) return;
  if (text < begin || text >= end) __builtin_trap();  // outside the record
  if (memchr(text, '\0', static_cast<size_t>(end - text)) == nullptr) __builtin_trap();
}

void read_record(pf_hkey root) {
  record_size = REG_ENV_FIXED_SIZE;
  auto* r = static_cast<reg_env_record*>(calloc(1, record_size));
  if (r == nullptr) return;
  if (QmraRegEnv(root, QMRA_READ, &r, grow) == 0) {
    check_field(r->quelmaraserver);
    check_field(r->dbpath);
    check_field(r->dbdate);
    check_field(r->dbmoney);
    check_field(r->dbtime);
    check_field(r->dbtemp);
    check_field(r->dblang);
    check_field(r->quelmaradir);
    check_field(r->dbnls);
    check_field(r->lang);
    check_field(r->lc_time);
    check_field(r->delimident);
    check_field(r->cx_date);
    check_field(r->cx_datetime);
    check_field(r->quelmarasqlhosts);
    check_field(r->fet_buff_size);
    check_field(r->dbcswidth);
    check_field(r->dbss3);
    const char* begin = reinterpret_cast<const char*>(r->variable);
    const char* end = reinterpret_cast<const char*>(r) + record_size;
    check_text_in(r->client_locale, begin, end);
    check_text_in(r->db_locale, begin, end);
  }
  free(r);
}

void read_one(pf_hkey root, const std::string& name) {
  uint32_t length = 0;
  if (QmraRegGetEnv(root, name.c_str(), nullptr, &length) != 0) return;
  std::vector<char> buffer(length + 1, 0x7f);
  uint32_t room = length;
  if (QmraRegGetEnv(root, name.c_str(), buffer.data(), &room) == 0 && length > 0 &&
      memchr(buffer.data(), '\0', length) == nullptr)
    __builtin_trap();
  char small[4];
  room = sizeof small;
  int rc = QmraRegGetEnv(root, name.c_str(), small, &room);
  if (rc == 0 && memchr(small, '\0', sizeof small) == nullptr) __builtin_trap();
}

void read_all(pf_hkey root) {
  uint32_t length = 0, count = 0;
  if (QmraRegGetEnvEnum(root, nullptr, &length, &count) != 0 || length == 0) return;
  std::vector<char> buffer(length, 0x7f);
  uint32_t room = length;
  if (QmraRegGetEnvEnum(root, buffer.data(), &room, &count) != 0) return;
  // NAME=value texts, each terminated, the list ended by an empty text.
  if (buffer[length - 1] != '\0') __builtin_trap();
  if (length >= 2 && count > 0 && buffer[length - 2] != '\0') __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    tq_fuzz_require(start(), "no scratch registry");
    return true;
  }();
  (void)started;
  if (size < 2) return 0;
  uint32_t type = kTypes[data[0] & 7];
  int root = (data[0] >> 3) & 1;
  const char* rest = reinterpret_cast<const char*>(data + 2);
  size_t rest_size = size - 2;
  std::string name;
  if (data[1] < kNameCount) {
    name = kNames[data[1]];
  } else {
    size_t n = strnlen(rest, rest_size < 64 ? rest_size : 64);
    name.assign(rest, n);
    if (n < rest_size) n++;  // the NUL after the name
    rest += n;
    rest_size -= n;
  }
  if (rest_size > 4096) rest_size = 4096;

  if (last_root >= 0) pf_reg_delete_value(keys[last_root], last_name.c_str());
  last_root = -1;
  if (pf_reg_set_value(keys[root], name.c_str(), type, rest, static_cast<uint32_t>(rest_size)) != 0)
    return 0;
  last_root = root;
  last_name = name;

  // One reader an input (bits 4-5; 3: all of them): every registry read
  // goes to the store's files, and the whole record reads some fifty values.
  int readers = (data[0] >> 4) & 3;
  if (readers == 0 || readers == 3) read_record(kRoots[root]);
  if (readers == 1 || readers == 3) read_one(kRoots[root], name);
  if (readers == 2 || readers == 3) read_all(kRoots[root]);
  return 0;
}
