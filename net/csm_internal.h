// The module configuration as the parser builds it and the framework uses
// it: module entries with their load state, and lists of modules.
#pragma once

#include "net/csm.h"

#include <string>
#include <vector>

struct pf_module;

enum { CSM_NOT_LOADED = 0, CSM_LOADED = 1, CSM_LOAD_FAILED = 2 };

struct csm_entry {
  std::string name;
  bool is_list = false;
  // module
  int load_state = CSM_NOT_LOADED;
  csm_status failure{};  // what a module that failed for good gives again
  unsigned module_flags = 0;
  std::string library;
  std::string global_options;
  std::string conn_options;
  bool has_library = false;
  csm_init_fn init = nullptr;
  csm_entry_points* entries = nullptr;
  void* handle = nullptr;
  pf_module* library_handle = nullptr;
  // list
  std::vector<csm_entry*> members;
};

struct csm_config {
  std::vector<csm_entry*> entries;  // owned, in file order
};

csm_entry* csm_config_find(const csm_config* cfg, const std::string& name);
