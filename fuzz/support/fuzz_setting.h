// A process setting that a fuzz target changes on every input without
// allocating.  The text "NAME=value" lives in a fixed buffer handed to
// putenv once, so writing the buffer changes the environment in place, and
// cutting it after the name ("NAME" alone matches no getenv) unsets it.
// setenv keeps a copy of every value it was given: a target using it
// allocates more than it frees on each input, and libFuzzer then runs a
// full leak check after each input, which soon costs more than the input.
#pragma once

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

class tq_fuzz_setting {
 public:
  static constexpr size_t kValueMax = 1024;

  // Takes name over for the process, unset.  name is at most 64 bytes.
  explicit tq_fuzz_setting(const char* name) {
    name_len_ = strnlen(name, 64);
    unsetenv(name);
    memcpy(text_, name, name_len_);
    text_[name_len_] = '=';
    text_[name_len_ + 1] = '\0';
    putenv(text_);
    unset();
  }
  tq_fuzz_setting(const tq_fuzz_setting&) = delete;
  tq_fuzz_setting& operator=(const tq_fuzz_setting&) = delete;

  // The value is cut at its first NUL and at kValueMax bytes.
  void set(const char* value, size_t len) {
    len = strnlen(value, len < kValueMax ? len : kValueMax);
    text_[name_len_] = '=';
    memcpy(text_ + name_len_ + 1, value, len);
    text_[name_len_ + 1 + len] = '\0';
  }
  void set(const char* value) { set(value, strlen(value)); }
  void unset() { text_[name_len_] = '\0'; }

 private:
  size_t name_len_;
  char text_[64 + 1 + kValueMax + 1];
};
