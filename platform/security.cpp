// Accounts, SIDs, tokens and logon over the OS user database.
#include "platform/security.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "platform/accounts.h"
#include "platform/checked_open.h"
#include "platform/error_codes.h"
#include "platform/host.h"
#include "platform/last_error.h"
#include "platform/sha256.h"

// Callers hold only a pointer to this. It counts as open while it is in tokens() and carries
// kTokenMagic.
struct pf_token {
  uint32_t magic;
  pf_token_info info;
};

namespace {

constexpr uint32_t kTokenMagic = 0x544f4b4e;  // "TOKN"

// Changes ASCII letters only and ignores the locale, so comparisons come out the same under any
// language setting.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = (char)(c - 32);
  }
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
  }
  return s;
}

std::string computer_name() {
  char name[PF_MAX_COMPUTERNAME_LENGTH + 1];
  uint32_t size = sizeof name;
  // The fallback is upper case because callers compare this result with upper(...) of the other
  // name and do not convert this side.
  if (pf_get_computer_name(name, &size) != 0) return "LOCALHOST";
  return name;
}

bool is_local_machine(const char* machine) {
  if (machine == nullptr) return true;
  while (*machine == '\\') machine++;
  // Leading backslashes are gone by now, so "\\\\BOX" and "BOX" compare alike, and a name made of
  // backslashes alone counts as this machine.
  return *machine == '\0' || upper(machine) == computer_name();
}

// "S-1-5-21-A-B-C": this machine's domain part.
std::string machine_sid_prefix() {
  // Computed once and kept, so SIDs stay the same for the life of the process. Concurrent first
  // callers wait for the one initialization.
  static const std::string prefix = [] {
    std::string id;
    FILE* f = fopen("/etc/machine-id", "r");
    if (f) {
      char buf[128];
      if (fgets(buf, sizeof buf, f)) id = buf;
      fclose(f);
    }
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    // With this fallback the SIDs depend on the computer name, and renaming the machine changes
    // every one of them.
    if (id.empty()) id = computer_name();
    uint8_t d[PF_SHA256_SIZE];
    pf_sha256(id.data(), id.size(), d);
    auto word = [&](int i) {
      // Joins four digest bytes with the highest first, independent of the host's byte order: 00
      // 00 01 02 gives 258. The three words use the first 12 of the 32 bytes.
      return (uint32_t)d[4 * i] << 24 | (uint32_t)d[4 * i + 1] << 16 | (uint32_t)d[4 * i + 2] << 8 |
             d[4 * i + 3];
    };
    return "S-1-5-21-" + std::to_string(word(0)) + "-" + std::to_string(word(1)) + "-" +
           std::to_string(word(2));
  }();
  return prefix;
}

// The "-1-" and "-2-" parts keep uid 1000 and gid 1000 apart. pf_lookup_account_sid takes the same
// layout apart again, so the two must change together.
std::string user_sid(uint32_t uid) { return machine_sid_prefix() + "-1-" + std::to_string(uid); }
std::string group_sid(uint32_t gid) { return machine_sid_prefix() + "-2-" + std::to_string(gid); }

// Cuts a text that does not fit and still ends it with a NUL. Where a cut would name another
// account, the caller has to check the length first.
void copy(char* dst, size_t size, const std::string& s) { snprintf(dst, size, "%s", s.c_str()); }

bool fill_user(const struct passwd* pw, pf_account* out) {
  memset(out, 0, sizeof *out);
  // A name of 257 bytes or more is refused instead of cut, since the shortened name could belong
  // to someone else. *out is then all zeros.
  if (strlen(pw->pw_name) >= sizeof out->name) return false;
  copy(out->name, sizeof out->name, pw->pw_name);
  copy(out->domain, sizeof out->domain, computer_name());
  copy(out->sid, sizeof out->sid, user_sid((uint32_t)pw->pw_uid));
  out->sid_type = PF_SID_TYPE_USER;
  out->uid = (uint32_t)pw->pw_uid;
  out->gid = (uint32_t)pw->pw_gid;
  return true;
}

bool fill_group(const struct group* gr, pf_account* out) {
  memset(out, 0, sizeof *out);
  if (strlen(gr->gr_name) >= sizeof out->name) return false;
  copy(out->name, sizeof out->name, gr->gr_name);
  copy(out->domain, sizeof out->domain, computer_name());
  copy(out->sid, sizeof out->sid, group_sid((uint32_t)gr->gr_gid));
  out->sid_type = PF_SID_TYPE_GROUP;
  // A group has no user id, so its group id goes into both fields; sid_type tells how to read
  // them.
  out->uid = (uint32_t)gr->gr_gid;
  out->gid = (uint32_t)gr->gr_gid;
  return true;
}

