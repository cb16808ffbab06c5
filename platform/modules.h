// Module loading (LoadLibrary's role) over dlopen/dlsym, for the
// communication support modules the connectivity layer loads by name.
// A name ending in ".dll" that does not exist is also tried with ".so" in
// its place, so configurations written for the original platform work.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pf_module pf_module;
typedef void (*pf_proc)(void);

// The module, or null with last error 126 (not found or not loadable; the
// loader's reason in pf_module_error_text).
pf_module* pf_load_library(const char* path);
// An exported function, or null with last error 127 (or 6 for a bad module).
pf_proc pf_get_proc_address(pf_module* module, const char* name);
// 0, or 6 for a module that is not loaded.
int pf_free_library(pf_module* module);
// The loader's text of this thread's last load failure ("" when none).
const char* pf_module_error_text(void);

#ifdef __cplusplus
}
#endif
