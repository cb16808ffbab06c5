// The buffer record that the session layer and the transport drivers pass
// through an association's four buffer slots, and the serial buffer that a
// connection is flattened into when it is handed over.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Loan markers of a buffer record.
enum {
  ASF_BUF_HANDED_OUT = -1,  // handed out to a caller of the layer
  ASF_BUF_NO_PARK = -2,     // a buffer the driver must not park back
};

typedef struct asf_buffer {
  unsigned char* data;  // current position
  unsigned length;      // remaining length
  int flags;            // loan marker
  short tag;
  unsigned char byte;
  unsigned char* base;  // data start
  unsigned capacity;
  int room;  // bytes kept free in front for the session header
} asf_buffer;

// Empties a send buffer: position = base + room, length = capacity - room.
void asf_buffer_reset(asf_buffer* b);

// ---- serial buffer ---------------------------------------------------------
enum { ASF_SERIAL_PACKED = 0x1 };

typedef struct asf_serial_buffer {
  unsigned flags;  // ASF_SERIAL_PACKED: no alignment
  int pool;
  unsigned char* data;
  unsigned capacity;
  unsigned used;
} asf_serial_buffer;

// A buffer over data (capacity bytes), or null: no data, or data that is
// not on a 4-byte boundary when the buffer is not packed.
asf_serial_buffer* asf_serial_new(unsigned flags, int pool, unsigned char* data, unsigned capacity);
int asf_serial_free(asf_serial_buffer* b);
// n bytes at the used length: their address with *offset their offset, or
// null with *offset -1 (n not positive; n beyond the room left, which also
// sets the OS error number to 12).  Unpacked buffers round every
// reservation up to the next 4-byte boundary.
// A reader takes a record back by reserving it again over a buffer whose
// used length starts at 0.
unsigned char* asf_serial_reserve(asf_serial_buffer* b, int n, int* offset);
// A 32-bit length (strlen + 1, or -1 for a null text) and the text with its
// NUL: the address of the copy (the length word when text is null), or null.
unsigned char* asf_serial_put_text(asf_serial_buffer* b, const char* text, int* offset);
// The text whose length word is at offset, copied into the pool: null for
// length -1, offset -1, or a length that does not fit the used bytes.  With
// consume set and offset equal to the used length, the used length moves
// past the text (reading back what the writer reserved).  *length gets the
// stored length (-1 for none).
char* asf_serial_get_text(asf_serial_buffer* b, int offset, int* length, int consume);

#ifdef __cplusplus
}
#endif