// uid and gid stay 0 from the memset. They do not come from the user database, so sid_type has to
// be looked at before they are used.
void fill_system(pf_account* out) {
  memset(out, 0, sizeof *out);
  copy(out->name, sizeof out->name, "SYSTEM");
  copy(out->domain, sizeof out->domain, "NT AUTHORITY");
  copy(out->sid, sizeof out->sid, PF_LOCAL_SYSTEM_SID);
  out->sid_type = PF_SID_TYPE_WELL_KNOWN_GROUP;
}

bool user_by_name(const std::string& name, pf_account* out) {
  struct passwd pw, *res = nullptr;
  char buf[16384];
  // Windows names ignore case; OS names are usually lower case.
  for (const std::string& n : {name, lower(name)}) {
    // The exact spelling wins over the lower-case one, so with both "Bob" and "bob" present each
    // is found by its own name. The result carries the database's spelling, and a failed lookup
    // counts as no match.
    if (getpwnam_r(n.c_str(), &pw, buf, sizeof buf, &res) == 0 && res) return fill_user(res, out);
  }
  return false;
}

bool user_by_uid(uint32_t uid, pf_account* out) {
  struct passwd pw, *res = nullptr;
  char buf[16384];
  if (getpwuid_r((uid_t)uid, &pw, buf, sizeof buf, &res) == 0 && res) return fill_user(res, out);
  return false;
}

bool group_by_name(const std::string& name, pf_account* out) {
  struct group gr, *res = nullptr;
  // Larger than the user buffer because a group entry also carries its list of members.
  char buf[65536];
  for (const std::string& n : {name, lower(name)}) {
    if (getgrnam_r(n.c_str(), &gr, buf, sizeof buf, &res) == 0 && res) return fill_group(res, out);
  }
  return false;
}

bool group_by_gid(uint32_t gid, pf_account* out) {
  struct group gr, *res = nullptr;
  char buf[65536];
  if (getgrgid_r((gid_t)gid, &gr, buf, sizeof buf, &res) == 0 && res) return fill_group(res, out);
  return false;
}

// Splits "DOMAIN\user"; false when the domain is not this machine.
bool local_part(const std::string& qualified, std::string* user) {
  // Splits at the first backslash only, so "A\\B\\c" gives domain "A" and user "B\\c".
  size_t bs = qualified.find('\\');
  if (bs == std::string::npos) {
    *user = qualified;
    return true;
  }
  std::string domain = qualified.substr(0, bs);
  *user = qualified.substr(bs + 1);
  // Both "\\bob" and ".\\bob" mean this machine. *user has been written even when the answer is
  // false.
  return domain.empty() || domain == "." || upper(domain) == computer_name();
}

// S-1-<authority>-<sub>... with decimal parts.
bool valid_sid_text(const std::string& s) {
  if (s.size() < 5 || s.size() >= PF_SID_TEXT_MAX || s.compare(0, 4, "S-1-") != 0) return false;
  size_t parts = 0, digits = 0;
  // Runs one step past the last character so that the final part is closed like the others.
  // "S-1-5-18" closes "5" and "18" and ends with parts at 2.
  for (size_t i = 4; i <= s.size(); i++) {
    if (i == s.size() || s[i] == '-') {
      // Limits the digits, not the value: 9999999999 passes as a part here and is turned down
      // later by parse_u32.
      if (digits == 0 || digits > 10) return false;
      parts++;
      digits = 0;
    } else if (s[i] >= '0' && s[i] <= '9') {
      digits++;
    } else {
      return false;
    }
  }
  return parts >= 1 && parts <= 16;
}

