// Captures what put_text writes: the schema settings' output stream is a
// memory stream for the life of the object; echo and tape are off.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "schema/schema_settings.h"

namespace schema_test {

class OutputCapture {
 public:
  OutputCapture() {
    stream_ = open_memstream(&data_, &size_);
    schema_settings.output = stream_;
    schema_settings.no_echo = 1;
    schema_settings.tape_mode = 0;
    schema_settings.copy = nullptr;
  }
  ~OutputCapture() {
    schema_settings.output = nullptr;
    fclose(stream_);
    free(data_);
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  std::string text() {
    fflush(stream_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  FILE* stream_;
};

}  // namespace schema_test
