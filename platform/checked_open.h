// Opening files whose content decides what a tool trusts (accounts,
// .netrc, hosts.equiv, module configuration, logs): never through a link,
// never blocking on a FIFO or device, and only after the descriptor itself
// has been checked, so that what is checked is what is read.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// The owner rule of pf_open_checked.
enum {
  PF_CHECK_ANY_OWNER = 0,   // any owner (the caller judges the mode itself)
  PF_CHECK_OWNER_SELF = 1,  // owned by this user
  PF_CHECK_OWNER_SELF_OR_ROOT = 2,
};
// Mode bits that must be clear, e.g. 022 (nobody else may write) or 077.
typedef struct pf_check_rule {
  int owner;
  unsigned forbidden_mode;
} pf_check_rule;

// Why a file was refused: 0 none, else one of these.
enum {
  PF_CHECK_OK = 0,
  PF_CHECK_MISSING = 1,      // cannot be opened (missing, a link, no right)
  PF_CHECK_NOT_REGULAR = 2,  // a FIFO, device, directory or socket
  PF_CHECK_WRONG_OWNER = 3,
  PF_CHECK_WRONG_MODE = 4,
};

// Opens path for reading; the descriptor, or -1 with *why set.  The
// descriptor is blocking again when returned.
int pf_open_checked(const char* path, const pf_check_rule* rule, int* why);
// The same as a stream ("r"); null with *why set.
FILE* pf_fopen_checked(const char* path, const pf_check_rule* rule, int* why);
// Opens path to append (created 0600 when missing), under the same rule.
FILE* pf_fopen_append_checked(const char* path, const pf_check_rule* rule, int* why);
// A short English text for a refusal reason.
const char* pf_check_reason(int why);

#ifdef __cplusplus
}
#endif
