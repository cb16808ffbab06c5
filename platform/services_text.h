// The texts that the service control manager reads back from the registry
// store and the process table: lists of administrators, deletion marks and
// a process's start time.  All of it is outside input (anyone with access to
// the store can write it), so each reader checks what it is given.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace pf::sc {

// The entries of an Administrators value: a REG_MULTI_SZ (NUL-separated,
// ended by an empty item or the data's end) or a REG_SZ holding one entry.
// Blanks around an entry are dropped; empty entries are skipped.  False for
// other value types.
bool parse_principals(const void* data, size_t size, uint32_t type, std::vector<std::string>* out);

// A deletion mark names the process that made it: "<pid> <start time>" in
// decimal, the start time in clock ticks since boot as the process table
// gives it.
struct Marker {
  uint32_t pid = 0;
  uint64_t start_time = 0;
};
std::string format_marker(const Marker& m);
bool parse_marker(const std::string& text, Marker* out);

// The start time (field 22) of a process status line of the form
// "pid (comm) state ppid ...", where comm may hold blanks and parentheses.
bool parse_proc_start_time(const std::string& stat_line, uint64_t* out);

}  // namespace pf::sc
