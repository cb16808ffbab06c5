// tqddl's usage text, banner and option parser.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "base/client_chars.h"
#include "base/env.h"
#include "base/text_util.h"
#include "base/version.h"
#include "schema/util_messages.h"
#include "tools/tqddl/tqddl_options.h"

namespace {

// Turns the command line into a tqddl_selection and prints the usage text and banner. The parser
// walks the arguments once, checks each value's width before storing it, and leaves through
// usage() at the first error, so a selection may be partly filled when 1 comes back. Values of -t,
// -f and -hd pass through split_owner first. The word "all" is stored as an empty name, the same
// as when the option was not given, so the flags tell the two apart.
const int kUsageMessages[] = {19015, 19025, 21284, 0,     19026, 0,     19027, 19028, 0,     21280,
                              0,     19029, 19030, 0,     21295, 21296, 0,     21276, 21277, 0,
                              19031, 0,     19032, 19033, 19034, 0,     21281, 21282, 21283};

int usage() {
  tqddl_usage();
  return 1;
}

// Splits value at its first '.' found character by character in the
// client locale: -1 for an invalid multibyte sequence.
int split_owner(const std::string& value, std::string* owner, std::string* name, bool* had_owner) {
  // Only the first dot splits: "a.b.c" gives owner "a" and name "b.c". Without a dot, owner is
  // left untouched.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(value.data());
  size_t n = value.size();
  for (size_t i = 0; i < n;) {
    if (p[i] == '.') {
      *owner = value.substr(0, i);
      *name = value.substr(i + 1);
      *had_owner = true;
      return 0;
    }
    // Stepping by whole characters keeps a trailing byte equal to '.' inside a multibyte character
    // from being taken as the separator. A length of 0 must fail too, or the loop would not
    // advance.
    int len = cc_char_len(p + i, n - i);
    if (len <= 0) return -1;
    i += static_cast<size_t>(len);
  }
  *name = value;
  *had_owner = false;
  return 0;
}

bool fits(const std::string& s, size_t max) { return s.size() <= max; }

}  // namespace

void tqddl_usage() {
  for (int number : kUsageMessages) {
    // A 0 in the list stands for an empty line, not for a message.
    if (number == 0) fputs("\n", stdout);
    else fputs(util_text_or_empty(number), stdout);
  }
  fputs("\n\n", stdout);
  fflush(stdout);
}

void tqddl_banner(int title_message) {
  const char* title = util_text_or_empty(title_message);
  if (title[0] != '\0') printf("\n%-30s%s\n", title, TQ_VERSION_BANNER);
  else printf("\n%s\n", TQ_VERSION_BANNER);
  fflush(stdout);
}

int tqddl_parse(int argc, char** argv, tqddl_selection* sel) {
  bool output_seen = false;
  for (int k = 1; k < argc; k++) {
    std::string arg = argv[k];
    if (arg.empty() || arg[0] != '-') {
      if (output_seen || !fits(arg, TQDDL_PATH_MAX)) return usage();
      sel->output_path = arg;
      output_seen = true;
      continue;
    }
    char letter = arg.size() > 1 ? arg[1] : '\0';
    // strchr also finds the terminating null, so a lone "-" needs the test of its own.
    if (!strchr("dfhpqrstw", letter) || letter == '\0') return usage();
    if (letter == 'q') {
      sel->q_flag = 1;
      continue;
    }
    // Must come before the value is fetched: -ss takes none, while -s takes a user.
    if (letter == 's' && arg.size() > 2 && arg[2] == 's') {
      sel->server_syntax = 1;
      continue;
    }
    if (letter == 'h' && (arg.size() < 3 || arg[2] != 'd')) return usage();
    if (k + 1 >= argc) return usage();
    // A copy, so the password survives when argv[k] is overwritten below.
    std::string value = argv[++k];
    switch (letter) {
      case 'd':
        if (!fits(value, TQDDL_DATABASE_MAX)) return usage();
        sel->database = value;
        break;
      case 't':
      case 'f': {
        std::string owner, name;
        bool had_owner = false;
        if (split_owner(value, &owner, &name, &had_owner) != 0) return usage();
        if (!fits(owner, TQDDL_OWNER_MAX) || !fits(name, TQDDL_NAME_MAX)) return usage();
        // -t and -f share the owner. A value without a dot leaves it alone, so "-t joe.a -f b"
        // keeps joe for both.
        if (had_owner) sel->owner = owner;
        if (name == "all") name.clear();
        if (letter == 't') {
          sel->t_flag = 1;
          // Without DELIMIDENT the table name is folded to lower case. The folding works in place
          // on a C string, hence the terminated copy. Procedure names are kept as typed.
          if (env_get("DELIMIDENT") == nullptr) {
            std::vector<char> b(name.begin(), name.end());
            b.push_back('\0');
            text_downshift(b.data());
            name = b.data();
          }
          sel->table = name;
        } else {
          sel->f_flag = 1;
          sel->procedure = name;
        }
        break;
      }
      case 'h': {
        if (sel->hd_flag) return usage();
        sel->hd_flag = 1;
        std::string owner, name;
        bool had_owner = false;
        if (split_owner(value, &owner, &name, &had_owner) != 0) return usage();
        if (!fits(owner, TQDDL_OWNER_MAX) || !fits(name, TQDDL_NAME_MAX)) return usage();
        // Catches a following option taken as the value, as in "-hd -d".
        if (!name.empty() && name[0] == '-') return usage();
        if (name == "all") name.clear();
        if (had_owner) sel->dist_owner = owner;
        sel->dist_table = name;
        break;
      }
      case 'p':
        if (!fits(value, TQDDL_OWNER_MAX)) return usage();
        sel->p_flag = 1;
        if (value == "all") {
          sel->privilege_user.clear();
        } else {
          sel->privilege_user = value;
          sel->single_user = -1;
        }
        break;
      case 'r':
        if (!fits(value, TQDDL_OWNER_MAX)) return usage();
        sel->r_flag = 1;
        sel->role = value == "all" ? "" : value;
        break;
      case 's':
        if (!fits(value, TQDDL_OWNER_MAX)) return usage();
        sel->s_flag = 1;
        sel->synonym_user = value == "all" ? "" : value;
        break;
      case 'w':
        if (!fits(value, TQDDL_PASSWORD_MAX)) return usage();
        sel->w_flag = 1;
        sel->password = value;
        // The password leaves the command line that others can list.
        memset(argv[k], 'x', strlen(argv[k]));
        break;
      default: return usage();
    }
  }
  return 0;
}
