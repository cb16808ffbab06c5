// The NT user and security layer: who runs the process, user ids kept in
// the registry, logon and logoff, and the passwd and group look-ups.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Frees the member lists of this thread's group records and the further
// list, and clears them.
void nt_free_string_lists(void);

#ifdef __cplusplus
}
#endif
