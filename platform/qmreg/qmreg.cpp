// qmreg: reads and writes the registry store from the command line, in the
// manner of the Windows registry command.
//
//   qmreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   qmreg query  KEY [/v NAME | /ve] [/s]
//   qmreg delete KEY [/v NAME | /ve | /va] [/f]
//   qmreg list   KEY
//   qmreg addmachine NAME
//   qmreg passwd NAME [/i ITERATIONS]
//
// KEY is [\\MACHINE\]ROOT[\path], ROOT one of HKLM, HKEY_LOCAL_MACHINE,
// HKCU, HKEY_CURRENT_USER.  TYPE is REG_SZ (default), REG_EXPAND_SZ,
// REG_DWORD (decimal or 0x hex), REG_BINARY (hex digits), REG_MULTI_SZ
// (items separated by "\0") or REG_NONE.  Strings are stored with their
// terminating NUL.  Nothing is asked interactively: add overwrites and delete
// removes the key with all its subkeys; /f is accepted for habit's sake.
// passwd sets the password of account NAME in the accounts file that
// QUELMARA_ACCOUNTS names (created mode 0600): the password is the first
// line of standard input, never an argument.
// Exit status 0 on success, 1 on any failure (with a message on stderr).
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/accounts.h"
#include "platform/error_codes.h"
#include "platform/error_text.h"
#include "platform/qmreg/qmreg_data.h"
#include "platform/registry.h"

namespace {

const char* k_usage =
    "usage: qmreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
    "       qmreg query  KEY [/v NAME | /ve] [/s]\n"
    "       qmreg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "       qmreg list   KEY\n"
    "       qmreg addmachine NAME\n"
    "       qmreg passwd NAME [/i ITERATIONS]   (password on standard input)\n"
    "KEY: [\\\\MACHINE\\]HKLM|HKCU[\\path]; TYPE: REG_SZ, REG_EXPAND_SZ, REG_DWORD,\n"
    "REG_BINARY, REG_MULTI_SZ, REG_NONE\n";

// Returns the exit status 1, not the code, so that a command can end with "return report(...)". A
// code without a text still shows its number.
int report(int code, const std::string& what) {
  const char* text = pf_error_text((uint32_t)code);
  fprintf(stderr, "qmreg: ERROR: %s: %s (%d)\n", what.c_str(), text ? text : "error", code);
  return 1;
}

int usage_error(const std::string& msg) {
  fprintf(stderr, "qmreg: ERROR: %s\n%s", msg.c_str(), k_usage);
  return 1;
}

using qmreg::display;
using qmreg::encode_data;
using qmreg::equals_nocase;
using qmreg::KeyName;
using qmreg::parse_key;
using qmreg::parse_type;
using qmreg::show_data;
using qmreg::type_name;

// The root handle for a key name: the local root, or a connected machine.
int open_root(const KeyName& k, pf_hkey* root) {
  // Callers compare the result with k.root: a handle that differs came from pf_reg_connect and is
  // theirs to close, while the local root is left open.
  if (k.machine.empty()) {
    *root = k.root;
    return 0;
  }
  return pf_reg_connect(k.machine.c_str(), k.root, root);
}

// What parse_options gathers for one command. The defaults describe a bare command: no value
// named, not recursive, and type REG_SZ if data is given without /t.
struct Options {
  std::string value_name;
  // True with an empty value_name means the key's default value was asked for, which is how /ve is
  // told from no value option at all.
  bool has_value = false;   // /v or /ve
  bool all_values = false;  // /va
  bool recursive = false;   // /s
  uint32_t type = PF_REG_SZ;
  bool has_type = false;
  std::string data;
  bool has_data = false;
};

// Reads options from args[from] on. `allowed` lists the valid ones, each followed by a space, and
// *err must be empty on entry because the /v and /ve branches use it to tell which check failed. A
// repeated /t or /d replaces the earlier one.
bool parse_options(const std::vector<std::string>& args, size_t from, const char* allowed,
                   Options* o, std::string* err) {
  for (size_t i = from; i < args.size(); i++) {
    std::string a = args[i];
    auto need = [&](const char* opt) {
      // The trailing space in opt keeps "/v " from being found inside "/ve " or "/va ".
      if (strstr(allowed, opt) == nullptr) {
        *err = std::string("option ") + opt + " is not valid here";
        return false;
      }
      return true;
    };
    // Advances i past the argument, so the loop does not see it as an option. It is taken as it
    // stands: "/d /f" makes "/f" the data.
    auto arg = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        *err = "option " + a + " needs an argument";
        return false;
      }
      *out = args[++i];
      return true;
    };
    if (equals_nocase(a, "/v")) {
      if (!need("/v ") || o->has_value || !arg(&o->value_name)) {
        // need and arg leave their own message when they fail; an empty one means that has_value
        // was already set.
        if (err->empty()) *err = "value named twice";
        return false;
      }
      o->has_value = true;
    } else if (equals_nocase(a, "/ve")) {
      if (!need("/ve ") || o->has_value) {
        if (err->empty()) *err = "value named twice";
        return false;
      }
      o->has_value = true;
      o->value_name.clear();
    } else if (equals_nocase(a, "/va")) {
      if (!need("/va ")) return false;
      o->all_values = true;
    } else if (equals_nocase(a, "/s")) {
      if (!need("/s ")) return false;
      o->recursive = true;
    } else if (equals_nocase(a, "/f")) {
      if (!need("/f ")) return false;
    } else if (equals_nocase(a, "/t")) {
      std::string t;
      if (!need("/t ") || !arg(&t)) return false;
      if (!parse_type(t, &o->type)) {
        *err = "unknown type " + t;
        return false;
      }
      o->has_type = true;
    } else if (equals_nocase(a, "/d")) {
      if (!need("/d ") || !arg(&o->data)) return false;
      o->has_data = true;
    } else {
      *err = "unexpected argument " + a;
      return false;
    }
  }
  // Tested after the loop so that the order of the two options does not matter.
  if (o->all_values && o->has_value) {
    *err = "/va and /v cannot be combined";
    return false;
  }
  return true;
}

