// The export's tape stream: one run of fixed-size blocks over tape volumes,
// each volume's first block beginning with the volume header, and the table
// markers.  Blocks are always written whole (the last one zero-padded); a
// failed block write ends the export at once.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Sets up the stream and asks for the first volume: 0 or -1.
int tape_begin(void);
// One byte into the stream: 0, or -1 when a block could not be written or
// the user chose to stop.
int tape_put_char(int byte);
// Every byte of text: 0 or -1 at the first failure.
int tape_put_string(const char* text);
// Writes the block buffer (n bytes of it in use) to the device, and changes
// the volume when the tape is full: 0 or -1.
int tape_write_block(int* device, unsigned char* buffer, int n);
// The end of the export: message 19124, the last block: 0 or -1.
int tape_end(void);
// The table markers (messages 19134 and 19135); nothing outside tape mode.
int tape_mark_begin(void);
int tape_mark_end(void);

// The volume header of a volume: the text of message 19118 with the
// database name, volume, delimiter, block size and tape size.  Its length,
// or -1 when it does not fit size bytes (or over 255 characters).
int tape_volume_header(int volume, char* out, int size);

// What the stream has done, for the reports and tests.
int tape_volume_number(void);
long long tape_bytes_on_volume(void);
// Forgets the stream (tests): frees the buffer, closes the device.
void tape_stream_reset(void);

#ifdef __cplusplus
}
#endif