bool parse_u32(const std::string& s, uint32_t* out) {
  // Ten digits reach at most 9999999999, which fits in 64 bits, so the range test can wait until
  // after the loop. There 4294967295 passes and 4294967296 fails.
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (uint64_t)(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  *out = (uint32_t)v;
  return true;
}

// Guards the set of open tokens. A token's memory may be read only while this is held and the
// token is in the set, because pf_close_token frees it after taking it out.
std::mutex g_tokens_mu;
std::set<const pf_token*>& tokens() {
  // Never destroyed: what is open at exit is reclaimed with the process,
  // and stays reachable until then.
  static auto* s = new std::set<const pf_token*>;
  return *s;
}

// The caller owns the token and gives it back through pf_close_token. The account is copied, so it
// need not outlive the call.
pf_token* new_token(const pf_account& user, int from_logon) {
  pf_token* t = new pf_token;
  t->magic = kTokenMagic;
  memset(&t->info, 0, sizeof t->info);
  t->info.user = user;
  copy(t->info.group_sid, sizeof t->info.group_sid, group_sid(user.gid));
  t->info.from_logon = from_logon;
  std::lock_guard<std::mutex> lock(g_tokens_mu);
  tokens().insert(t);
  return t;
}

// The accounts file's text, when the setting names a regular file of this
// user or root that nobody else can read or change (others reading it could
// attack its hashes).  A refused file is reported once on standard error.
bool read_accounts(std::string* text) {
  const char* path = getenv("QUELMARA_ACCOUNTS");
  if (path == nullptr || *path == '\0') return false;
  static const pf_check_rule rule = {PF_CHECK_OWNER_SELF_OR_ROOT, 077};
  int why = 0;
  int fd = pf_open_checked(path, &rule, &why);
  if (fd < 0) {
    // The exchange lets only the first refusal print, even with several threads logging on. A
    // missing file stays silent.
    static std::atomic<bool> said{false};
    if (why != PF_CHECK_MISSING && !said.exchange(true)) {
      fprintf(stderr, "accounts file %s refused: %s\n", path, pf_check_reason(why));
    }
    return false;
  }
  struct stat st;
  // Asks the open descriptor and not the path, so the size belongs to the very file that passed
  // the check. Exactly 1 MiB is still accepted.
  bool ok = fstat(fd, &st) == 0 && st.st_size <= (1 << 20);
  if (ok) {
    text->assign((size_t)st.st_size, '\0');
    size_t got = 0;
    while (got < text->size()) {
      ssize_t r = read(fd, &(*text)[got], text->size() - got);
      // A signal can interrupt the read before any byte arrives; that is not the end of the file.
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += (size_t)r;
    }
    // If the file shrank after fstat the loop stops early, and this drops the zero bytes that were
    // never filled.
    text->resize(got);
  }
  close(fd);
  return ok;
}

// The calls below leave through here on success too, so a 0 replaces whatever error was stored
// before.
int done(int code) { return pf::fail((uint32_t)code); }

}  // namespace

extern "C" int pf_lookup_account_name(const char* machine, const char* name, pf_account* out) {
  if (name == nullptr || out == nullptr || *name == '\0') return done(PF_ERROR_INVALID_PARAMETER);
  if (!is_local_machine(machine)) return done(PF_RPC_S_SERVER_UNAVAILABLE);
  std::string q(name);
  // Has to precede local_part, which would refuse "NT AUTHORITY" as the domain of another machine.
  if (upper(q) == "SYSTEM" || upper(q) == "NT AUTHORITY\\SYSTEM") {
    fill_system(out);
    return done(0);
  }
  std::string user;
  if (!local_part(q, &user) || user.empty()) return done(PF_ERROR_NONE_MAPPED);
  // Users come first: where a user and a group share a name, the group can be reached only by its
  // SID.
  if (user_by_name(user, out) || group_by_name(user, out)) return done(0);
  return done(PF_ERROR_NONE_MAPPED);
}

extern "C" int pf_lookup_account_sid(const char* machine, const char* sid, pf_account* out) {
  if (sid == nullptr || out == nullptr) return done(PF_ERROR_INVALID_PARAMETER);
  if (!is_local_machine(machine)) return done(PF_RPC_S_SERVER_UNAVAILABLE);
  std::string s(sid);
  if (!valid_sid_text(s)) return done(PF_ERROR_INVALID_SID);
  if (s == PF_LOCAL_SYSTEM_SID) {
    fill_system(out);
    return done(0);
  }
  // The closing dash matters: without it a machine whose last number is 12 would also match SIDs
  // whose last number starts with 12.
  std::string prefix = machine_sid_prefix() + "-";
  // Asks for two characters of kind and at least one digit after the prefix, which also keeps both
  // substr calls below in range.
  if (s.compare(0, prefix.size(), prefix) != 0 || s.size() < prefix.size() + 3) {
    return done(PF_ERROR_NONE_MAPPED);
  }
  // A tail of "1-1000" gives kind "1-" and id 1000. A tail of "12-5" leaves "-5" as the number,
  // which parse_u32 refuses.
  std::string kind = s.substr(prefix.size(), 2);
  uint32_t id = 0;
  if (!parse_u32(s.substr(prefix.size() + 2), &id)) return done(PF_ERROR_NONE_MAPPED);
  if (kind == "1-" && user_by_uid(id, out)) return done(0);
  if (kind == "2-" && group_by_gid(id, out)) return done(0);
  return done(PF_ERROR_NONE_MAPPED);
}

