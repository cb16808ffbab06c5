// qmreg's texts: key names ([\\MACHINE\]ROOT[\path]), value type names,
// and the /d data of each type turned into value bytes and back for display.
// Kept apart from the command so the codec can be tested and fuzzed alone.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/registry.h"

namespace qmreg {

struct KeyName {
  std::string machine;  // "" for this machine
  pf_hkey root = nullptr;
  std::string root_name;  // as printed
  std::string path;       // below the root, may be empty
};

// ASCII comparison without case.
bool equals_nocase(const std::string& a, const char* b);
// Splits a key name; false when the root is unknown (or a remote HKCU).
bool parse_key(const std::string& text, KeyName* k);
// The key name as printed, with path below the root.
std::string display(const KeyName& k, const std::string& path);
bool parse_type(const std::string& t, uint32_t* type);
const char* type_name(uint32_t type);
// Turns /d text into value bytes for a type; false with a message.
bool encode_data(uint32_t type, const std::string& d, std::string* out, std::string* err);
// Value bytes as qmreg prints them.
std::string show_data(uint32_t type, const std::string& data);

}  // namespace qmreg
