// Fuzz target: the reader of stored column forms (rows from the wire).
// Bytes 0-1 pick the type and the length word; the rest is the stored
// form.  What reads back must display and store again without fault.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "base/types/display.h"
#include "base/types/typed_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  int type = data[0] % 17;
  int length_word = data[1] << 8 | data[2];
  // Any qualifier, as a server's describe reply may claim it: the readers
  // must refuse what they cannot hold.
  const uint8_t* stored = data + 3;
  size_t n = size - 3;
  typed_value v;
  if (value_from_stored(stored, n, type, length_word, &v) != 0) return 0;
  char text[300];
  value_to_text(&v, text, sizeof text, 0, 0);
  value_to_text(&v, text, sizeof text, 20, 1);
  int need = type_stored_size(type, length_word);
  std::vector<uint8_t> again(static_cast<size_t>(need) + 2);
  value_to_stored(&v, again.data(), type, length_word);
  return 0;
}