int cmd_add(const KeyName& k, const Options& o) {
  pf_hkey root, key;
  int rc = open_root(k, &root);
  if (rc != 0) return report(rc, "cannot reach " + display(k, ""));
  rc = pf_reg_create_key(root, k.path.c_str(), nullptr, PF_REG_OPTION_NON_VOLATILE,
                         PF_KEY_ALL_ACCESS, &key, nullptr);
  // The connection is closed before rc is examined, so the failure path does not leak it; from
  // here on only `key` is used.
  if (root != k.root) pf_reg_close_key(root);
  if (rc != 0) return report(rc, "cannot create " + display(k, k.path));
  // Any of the three options asks for a value. With /d alone value_name is empty, so the key's
  // default value is written; with none of them only the key is created.
  if (o.has_value || o.has_data || o.has_type) {
    std::string bytes, err;
    if (!encode_data(o.type, o.data, &bytes, &err)) {
      pf_reg_close_key(key);
      return usage_error(err);
    }
    rc = pf_reg_set_value(key, o.value_name.c_str(), o.type, bytes.data(), (uint32_t)bytes.size());
    if (rc != 0) {
      pf_reg_close_key(key);
      return report(rc, "cannot write value " + o.value_name);
    }
  }
  pf_reg_close_key(key);
  printf("The operation completed successfully.\n");
  return 0;
}

// Reads one value whole (size query, then the read).
int read_value(pf_hkey key, const std::string& name, uint32_t* type, std::string* data) {
  uint32_t size = 0;
  // With no buffer, this call only asks for the type and the size in bytes.
  int rc = pf_reg_query_value(key, name.c_str(), type, nullptr, &size);
  if (rc != 0) return rc;
  data->assign(size, '\0');
  // An empty value has no byte to point at, so it is read with a null buffer.
  rc = pf_reg_query_value(key, name.c_str(), type, size ? &(*data)[0] : nullptr, &size);
  // The second call sets size again; trimming to it drops leftover padding if the value became
  // shorter between the two calls.
  if (rc == 0) data->resize(size);
  return rc;
}

// The value's name as stored (names are matched without regard to case).
std::string stored_name(pf_hkey key, const std::string& asked) {
  // Walks the values until one matches. Any enumeration error, the normal end included, falls back
  // to the spelling that was asked for, so this never fails a query whose data has already been
  // read.
  for (uint32_t i = 0;; i++) {
    std::vector<char> name(PF_REG_MAX_VALUE_NAME + 1);
    // Goes in as the buffer's capacity and comes back as the name's length, so it has to be set
    // again for each index.
    uint32_t size = (uint32_t)name.size();
    if (pf_reg_enum_value(key, i, name.data(), &size, nullptr, nullptr, nullptr) != 0) {
      return asked;
    }
    if (size == asked.size() && equals_nocase(asked, name.data())) return name.data();
  }
}

void print_value(const std::string& name, uint32_t type, const std::string& data) {
  printf("    %s    %s    %s\n", name.empty() ? "(Default)" : name.c_str(), type_name(type),
         show_data(type, data).c_str());
}