extern "C" int pf_open_process_token(pf_token** out) {
  if (out == nullptr) return done(PF_ERROR_INVALID_PARAMETER);
  *out = nullptr;
  pf_account me;
  // Uses the effective ids, so a set-uid program gets the token of the user it acts as.
  if (!user_by_uid((uint32_t)geteuid(), &me)) {
    // An id without a name still gets an account of its own.
    memset(&me, 0, sizeof me);
    // With no entry for effective uid 1005, the token's account is called "uid1005".
    copy(me.name, sizeof me.name, "uid" + std::to_string((unsigned long)geteuid()));
    copy(me.domain, sizeof me.domain, computer_name());
    copy(me.sid, sizeof me.sid, user_sid((uint32_t)geteuid()));
    me.sid_type = PF_SID_TYPE_USER;
    me.uid = (uint32_t)geteuid();
    me.gid = (uint32_t)getegid();
  }
  *out = new_token(me, 0);
  return done(0);
}

extern "C" int pf_logon_user(const char* user, const char* domain, const char* password,
                             pf_token** out) {
  if (out == nullptr) return done(PF_ERROR_INVALID_PARAMETER);
  *out = nullptr;
  if (user == nullptr || password == nullptr || *user == '\0') {
    return done(PF_ERROR_INVALID_PARAMETER);
  }
  // This checks the separate domain argument; a domain written inside the user name is checked by
  // local_part below, and both must be this machine.
  if (domain != nullptr && *domain != '\0' && strcmp(domain, ".") != 0 &&
      upper(domain) != computer_name()) {
    return done(PF_ERROR_LOGON_FAILURE);
  }
  std::string bare;
  if (!local_part(user, &bare) || bare.empty()) return done(PF_ERROR_LOGON_FAILURE);
  pf_account acct;
  // Only users are looked up, so a group name cannot log on even if the accounts file lists it.
  if (!user_by_name(bare, &acct)) return done(PF_ERROR_LOGON_FAILURE);
  std::string text;
  if (!read_accounts(&text)) return done(PF_ERROR_LOGON_FAILURE);
  std::string qualified = computer_name() + "\\" + bare;
  // A line may name the user alone or with this machine as its domain.
  const std::string* names[] = {&bare, &qualified};
  for (const std::string* n : names) {
    if (pf_account_listed(text.data(), text.size(), n->c_str())) {
      // The first listed form decides. If the bare name is listed and its password does not match,
      // the line with the domain is not tried.
      if (!pf_account_check(text.data(), text.size(), n->c_str(), password)) {
        return done(PF_ERROR_LOGON_FAILURE);
      }
      *out = new_token(acct, 1);
      return done(0);
    }
  }
  return done(PF_ERROR_LOGON_FAILURE);
}

extern "C" int pf_get_token_info(const pf_token* token, pf_token_info* out) {
  if (out == nullptr) return done(PF_ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> lock(g_tokens_mu);
  // The set is asked before magic is read, so a closed token's freed memory is not touched. The
  // lock lasts through the copy, so no other thread can free the token meanwhile.
  if (token == nullptr || tokens().count(token) == 0 || token->magic != kTokenMagic) {
    return done(PF_ERROR_INVALID_HANDLE);
  }
  *out = token->info;
  return done(0);
}

extern "C" int pf_close_token(pf_token* token) {
  {
    std::lock_guard<std::mutex> lock(g_tokens_mu);
    // Erasing under the lock lets exactly one of several closers succeed; the others get the
    // invalid handle code. Once the token is out of the set no lookup can reach it, so the delete
    // needs no lock.
    if (token == nullptr || tokens().erase(token) == 0) return done(PF_ERROR_INVALID_HANDLE);
  }
  token->magic = 0;
  delete token;
  return done(0);
}

// buf is left unwritten on both paths, so the caller must not read it after the error.
extern "C" int pf_net_get_dc_name(const char* server, const char* domain, char* buf,
                                  uint32_t size) {
  (void)domain;
  (void)buf;
  (void)size;
  if (!is_local_machine(server)) return done(PF_RPC_S_SERVER_UNAVAILABLE);
  return done(PF_NERR_DC_NOT_FOUND);
}

extern "C" int pf_net_server_type(const char* server, uint32_t* type) {
  if (type == nullptr) return done(PF_ERROR_INVALID_PARAMETER);
  // When another machine is named, *type keeps its old value.
  if (!is_local_machine(server)) return done(PF_RPC_S_SERVER_UNAVAILABLE);
  *type = PF_SV_TYPE_WORKSTATION | PF_SV_TYPE_SERVER;
  return done(0);
}
