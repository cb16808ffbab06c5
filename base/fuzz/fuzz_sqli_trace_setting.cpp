// Fuzz target of the SQLIDEBUG setting and the trace it starts.  The input
// is the setting's value up to the first newline, then the bytes of a
// message that is traced sent and received, from this thread and from a
// second one.  A file name in the value is kept as a name but placed in
// this process's scratch directory (its separators become '_'); a value
// without a name traces to "_<thread>" in the current directory, as the
// setting means.  Every trace file is removed after the input.
// A binary trace must hold exactly its header and its records.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/sqli_trace.h"
#include "fuzz/support/fuzz_setting.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/native_path.h"

namespace {

enum { kNameMax = 64, kFirstThread = 4242, kSecondThread = 4343 };

long thread_now = kFirstThread;
double fixed_clock() { return 1.0e9; }
long fixed_thread() { return thread_now; }

std::string scratch_dir;

void remove_scratch() {
  if (!scratch_dir.empty()) rmdir(scratch_dir.c_str());
}

bool make_scratch() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tq_sqlitrace.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  scratch_dir = pattern;
  atexit(remove_scratch);
  return true;
}

// The value as the setting holds it: what precedes the colon as given,
// the name after it moved into the scratch directory.
std::string setting_value(const std::string& text, std::string* base) {
  size_t colon = text.find(':');
  base->clear();
  if (colon == std::string::npos) return text;
  std::string name = text.substr(colon + 1, kNameMax);
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  *base = scratch_dir + "/" + name;
  return text.substr(0, colon + 1) + *base;
}

long file_size(const std::string& name) {
  char native[4096];
  if (pf_native_path(name.c_str(), native, sizeof native) != 0) return -1;
  struct stat st;
  return stat(native, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

void remove_file(const std::string& name) {
  char native[4096];
  if (pf_native_path(name.c_str(), native, sizeof native) == 0) unlink(native);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tq_fuzz_setting* setting = [] {
    tq_fuzz_require(make_scratch(), "no scratch directory for trace files");
    sqli_trace_set_clock(fixed_clock);
    sqli_trace_set_thread_id(fixed_thread);
    return new tq_fuzz_setting("SQLIDEBUG");
  }();
  if (size == 0) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* newline = static_cast<const char*>(memchr(bytes, '\n', size));
  size_t head = newline ? static_cast<size_t>(newline - bytes) : size;
  std::string text(bytes, head);
  text = text.c_str();  // a setting is a C string
  if (text.size() > 256) text.resize(256);
  const char* message = newline ? newline + 1 : bytes + size;
  int length = static_cast<int>(bytes + size - message);

  std::string base;
  std::string value = setting_value(text, &base);
  setting->set(value.c_str());
  thread_now = kFirstThread;
  sqli_trace_setup();
  int mode = sqli_trace_mode();
  if (mode != SQLI_TRACE_OFF && mode != SQLI_TRACE_TEXT && mode != SQLI_TRACE_BINARY)
    __builtin_trap();
  sqli_trace_send(message, length, nullptr, 0x1234);
  sqli_trace_recv(length, message, nullptr, 0x1234);
  thread_now = kSecondThread;  // a message from another thread switches files
  sqli_trace_send(message, length, nullptr, 0x5678);

  const std::string first = base + "_" + std::to_string(kFirstThread);
  const std::string second = base + "_" + std::to_string(kSecondThread);
  if (mode == SQLI_TRACE_BINARY && length > 0) {
    // Header, two records, then the mark of the thread that took over.
    long record = 2 + 4 + 8 + length;
    if (file_size(first) != 8 + 2 * record + 2 + 4) __builtin_trap();
    if (file_size(second) != 8 + record) __builtin_trap();
  }
  sqli_trace_reset();
  setting->unset();
  remove_file(first);
  remove_file(second);
  return 0;
}