int list_values(pf_hkey key) {
  for (uint32_t i = 0;; i++) {
    std::vector<char> name(PF_REG_MAX_VALUE_NAME + 1);
    uint32_t name_size = (uint32_t)name.size();
    uint32_t type = 0, size = 0;
    int rc = pf_reg_enum_value(key, i, name.data(), &name_size, &type, nullptr, &size);
    // Running out of items is the normal end; other codes go to the caller, which does the
    // reporting.
    if (rc == PF_ERROR_NO_MORE_ITEMS) return 0;
    if (rc != 0) return rc;
    std::string data;
    rc = read_value(key, name.data(), &type, &data);
    if (rc != 0) return rc;
    print_value(name.data(), type, data);
  }
}

// Collects all the names before anything is done with them, so delete_tree can remove subkeys
// without shifting the indexes of an enumeration still under way. On an error, *out may hold part
// of the list.
int subkeys(pf_hkey key, std::vector<std::string>* out) {
  out->clear();
  for (uint32_t i = 0;; i++) {
    char name[PF_REG_MAX_KEY_NAME + 1];
    uint32_t size = sizeof name;
    int rc = pf_reg_enum_key(key, i, name, &size);
    if (rc == PF_ERROR_NO_MORE_ITEMS) return 0;
    if (rc != 0) return rc;
    out->push_back(name);
  }
}

// Prints a key, its values, then its subkeys. `path` serves only for display, as subkeys are
// opened relative to `key`. The result is an exit status: the level where an error occurs reports
// it, and the levels above just pass it on.
int query_tree(const KeyName& k, pf_hkey key, const std::string& path, bool recursive) {
  printf("\n%s\n", display(k, path).c_str());
  int rc = list_values(key);
  if (rc != 0) return report(rc, "cannot read " + display(k, path));
  std::vector<std::string> subs;
  if ((rc = subkeys(key, &subs)) != 0) return report(rc, "cannot list " + display(k, path));
  for (const auto& s : subs) {
    // At the root, subkey "A" has the path "A"; below that, "B" becomes "A\B".
    std::string child = path.empty() ? s : path + "\\" + s;
    // Without /s the subkeys are named but not opened, so one that cannot be read does no harm
    // here.
    if (!recursive) {
      printf("\n%s\n", display(k, child).c_str());
      continue;
    }
    pf_hkey sub;
    rc = pf_reg_open_key(key, s.c_str(), PF_KEY_READ, &sub);
    if (rc != 0) return report(rc, "cannot open " + display(k, child));
    int r = query_tree(k, sub, child, true);
    pf_reg_close_key(sub);
    if (r != 0) return r;
  }
  return 0;
}

// Returns 0 or 1, not a registry code. A failure has already been reported, so callers return 1
// without another message.
int open_key(const KeyName& k, uint32_t access, pf_hkey* key) {
  pf_hkey root;
  int rc = open_root(k, &root);
  if (rc != 0) return report(rc, "cannot reach " + display(k, ""));
  rc = pf_reg_open_key(root, k.path.c_str(), access, key);
  if (root != k.root) pf_reg_close_key(root);
  if (rc != 0) return report(rc, "cannot open " + display(k, k.path));
  return 0;
}

int cmd_query(const KeyName& k, const Options& o) {
  pf_hkey key;
  if (open_key(k, PF_KEY_READ, &key) != 0) return 1;
  int result = 0;
  // A named value takes precedence over /s: the tree is not walked.
  if (o.has_value) {
    uint32_t type = 0;
    std::string data;
    int rc = read_value(key, o.value_name, &type, &data);
    if (rc != 0) {
      result = report(rc, "cannot read value " + o.value_name + " of " + display(k, k.path));
    } else {
      printf("\n%s\n", display(k, k.path).c_str());
      // Shows the name as stored: asking for "PATH" prints "Path" if that is how it was written.
      print_value(stored_name(key, o.value_name), type, data);
    }
  } else {
    result = query_tree(k, key, k.path, o.recursive);
  }
  pf_reg_close_key(key);
  return result;
}

int cmd_list(const KeyName& k) {
  pf_hkey key;
  if (open_key(k, PF_KEY_READ, &key) != 0) return 1;
  std::vector<std::string> subs;
  int rc = subkeys(key, &subs);
  pf_reg_close_key(key);
  if (rc != 0) return report(rc, "cannot list " + display(k, k.path));
  for (const auto& s : subs) printf("%s\n", s.c_str());
  return 0;
}

