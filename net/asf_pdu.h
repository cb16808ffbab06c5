// Codec of the binary connect request and its replies: the association
// record with its connection parameters and tagged items, the message-form
// reply of older peers, and the identity record that the text form carries
// in 6-bit text.  All integers are big-endian; every read goes through a
// bounded cursor.  Read records come from pool 1 and stay with the caller
// (also on failure), who frees them with the routines of asf_conn_params.h.
#pragma once

#include "net/asf_buffer.h"
#include "net/asf_conn_params.h"
#include "net/asf_service.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { ASF_PDU_WRITE = 1, ASF_PDU_READ = 2 };

enum {
  ASF_E_NO_RECORD = -27003,       // a required record is missing
  ASF_E_BAD_REPLY_ITEM = -25569,  // a message-form reply from a non-reply item
};

// Framing markers and record tags.
enum {
  ASF_MARK_REQUEST = 0x0064,   // connect request; final reply
  ASF_MARK_CONTINUE = 0x006E,  // continue reply
  ASF_MARK_CONFIRM = 0x006F,   // confirm reply (an int16 verdict follows)
  ASF_TAG_ASSOC = 0x0065,
  ASF_TAG_PARAMS = 0x006C,
  ASF_TAG_IDENTITY = 0x006D,
  ASF_TAG_STATUS = 0x0066,
  ASF_TAG_NAMES = 0x0067,
  ASF_TAG_OPEN = 0x0068,
  ASF_TAG_OPAQUE = 0x0069,
  ASF_TAG_ENV = 0x006A,
  ASF_TAG_LOCAL = 0x006B,
  ASF_TAG_IDS = 0x0074,
  ASF_TAG_END = 0x007F,
};

// Association record.  Writing: fields from the in-records at b->data into
// the b->length bytes of room there; b->length becomes the bytes written.
// *params null writes the record without its parameter section.  Reading:
// from b->data and b->length, both advanced behind the end marker; the
// version, local record and data representation outputs are required.
int asf_pdu_binary(asf_service_block* sb, int mode, asf_buffer* b, int* version,
                   asf_conn_params** params, asf_db_item** item, asf_env_list** env,
                   asf_local_record* local, asf_data_rep* rep);

// The tagged items alone.  Writing: at *cursor with *used bytes of capacity
// already used; both advance.  Reading: capacity bytes at *cursor, up to and
// including the end marker; *used gets the bytes consumed.
int asf_pdu_items(asf_service_block* sb, int mode, unsigned char** cursor, unsigned* used,
                  unsigned capacity, asf_db_item** item, asf_env_list** env,
                  asf_local_record* local);

// Message-form reply.  Writing (server): from *item, a reply (else -25569),
// for the client's open type.  Reading (client): a made-up peer record set
// and the reply item; a refusal or a name list leaves status 7.
int asf_pdu_message(asf_service_block* sb, int mode, int open_type, asf_buffer* b, int* version,
                    asf_conn_params** params, asf_db_item** item, asf_env_list** env,
                    asf_local_record* local, asf_data_rep* rep);

// Identity record in 6-bit text.  Writing: *tag ASF_TAG_IDENTITY writes the
// identity record from id and local, ASF_TAG_ASSOC an association record
// from version, params, item, env and local; the characters go to b->data
// (b->length of room; b->length becomes the count, no terminator).
// Reading: b->length characters at b->data; *tag gets the record's tag and
// the matching outputs are filled.
int asf_pdu_identity(asf_service_block* sb, int mode, asf_buffer* b, short* tag, asf_identity* id,
                     int* version, asf_conn_params** params, asf_db_item** item, asf_env_list** env,
                     asf_local_record* local, asf_data_rep* rep);

#ifdef __cplusplus
}
#endif
