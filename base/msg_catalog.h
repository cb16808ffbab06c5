// Reader of one catalog file (".iem"): header, index search and text read.
// Every offset and count is checked against the file before it is used.
//
// Layout, integers big-endian: 0xFE, the index kind 'h' or 'i', the entry
// count (16 bits); then the index sorted by ascending number, 'h' entries
// {number 16 bits signed; length 16; offset 32}, 'i' entries {number 32
// bits signed; length 16; offset 32}; then the texts, each ending with a
// newline that the length counts.
#pragma once

#include <stdio.h>

#include "base/thread_status.h"

// Takes over file (closing it on failure); 0 or MSG_BAD_HEADER.
int msg_cat_attach(struct msg_catalog* cat, FILE* file);
// Closes the file and clears the cache.
void msg_cat_close(struct msg_catalog* cat);
// Finds number: 0 with *entry, MSG_NOT_FOUND, MSG_SHORT_READ, or BASE_E_NOMEM.
int msg_cat_find(struct msg_catalog* cat, int number, struct msg_index_entry* entry);
// Copies the text of entry: 0, MSG_TRUNCATED (cut to size-1 bytes), MSG_SHORT_READ.
int msg_cat_read_text(struct msg_catalog* cat, const struct msg_index_entry* entry, char* buffer,
                      int size, int* length);