// Deletes `name` under `parent` with everything below it.
int delete_tree(pf_hkey parent, const std::string& name) {
  // Works from the bottom up: subkeys go first, then this key by name through its parent. The
  // first failure stops the work, and what was deleted before it stays deleted.
  pf_hkey key;
  int rc = pf_reg_open_key(parent, name.c_str(), PF_KEY_ALL_ACCESS, &key);
  if (rc != 0) return rc;
  std::vector<std::string> subs;
  rc = subkeys(key, &subs);
  for (size_t i = 0; rc == 0 && i < subs.size(); i++) rc = delete_tree(key, subs[i]);
  // Closed on success and failure alike, and before the key itself is deleted.
  pf_reg_close_key(key);
  if (rc != 0) return rc;
  return pf_reg_delete_key(parent, name.c_str());
}

int cmd_delete(const KeyName& k, const Options& o) {
  if (o.has_value || o.all_values) {
    pf_hkey key;
    if (open_key(k, PF_KEY_ALL_ACCESS, &key) != 0) return 1;
    int rc = 0;
    if (o.has_value) {
      rc = pf_reg_delete_value(key, o.value_name.c_str());
    } else {
      for (;;) {
        std::vector<char> name(PF_REG_MAX_VALUE_NAME + 1);
        uint32_t size = (uint32_t)name.size();
        // Index 0 each time, because deleting a value moves the next one into its place; counting
        // upwards would skip every second value. Each round deletes a value or leaves the loop.
        rc = pf_reg_enum_value(key, 0, name.data(), &size, nullptr, nullptr, nullptr);
        if (rc == PF_ERROR_NO_MORE_ITEMS) {
          rc = 0;
          break;
        }
        if (rc != 0 || (rc = pf_reg_delete_value(key, name.data())) != 0) break;
      }
    }
    pf_reg_close_key(key);
    if (rc != 0) return report(rc, "cannot delete from " + display(k, k.path));
  } else {
    if (k.path.empty()) return usage_error("a root key cannot be deleted");
    // Splits off the last component, since delete_tree needs an open parent: "Software\A\B" gives
    // parent "Software\A" and leaf "B", while "A" alone gives an empty parent path, the root
    // itself.
    size_t p = k.path.rfind('\\');
    KeyName parent = k;
    parent.path = p == std::string::npos ? "" : k.path.substr(0, p);
    std::string leaf = p == std::string::npos ? k.path : k.path.substr(p + 1);
    pf_hkey pkey;
    if (open_key(parent, PF_KEY_ALL_ACCESS, &pkey) != 0) return 1;
    int rc = delete_tree(pkey, leaf);
    pf_reg_close_key(pkey);
    if (rc != 0) return report(rc, "cannot delete " + display(k, k.path));
  }
  printf("The operation completed successfully.\n");
  return 0;
}

// The first field of an accounts line, for replacing a user's line.
bool line_names(const std::string& line, const std::string& name) {
  // A line without a colon matches no account, so cmd_passwd keeps it. Case is ignored: setting
  // "bob" replaces the line of "Bob".
  size_t colon = line.find(':');
  return colon != std::string::npos && equals_nocase(line.substr(0, colon), name.c_str());
}

