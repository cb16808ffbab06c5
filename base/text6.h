// 6-bit text codec: bytes as printable characters of the alphabet
// "A-Z a-z 0-9 . _", three bytes to four characters, no padding.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

extern const char text6_alphabet[65];

// Encodes n bytes into out (room for ceil(4n/3) characters, no terminator).
void text6_encode(const unsigned char* bytes, char* out, int n);
// Characters out needs for n bytes.
int text6_encoded_length(int n);
// Decodes n characters into out (room for 3n/4 bytes).  A character outside
// the alphabet decodes as 0; the result is then -1, else 0.
int text6_decode(const char* chars, unsigned char* out, int n);
// Bytes that n characters decode to.
int text6_decoded_length(int n);

#ifdef __cplusplus
}
#endif
