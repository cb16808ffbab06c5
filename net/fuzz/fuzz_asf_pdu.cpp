// Feeds arbitrary bytes to the connect-record readers: the association
// record, the message-form reply (open type from the second byte) and the
// identity record in 6-bit text.  A record that reads must write again.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "net/asf_pdu.h"

// Drives one of three connect-record readers per input, chosen by the first byte, over a private
// copy of the bytes after the second. The binary and message forms, once read, are written out
// again from the same fields. Every path that reaches a reader ends in the two frees.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int which = data[0] % 3;
  // Taken from the input whichever reader runs, though only the message form uses it; a byte of 15
  // gives 2.
  int open_type = data[1] % 13;
  std::vector<unsigned char> bytes(data + 2, data + size);
  asf_buffer b;
  memset(&b, 0, sizeof b);
  b.base = b.data = bytes.data();
  b.length = b.capacity = static_cast<unsigned>(bytes.size());
  asf_service_block sb;
  memset(&sb, 0, sizeof sb);
  asf_peer_records got{};
  // These references alias the fields of got, so whatever a reader stores through them is released
  // by the single free at the end.
  int& version = got.version;
  asf_conn_params*& params = got.params;
  asf_db_item*& item = got.item;
  asf_env_list*& env = got.env;
  asf_local_record& local = got.local;
  asf_data_rep& rep = got.rep;
  asf_identity id;
  memset(&id, 0, sizeof id);
  int rc;
  if (which == 0) {
    rc = asf_pdu_binary(&sb, ASF_PDU_READ, &b, &version, &params, &item, &env, &local, &rep);
    if (rc == 0) {
      // Reading must move data forward exactly as far as length shrinks: after 6 of 10 bytes, data
      // is at offset 6 and length is 4.
      if (b.data + b.length != bytes.data() + bytes.size()) __builtin_trap();
      std::vector<unsigned char> out(bytes.size() + 64);
      asf_buffer w;
      memset(&w, 0, sizeof w);
      w.base = w.data = out.data();
      w.length = w.capacity = static_cast<unsigned>(out.size());
      asf_pdu_binary(&sb, ASF_PDU_WRITE, &w, &version, &params, &item, &env, &local, &rep);
    }
  } else if (which == 1) {
    rc = asf_pdu_message(&sb, ASF_PDU_READ, open_type, &b, &version, &params, &item, &env, &local,
                         &rep);
    if (rc == 0) {
      std::vector<unsigned char> out(bytes.size() + 600);
      asf_buffer w;
      memset(&w, 0, sizeof w);
      w.base = w.data = out.data();
      w.length = w.capacity = static_cast<unsigned>(out.size());
      asf_pdu_message(&sb, ASF_PDU_WRITE, open_type, &w, &version, &params, &item, &env, &local,
                      &rep);
    }
  } else {
    short tag = 0;
    asf_pdu_identity(&sb, ASF_PDU_READ, &b, &tag, &id, &version, &params, &item, &env, &local,
                     &rep);
  }
  // Also runs after a failed read, so got and id start zeroed.
  asf_peer_records_free(ASF_POOL_ASSOC, &got);
  asf_identity_free_texts(ASF_POOL_ASSOC, &id);
  return 0;
}