int cmd_passwd(const std::vector<std::string>& args) {
  // args[0] is the command word, hence two arguments without /i and four with it.
  if (args.size() != 2 && !(args.size() == 4 && equals_nocase(args[2], "/i"))) {
    return usage_error("passwd takes an account name and optionally /i ITERATIONS");
  }
  const std::string& name = args[1];
  uint32_t iterations = PF_ACCOUNT_DEFAULT_ITERATIONS;
  if (args.size() == 4) {
    char* end = nullptr;
    errno = 0;
    unsigned long v = strtoul(args[3].c_str(), &end, 10);
    // errno catches overflow, and the `end` tests reject an empty argument and trailing text such
    // as "12x". "-5" wraps to a huge number and fails the upper bound. That bound is tested before
    // the value is narrowed to 32 bits.
    if (errno != 0 || end == args[3].c_str() || *end != '\0' || v < 1 ||
        v > PF_ACCOUNT_MAX_ITERATIONS) {
      return usage_error("ITERATIONS must be a number from 1 to 10000000");
    }
    iterations = (uint32_t)v;
  }
  const char* path = getenv("QUELMARA_ACCOUNTS");
  if (path == nullptr || *path == '\0') return usage_error("QUELMARA_ACCOUNTS is not set");
  std::string password;
  int c;
  while ((c = getchar()) != EOF && c != '\n') password.push_back((char)c);
  // Input with CRLF line ends leaves a carriage return that is not part of the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) return usage_error("no password on standard input");
  char line[PF_ACCOUNT_LINE_MAX];
  // Made before the accounts file is touched, so a refused entry leaves the file as it was.
  int rc = pf_account_make_line(name.c_str(), password.c_str(), iterations, line, sizeof line);
  std::fill(password.begin(), password.end(), '\0');
  if (rc != 0) return report(rc, "cannot make an entry for " + name);
  // Keep every other line; write the new file beside the old and rename.
  std::string kept;
  if (FILE* in = fopen(path, "r")) {
    char buf[4096];
    std::string cur;
    while (fgets(buf, sizeof buf, in)) {
      cur += buf;
      // A line longer than the buffer arrives in pieces of up to 4095 bytes; they are joined until
      // the newline or the end of the file, so line_names sees the whole line.
      if (cur.back() != '\n' && !feof(in)) continue;
      std::string bare = cur;
      while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
      if (!line_names(bare, name)) kept += bare + "\n";
      cur.clear();
    }
    // Reached when the last line has no newline and exactly fills the buffer, for example 4095
    // bytes: fgets returns before noticing the end of the file, and the loop leaves the line in
    // `cur`.
    if (!cur.empty() && !line_names(cur, name)) kept += cur + "\n";
    fclose(in);
  }
  // The new entry goes last, so an account whose password changes moves to the end of the file.
  kept += std::string(line) + "\n";
  // In the same directory as the target, so that the rename stays within one file system and
  // replaces the file in a single step.
  std::string tmp = std::string(path) + ".new." + std::to_string((long)getpid());
  // O_EXCL fails if the temporary name already exists. The rename carries mode 0600 over to the
  // accounts file, whatever mode the old one had.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return report(PF_ERROR_ACCESS_DENIED, std::string("cannot write ") + path);
  // A short write counts as a failure; otherwise a truncated file could replace the full one.
  bool ok = write(fd, kept.data(), kept.size()) == (ssize_t)kept.size();
  // close comes first in the expression so that it runs even after a failed write; its own error
  // counts too.
  ok = close(fd) == 0 && ok;
  // On either failure the temporary file is removed and the old accounts file is still in place.
  if (!ok || rename(tmp.c_str(), path) != 0) {
    unlink(tmp.c_str());
    return report(PF_ERROR_CANTWRITE, std::string("cannot write ") + path);
  }
  printf("The operation completed successfully.\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "/?" || args[0] == "-h" || args[0] == "--help") {
    // Help that was asked for goes to stdout with status 0; a call without arguments is an error,
    // so it goes to stderr with status 1.
    fputs(k_usage, args.empty() ? stderr : stdout);
    return args.empty() ? 1 : 0;
  }
  std::string cmd = args[0];
  // addmachine and passwd are handled before the key is parsed, because their argument is a plain
  // name that parse_key is not meant to judge.
  if (equals_nocase(cmd, "addmachine")) {
    if (args.size() != 2) return usage_error("addmachine takes one machine name");
    int rc = pf_reg_add_machine(args[1].c_str());
    if (rc != 0) return report(rc, "cannot add machine " + args[1]);
    printf("The operation completed successfully.\n");
    return 0;
  }
  if (equals_nocase(cmd, "passwd")) return cmd_passwd(args);
  if (args.size() < 2) return usage_error("no key given");
  KeyName k;
  if (!parse_key(args[1], &k)) return usage_error("invalid key name " + args[1]);
  Options o;
  std::string err;
  if (equals_nocase(cmd, "add")) {
    // Options start at index 2, after the command and the key. Each list here ends in a space,
    // which the lookup in parse_options needs.
    if (!parse_options(args, 2, "/v /ve /t /d /f ", &o, &err)) return usage_error(err);
    return cmd_add(k, o);
  }
  if (equals_nocase(cmd, "query")) {
    if (!parse_options(args, 2, "/v /ve /s ", &o, &err)) return usage_error(err);
    return cmd_query(k, o);
  }
  if (equals_nocase(cmd, "delete")) {
    if (!parse_options(args, 2, "/v /ve /va /f ", &o, &err)) return usage_error(err);
    return cmd_delete(k, o);
  }
  if (equals_nocase(cmd, "list")) {
    // No option can be found in an empty list, so list rejects whatever follows the key.
    if (!parse_options(args, 2, "", &o, &err)) return usage_error(err);
    return cmd_list(k);
  }
  return usage_error("unknown command " + cmd);
}
