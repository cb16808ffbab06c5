// Modules over dlopen.
#include "platform/modules.h"

#include <dlfcn.h>
#include <limits.h>
#include <string.h>

#include <mutex>
#include <set>
#include <string>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "platform/native_path.h"

// Loads shared libraries and hands out handles that are checked against a set of the live ones.
// pf_load_library translates the path, opens it and registers a new pf_module; pf_free_library
// takes it out of the set, closes it and deletes it. g_mu guards the set, not the dlopen, dlsym
// and dlclose calls. A load failure leaves a text in the thread's t_error, which a later
// successful load on that thread clears; symbol and free failures set just the last error.
struct pf_module {
  void* handle;
};

namespace {

thread_local std::string t_error;
std::mutex g_mu;
std::set<pf_module*>& modules() {
  // Never destroyed: what is open at exit is reclaimed with the process,
  // and stays reachable until then.
  static auto* s = new std::set<pf_module*>;
  return *s;
}

bool ends_with_dll(const std::string& s) {
  if (s.size() < 4) return false;
  std::string tail = s.substr(s.size() - 4);
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
  }
  return tail == ".dll";
}

// Looks the pointer up without reading through it, so asking about a freed handle touches no freed
// memory.
bool valid(pf_module* m) {
  std::lock_guard<std::mutex> lock(g_mu);
  return m != nullptr && modules().count(m) != 0;
}

}  // namespace

extern "C" pf_module* pf_load_library(const char* path) {
  char native[PATH_MAX];
  if (path == nullptr || *path == '\0' || pf_native_path(path, native, sizeof native) != 0) {
    t_error = "bad module name";
    pf_set_last_error(PF_ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::string name = native;
  void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* e = dlerror();
    t_error = e ? e : "cannot load";
    if (ends_with_dll(name)) {
      // The suffix test ignores case, so "Comm.DLL" becomes "Comm.so".
      std::string so = name.substr(0, name.size() - 4) + ".so";
      h = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (h == nullptr) {
        e = dlerror();
        if (e) t_error = e;
      }
    }
  }
  if (h == nullptr) {
    pf_set_last_error(PF_ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  pf_module* m = new pf_module{h};
  {
    std::lock_guard<std::mutex> lock(g_mu);
    modules().insert(m);
  }
  t_error.clear();
  pf_set_last_error(0);
  return m;
}

extern "C" pf_proc pf_get_proc_address(pf_module* module, const char* name) {
  if (!valid(module)) {
    pf_set_last_error(PF_ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (name == nullptr) {
    pf_set_last_error(PF_ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  dlerror();
  void* sym = dlsym(module->handle, name);
  if (sym == nullptr) {
    pf_set_last_error(PF_ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  pf_proc fn;
  static_assert(sizeof fn == sizeof sym, "function and data pointers differ in size");
  // Copying the bytes avoids a cast from a data pointer to a function pointer, which C++ supports
  // only conditionally.
  memcpy(&fn, &sym, sizeof fn);
  pf_set_last_error(0);
  return fn;
}

extern "C" int pf_free_library(pf_module* module) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    // The erase decides under the lock: when two threads free one module, one gets 1 and goes on
    // to close it, the other gets the error.
    if (module == nullptr || modules().erase(module) == 0) {
      return pf::fail(PF_ERROR_INVALID_HANDLE);
    }
  }
  dlclose(module->handle);
  delete module;
  return pf::fail(0);
}

extern "C" const char* pf_module_error_text(void) { return t_error.c_str(); }
