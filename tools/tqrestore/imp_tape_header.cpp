// Reading the tape volume header with the catalog text of the export.
#include "tools/tqrestore/imp_tape_header.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "base/msg.h"

namespace {

enum { MSG_TAPE_HEADER = 19118 };

// The header text as a scan format: its one "%s" bounded by the name's
// room, "%n" added to learn where the scan stopped.  Empty when the text is
// not the expected one.
std::string scan_format() {
  char text[132];
  if (msg_get(MSG_TAPE_HEADER, text, sizeof text) != 0) return "";
  std::string f = text;
  size_t s = f.find("%s");
  if (s == std::string::npos || f.find("%s", s + 2) != std::string::npos) return "";
  f.replace(s, 2, "%" + std::to_string(IMP_TAPE_NAME_MAX) + "s");
  while (!f.empty() && (f.back() == '\n' || f.back() == '\r')) f.pop_back();
  return f + "%n";
}

}  // namespace

extern "C" int imp_tape_parse_header(const char* line, size_t length, imp_tape_header* out) {
  memset(out, 0, sizeof *out);
  if (line == nullptr || length == 0 || length > 257) return -1;
  std::string text(line, length);  // terminated copy
  if (text.find('\0') != std::string::npos) return -1;
  std::string format = scan_format();
  if (format.empty()) return -1;
  int block = 0, tape = 0, end = -1;
  char name[IMP_TAPE_NAME_MAX + 1] = {0};
  int got = sscanf(text.c_str(), format.c_str(), name, &out->volume, &out->delimiter, &block, &tape,
                   &end);
  if (got != 5 || end < 0) return -1;
  // Only the line's end may follow the last value.
  for (size_t i = static_cast<size_t>(end); i < text.size(); i++) {
    if (text[i] != '\n' && text[i] != '\r') return -1;
  }
  if (strlen(name) >= IMP_TAPE_NAME_MAX) return -1;  // possibly cut: refused
  if (out->volume < 1 || block < 1024 || block % 1024 != 0 || block > IMP_TAPE_BLOCK_MAX ||
      tape < block) {
    return -1;
  }
  memcpy(out->database, name, sizeof name);
  out->block_size = block;
  out->tape_size = tape;
  return 0;
}
